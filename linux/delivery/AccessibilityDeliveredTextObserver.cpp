#include "linux/delivery/AccessibilityDeliveredTextObserver.h"

#include "core/model/SovriError.h"
#include "linux/accessibility/AccessibleTextOffsets.h"
#include "linux/accessibility/AtSpiWorker.h"

#include <qcoro/qcorotimer.h>

namespace sovri {

namespace {

// The reason stays a Chinese key, shown through the English table at display time; its literals
// are marked so that lupdate finds them.
[[noreturn]] void failObservation(const char* text) { throw SovriError::insertionFailed(QString::fromUtf8(text)); }

// The process and application of the receipt's field, tested the same way for the frontmost window
// and for the accessible application.
bool sameApplication(const CapturedContext& context, const std::optional<qint32>& pid, const std::optional<QString>& application)
{
    if (!context.processIdentifier && !context.bundleIdentifier)
        return false;
    if (context.processIdentifier && pid != context.processIdentifier)
        return false;
    return !context.bundleIdentifier || application == context.bundleIdentifier;
}

}  // namespace

AccessibilityDeliveredTextObserver::AccessibilityDeliveredTextObserver(std::function<bool()> secureInput)
    : m_secureInput(std::move(secureInput)), m_self(std::make_shared<AccessibilityDeliveredTextObserver*>(this))
{
}

AccessibilityDeliveredTextObserver::~AccessibilityDeliveredTextObserver()
{
    if (m_producer)
        m_producer->finish();
}

QString AccessibilityDeliveredTextObserver::observedValue(const DesktopFocus& focus, bool secureInput,
                                                          const TextDeliveryReceipt& receipt)
{
    const CapturedContext& context = receipt.context;
    if (secureInput)
        throw SovriError::secureField();
    if (!focus.frontmostProcess || !sameApplication(context, focus.frontmostProcess, focus.frontmostApplication))
        failObservation(QT_TRANSLATE_NOOP("Localizable", "焦点已离开原输入应用"));
    const AccessibleFocus& accessible = focus.accessible;
    if (!accessible.applicationFound || !accessible.element)
        failObservation(QT_TRANSLATE_NOOP("Localizable", "当前编辑器不支持修正观察"));
    if (!accessible.processIdentifier
        || !sameApplication(context, accessible.processIdentifier, focus.accessibleApplication))
        failObservation(QT_TRANSLATE_NOOP("Localizable", "焦点已离开原输入应用"));
    if (accessible.secure)
        throw SovriError::secureField();
    if (!receipt.focusedElementFingerprint || *receipt.focusedElementFingerprint != accessible.element->fingerprint())
        failObservation(QT_TRANSLATE_NOOP("Localizable", "焦点已离开原输入框"));
    if (!accessible.value || accessible.value->size() > maximumObservedLength)
        failObservation(QT_TRANSLATE_NOOP("Localizable", "当前编辑器不支持修正观察"));
    return *accessible.value;
}

QCoro::Task<QString> AccessibilityDeliveredTextObserver::readObservedValue(const TextDeliveryReceipt& receipt)
{
    const bool secure = m_secureInput();
    auto read = [] { return DesktopFocus::read(true); };
    DesktopFocus focus = co_await AtSpiWorker::shared().run(std::move(read));
    focus.readOwnFocus(true);
    QString value = observedValue(focus, secure, receipt);
    co_return value;
}

QCoro::Task<EventStream<DeliveredTextEdit>> AccessibilityDeliveredTextObserver::observe(QString text,
                                                                                        TextDeliveryReceipt receipt,
                                                                                        std::chrono::milliseconds timeout)
{
    co_await stopObserving();
    const QString value = co_await readObservedValue(receipt);
    if (!value.contains(text))
        failObservation(QT_TRANSLATE_NOOP("Localizable", "当前编辑器无法绑定刚写入的文本"));
    auto [stream, producer] = EventStream<DeliveredTextEdit>::make(EventStreamBuffering::unbounded());
    const QUuid generation = QUuid::createUuid();
    m_producer = producer;
    m_generation = generation;
    // Runs on by itself; it holds the observer weakly and stops at a newer generation.
    auto polling = poll(m_self, generation, value, text, receipt, timeout, producer);
    (void)polling;
    co_return std::move(stream);
}

QCoro::Task<> AccessibilityDeliveredTextObserver::stopObserving()
{
    if (m_producer) {
        m_producer->finish();
        m_producer.reset();
    }
    m_generation.reset();
    co_return;
}

QCoro::Task<> AccessibilityDeliveredTextObserver::poll(std::weak_ptr<AccessibilityDeliveredTextObserver*> self,
                                                       QUuid generation, QString baseline, QString text,
                                                       TextDeliveryReceipt receipt, std::chrono::milliseconds timeout,
                                                       EventStreamProducer<DeliveredTextEdit> producer)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + timeout;
    // Still the observation this task belongs to.
    auto current = [&]() -> AccessibilityDeliveredTextObserver* {
        auto strong = self.lock();
        return strong && (*strong)->m_generation == generation ? *strong : nullptr;
    };
    QString latest = baseline;
    std::optional<steady_clock::time_point> changedAt;
    while (steady_clock::now() < deadline) {
        AccessibilityDeliveredTextObserver* observer = current();
        if (!observer)
            co_return;
        const auto interval = observer->pollInterval;
        const auto settle = observer->settleTime;
        co_await QCoro::sleepFor(interval);
        observer = current();
        if (!observer)
            co_return;
        QString value;
        try {
            auto read = observer->readObservedValue(receipt);
            value = co_await read;
        } catch (...) {
            break;  // the focus moved or the field cannot be read: the observation ends quietly
        }
        if (!current())
            co_return;
        if (value != latest) {
            latest = value;
            changedAt = steady_clock::now();
            continue;
        }
        if (latest != baseline && changedAt && steady_clock::now() - *changedAt >= settle) {
            if (auto edit = analyse(baseline, latest, text, receipt))
                producer.push(*edit);
            baseline = latest;
            changedAt.reset();
        }
    }
    producer.finish();
    if (AccessibilityDeliveredTextObserver* observer = current()) {
        observer->m_producer.reset();
        observer->m_generation.reset();
    }
}

std::optional<std::pair<UTF16TextRange, UTF16TextRange>> AccessibilityDeliveredTextObserver::changedRanges(QStringView from,
                                                                                                        QStringView to)
{
    if (from == to)
        return std::nullopt;
    const qsizetype oldLength = from.size();
    const qsizetype newLength = to.size();
    qsizetype prefix = 0;
    while (prefix < std::min(oldLength, newLength) && from.at(prefix) == to.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    if (oldLength - prefix > 0) {
        const qsizetype limit = std::min(oldLength - prefix, newLength - prefix);
        while (suffix < limit && from.at(oldLength - 1 - suffix) == to.at(newLength - 1 - suffix))
            ++suffix;
    }
    return std::pair {UTF16TextRange(prefix, oldLength - prefix - suffix), UTF16TextRange(prefix, newLength - prefix - suffix)};
}

std::optional<DeliveredTextEdit> AccessibilityDeliveredTextObserver::analyse(const QString& baseline, const QString& latest,
                                                                              const QString& text,
                                                                              const TextDeliveryReceipt& receipt)
{
    const qsizetype found = baseline.indexOf(text);
    if (found < 0 || text.isEmpty())
        return std::nullopt;
    const qsizetype deliveredEnd = found + text.size();
    if (baseline.indexOf(text, deliveredEnd) >= 0)
        return std::nullopt;  // twice in the field: the edit cannot be attributed
    const auto ranges = changedRanges(baseline, latest);
    if (!ranges)
        return std::nullopt;
    const auto& [old, replaced] = *ranges;
    const qsizetype oldEnd = old.location + old.length;
    const bool overlaps = old.length > 0 && old.location < deliveredEnd && found < oldEnd;
    const bool insertionInside = old.length == 0 && found <= old.location && old.location <= deliveredEnd;
    if (!overlaps && !insertionInside)
        return std::nullopt;
    DeliveredTextEdit edit;
    edit.originalSpan = baseline.mid(old.location, old.length);
    edit.correctedSpan = latest.mid(replaced.location, replaced.length);
    std::tie(edit.contextBefore, edit.contextAfter) = AccessibleTextOffsets::textAround(latest, replaced, 80, 40);
    edit.applicationName = receipt.context.applicationName;
    edit.bundleIdentifier = receipt.context.bundleIdentifier;
    return edit;
}

}  // namespace sovri
