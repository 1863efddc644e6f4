/*
 * Turns one history entry, picked by its id from the session, into the strings, numbers and
 * formatted text that the detail pane binds to. A new session, a new id or the follower's callback
 * leads to refreshEntry, which keeps a copy of the entry and emits the change signals. The getters
 * hold no results of their own: they work from that copy and the locale when read, so a signal is
 * enough to bring the pane up to date. The one cached result is the text comparison, shared by
 * render and the spoken form and dropped when either text changes.
 */
#include "app/history/HistoryDetailModel.h"

#include "app/localization/LocalizedStrings.h"
#include "app/presentation/HistoryPresentation.h"
#include "app/session/AppSession.h"
#include "core/model/trace/CaptureTraceSegment.h"
#include "linux/recordings/RecordingPlayer.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace sovri {

namespace {

using Category = HistoryContextCategory;

// The total in seconds behind three things: whether the timing row shows, the total it states, and
// the divisor of the bar's shares.
double phaseSum(const HistoryPhaseTimings& timings)
{
    return timings.transcription + timings.processing + timings.delivery;
}

}  // namespace

HistoryDetailModel::HistoryDetailModel(QObject* parent) : QObject(parent), m_player(new RecordingPlayer(this)) {}

// The player is a child object, deleted only later in QObject's destructor, so it is still valid
// here.
HistoryDetailModel::~HistoryDetailModel()
{
    m_player->stop();
}

QObject* HistoryDetailModel::sessionObject() const
{
    return m_session;
}

// A null object, or one that is not an AppSession, casts to null and detaches the model. An entry
// already shown under the current id then stays, through the early return in refreshEntry.
void HistoryDetailModel::setSessionObject(QObject* object)
{
    auto* session = qobject_cast<AppSession*>(object);
    if (m_session == session)
        return;
    m_session = session;
    // The follower only gets a callback for later changes; the refreshEntry call below loads the
    // entry for the new session at once.
    m_follower.follow(session, this, [this] { refreshEntry(); });
    emit sessionChanged();
    refreshEntry();
}

void HistoryDetailModel::setEntryID(const QString& id)
{
    if (id == m_entryID)
        return;
    // A recording never plays on for an entry no longer shown.
    m_player->stop();
    m_entryID = id;
    refreshEntry();
}

// Looks the entry up again and publishes it only if it differs. A failed lookup keeps the old copy
// while the id is the same, but clears it when the id has moved on, so an entry is never shown
// under another's id.
void HistoryDetailModel::refreshEntry()
{
    std::optional<HistoryEntry> entry = m_session && !m_entryID.isEmpty() ? m_session->loadedHistoryEntry(m_entryID)
                                                                           : std::nullopt;
    // An entry deleted but still shown until the reload keeps its last value.
    if (!entry && m_entry && m_entry->id == QUuid(m_entryID))
        return;
    if (entry == m_entry)
        return;
    // The comparison depends on the two texts alone, so a change of, say, only the status keeps
    // it. This must run before the move below, which replaces the old texts.
    if (!entry || !m_entry || entry->rawText != m_entry->rawText || entry->finalText != m_entry->finalText)
        m_segments.reset();
    m_entry = std::move(entry);
    emit entryChanged();
    emit textsChanged();
    // The mode the user chose is unchanged, but effectiveMode also depends on the kind of entry
    // and shares this signal.
    emit modeChanged();
}

void HistoryDetailModel::setLocaleName(const QString& name)
{
    if (name == m_localeName)
        return;
    m_localeName = name;
    emit textsChanged();
}

QLocale HistoryDetailModel::locale() const
{
    return QLocale(m_localeName);
}

// The keys are the Chinese source strings. QT_TRANSLATE_NOOP only marks them for extraction and
// returns them as they are; the lookup happens here, in the pane's locale rather than the
// system's.
QString HistoryDetailModel::text(const char* key) const
{
    return localizedString(QString::fromUtf8(key), locale());
}

// Unknown names are ignored. "diff" is accepted even while a translation is shown, since
// effectiveMode settles what is displayed.
void HistoryDetailModel::setMode(const QString& mode)
{
    if (mode == m_mode || (mode != QLatin1String("result") && mode != QLatin1String("diff") && mode != QLatin1String("raw")))
        return;
    m_mode = mode;
    emit modeChanged();
}

// A translation offers no comparison of raw and final text. With no entry, all three modes are
// listed.
QStringList HistoryDetailModel::availableModes() const
{
    if (m_entry && m_entry->mode == CaptureMode::translation)
        return {QStringLiteral("result"), QStringLiteral("raw")};
    return {QStringLiteral("result"), QStringLiteral("diff"), QStringLiteral("raw")};
}

// Falls back without touching m_mode: with "diff" chosen, a translation shows "result", and the
// next dictation shows "diff" again.
QString HistoryDetailModel::effectiveMode() const
{
    return availableModes().contains(m_mode) ? m_mode : QStringLiteral("result");
}

QObject* HistoryDetailModel::player() const
{
    return m_player;
}

QString HistoryDetailModel::applicationName() const
{
    return m_entry ? m_entry->applicationName : QString();
}

QString HistoryDetailModel::bundleIdentifier() const
{
    return m_entry ? m_entry->bundleIdentifier.value_or(QString()) : QString();
}

QString HistoryDetailModel::finalText() const
{
    return m_entry ? m_entry->finalText : QString();
}

QString HistoryDetailModel::summaryLine() const
{
    if (!m_entry || !m_session)
        return QString();
    // Today and the entry's day are both taken in the session clock's zone; mixing zones could
    // give the wrong day title near midnight.
    const QTimeZone zone = m_session->clock().timeZone();
    const QDate today = m_session->clock().now().toTimeZone(zone).date();
    QStringList parts;
    parts.append(HistoryPresentation::dayTitle(HistoryPresentation::dayKey(m_entry->createdAt, zone), today, locale()) +
                 QLatin1Char(' ') + HistoryPresentation::timeText(m_entry->createdAt, zone, locale()));
    switch (m_entry->mode) {
    case CaptureMode::dictation:
        parts.append(text(QT_TRANSLATE_NOOP("Localizable", "听写")));
        break;
    case CaptureMode::translation:
        parts.append(text(QT_TRANSLATE_NOOP("Localizable", "翻译")));
        break;
    case CaptureMode::ask:
        parts.append(text(QT_TRANSLATE_NOOP("Localizable", "指令")));
        break;
    }
    parts.append(HistoryPresentation::durationText(m_entry->duration, locale()));
    switch (m_entry->status) {
    // A completed entry adds no status, so the line ends with the duration; the other states
    // append one more part.
    case HistoryStatus::completed:
        break;
    case HistoryStatus::failed:
        parts.append(text(QT_TRANSLATE_NOOP("Localizable", "未写入")));
        break;
    case HistoryStatus::cancelled:
        parts.append(text(QT_TRANSLATE_NOOP("Localizable", "已取消")));
        break;
    case HistoryStatus::undone:
        parts.append(text(QT_TRANSLATE_NOOP("Localizable", "已撤回")));
        break;
    }
    return parts.join(QStringLiteral(" · "));
}

QString HistoryDetailModel::routeTitle() const
{
    if (!m_entry)
        return QString();
    // Entries without a recorded route fall back to the wasEnhanced flag.
    if (!m_entry->processingRoute)
        return m_entry->wasEnhanced ? text(QT_TRANSLATE_NOOP("Localizable", "AI 润色"))
                                    : text(QT_TRANSLATE_NOOP("Localizable", "原始听写"));
    switch (*m_entry->processingRoute) {
    case HistoryProcessingRoute::raw:
        return text(QT_TRANSLATE_NOOP("Localizable", "原始听写"));
    case HistoryProcessingRoute::local:
        return text(QT_TRANSLATE_NOOP("Localizable", "本地 AI"));
    case HistoryProcessingRoute::remote:
        if (m_entry->modelIdentifier && !m_entry->modelIdentifier->isEmpty())
            return *m_entry->modelIdentifier;
        return text(QT_TRANSLATE_NOOP("Localizable", "API 模型"));
    case HistoryProcessingRoute::appleTranslation:
        return text(QT_TRANSLATE_NOOP("Localizable", "设备端翻译"));
    case HistoryProcessingRoute::localSnippet:
        return text(QT_TRANSLATE_NOOP("Localizable", "快捷语"));
    }
    return QString();
}

// Also the guard for the timing getters below: once it is true, the entry and its timings can be
// dereferenced and the sum can be divided by.
bool HistoryDetailModel::showsTiming() const
{
    return m_entry && m_entry->phaseTimings && phaseSum(*m_entry->phaseTimings) > 0;
}

QString HistoryDetailModel::timingTotalText() const
{
    if (!showsTiming())
        return QString();
    return text(QT_TRANSLATE_NOOP("Localizable", "共 %1 秒")).arg(locale().toString(phaseSum(*m_entry->phaseTimings), 'f', 1));
}

// Each figure is rounded on its own, so the parts need not add up to the stated total: three
// phases of 1.04 show as 1.0 each, beside a total of 3.1. The AI part is left out when processing
// took no time.
QString HistoryDetailModel::timingBreakdownText() const
{
    if (!showsTiming())
        return QString();
    const HistoryPhaseTimings& t = *m_entry->phaseTimings;
    const QLocale where = locale();
    const auto one = [&](double value) { return where.toString(value, 'f', 1); };
    if (t.processing > 0)
        return text(QT_TRANSLATE_NOOP("Localizable", "转写 %1 · AI %2 · 写入 %3"))
            .arg(one(t.transcription), one(t.processing), one(t.delivery));
    return text(QT_TRANSLATE_NOOP("Localizable", "转写 %1 · 写入 %2")).arg(one(t.transcription), one(t.delivery));
}

// Three shares in the fixed order transcription, processing, delivery, or an empty list without
// timings. Phases of 1, 2 and 1 seconds give 0.25, 0.5 and 0.25; a phase of 0 keeps its place.
QVariantList HistoryDetailModel::timingShares() const
{
    if (!showsTiming())
        return {};
    const HistoryPhaseTimings& t = *m_entry->phaseTimings;
    const double whole = phaseSum(t);
    QVariantList shares;
    for (const double part : {t.transcription, t.processing, t.delivery})
        shares.append(std::max(0.0, part) / whole);
    return shares;
}

// Tests whether the duration was recorded, not its size: a recorded 0 still shows the row.
bool HistoryDetailModel::showsStartup() const
{
    return m_entry && m_entry->phaseTimings && m_entry->phaseTimings->duration(CaptureTraceSegment::readyToSpeak());
}

QString HistoryDetailModel::startupText() const
{
    if (!showsStartup())
        return QString();
    const double ready = *m_entry->phaseTimings->duration(CaptureTraceSegment::readyToSpeak());
    return text(QT_TRANSLATE_NOOP("Localizable", "%1 秒")).arg(locale().toString(ready, 'f', 2));
}

QString HistoryDetailModel::startupBreakdownText() const
{
    if (!showsStartup())
        return QString();
    const HistoryPhaseTimings& t = *m_entry->phaseTimings;
    const std::pair<const char*, CaptureTraceSegment> pairs[] = {
        {QT_TRANSLATE_NOOP("Localizable", "准备 %1"), CaptureTraceSegment::appPreparation()},
        {QT_TRANSLATE_NOOP("Localizable", "语音启动 %1"), CaptureTraceSegment::speechStartup()},
        {QT_TRANSLATE_NOOP("Localizable", "首字 %1"), CaptureTraceSegment::firstPartial()},
    };
    QStringList parts;
    // Segments that were not recorded are skipped, so the result can be empty even when the row
    // shows.
    for (const auto& [format, segment] : pairs)
        if (const std::optional<double> value = t.duration(segment))
            parts.append(text(format).arg(locale().toString(*value, 'f', 2)));
    return parts.join(QStringLiteral(" · "));
}

// A variant holding nullptr reaches QML as null, which a binding can tell apart from an empty
// string.
QVariant HistoryDetailModel::windowTitle() const
{
    if (!m_entry || !m_entry->windowTitle || m_entry->windowTitle->isEmpty())
        return QVariant::fromValue(nullptr);
    return *m_entry->windowTitle;
}

// Null means the entry has no receipt, while a receipt that names none of these categories reads
// "未发送". The names follow the order of the table below, whatever order the receipt has.
QVariant HistoryDetailModel::sentContextText() const
{
    if (!m_entry || !m_entry->contextReceipt)
        return QVariant::fromValue(nullptr);
    const std::pair<Category, const char*> names[] = {
        {Category::application, QT_TRANSLATE_NOOP("Localizable", "应用名")},
        {Category::windowTitle, QT_TRANSLATE_NOOP("Localizable", "窗口标题")},
        {Category::nearbyText, QT_TRANSLATE_NOOP("Localizable", "光标附近文字")},
        {Category::selectedText, QT_TRANSLATE_NOOP("Localizable", "选中文字")},
        {Category::dictionary, QT_TRANSLATE_NOOP("Localizable", "词典")},
        {Category::tone, QT_TRANSLATE_NOOP("Localizable", "应用语气")},
    };
    QStringList kept;
    for (const auto& [category, name] : names)
        if (m_entry->contextReceipt->remoteSharedCategories.contains(category))
            kept.append(text(name));
    if (kept.isEmpty())
        return text(QT_TRANSLATE_NOOP("Localizable", "未发送"));
    // The enumeration comma in Chinese, a comma and a space in English.
    return kept.join(text(QT_TRANSLATE_NOOP("Localizable", "、")));
}

QUrl HistoryDetailModel::recordingURL() const
{
    if (!m_entry || !m_session)
        return QUrl();
    const std::optional<QString> path = m_session->recordingURL(m_entry->audioRelativePath);
    // fromLocalFile adds the file scheme and keeps characters such as # as part of the path.
    return path ? QUrl::fromLocalFile(*path) : QUrl();
}

double HistoryDetailModel::duration() const
{
    return m_entry ? m_entry->duration : 0;
}

// Computed on first use, then reused until refreshEntry drops it. Don't hold the returned
// reference across a refresh.
const QList<TextDiff::Segment>& HistoryDetailModel::segments()
{
    if (!m_segments)
        m_segments = m_entry ? TextDiff::segments(m_entry->rawText, m_entry->finalText) : QList<TextDiff::Segment>();
    return *m_segments;
}

// Unchanged pieces are read as they stand and the others get a spoken label: same "a", removed
// "b", inserted "c" gives "a 已删除 b 新增 c". The const_cast is there because segments() may fill the
// cache.
QString HistoryDetailModel::diffAccessibleText() const
{
    if (!m_entry)
        return QString();
    // Spoken only in the comparison mode; worked out from the cached segments there.
    auto* self = const_cast<HistoryDetailModel*>(this);
    QStringList pieces;
    for (const TextDiff::Segment& segment : self->segments()) {
        switch (segment.kind) {
        case TextDiff::Segment::Kind::same:
            pieces.append(segment.text);
            break;
        case TextDiff::Segment::Kind::removed:
            pieces.append(text(QT_TRANSLATE_NOOP("Localizable", "已删除")) + QLatin1Char(' ') + segment.text);
            break;
        case TextDiff::Segment::Kind::inserted:
            pieces.append(text(QT_TRANSLATE_NOOP("Localizable", "新增")) + QLatin1Char(' ') + segment.text);
            break;
        }
    }
    return pieces.join(QLatin1Char(' '));
}

// Progress is a fraction of the total, not seconds: 0.25 of a 60-second recording puts 15 seconds
// in front of the total.
QString HistoryDetailModel::clockText(double progress, double playerDuration) const
{
    const double total = playerDuration > 0 ? playerDuration : duration();
    if (progress > 0)
        return HistoryPresentation::playbackTimeText(total * progress) + QStringLiteral(" / ") +
               HistoryPresentation::playbackTimeText(total);
    return HistoryPresentation::playbackTimeText(total);
}

// The model never calls this itself, so the caller has to render again after the entry, the mode,
// the locale or the colours change. A colour missing from the map comes out as an invalid QColor.
void HistoryDetailModel::render(QQuickTextDocument* document, const QVariantMap& colors)
{
    if (!document || !document->textDocument())
        return;
    QTextDocument* target = document->textDocument();
    const auto color = [&](const char* name) { return colors.value(QString::fromLatin1(name)).value<QColor>(); };
    // Cleared before the check for an entry, so that text from the previous one does not linger
    // when nothing is shown.
    target->clear();
    QTextCursor cursor(target);
    QTextBlockFormat block;
    block.setLineHeight(6, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    QTextCharFormat plain;
    plain.setForeground(color("primary"));
    if (!m_entry)
        return;
    const QString shown = effectiveMode();
    if (shown == QLatin1String("raw")) {
        plain.setForeground(color("secondary"));
        cursor.insertText(m_entry->rawText, plain);
    } else if (shown == QLatin1String("diff")) {
        for (const TextDiff::Segment& segment : segments()) {
            // A fresh copy for each segment keeps strike-out and tint from spilling into the next
            // one.
            QTextCharFormat run = plain;
            if (segment.kind == TextDiff::Segment::Kind::removed) {
                run.setForeground(color("muted"));
                run.setFontStrikeOut(true);
            } else if (segment.kind == TextDiff::Segment::Kind::inserted) {
                run.setForeground(color("accentText"));
                run.setBackground(color("accentTint"));
            }
            cursor.insertText(segment.text, run);
        }
    } else if (HistoryPresentation::isBlank(m_entry->finalText)) {
        // Without a usable final text, the result mode shows the text displayText supplies, in the
        // secondary colour to set it apart from real output.
        plain.setForeground(color("secondary"));
        cursor.insertText(HistoryPresentation::displayText(*m_entry, locale()), plain);
    } else {
        cursor.insertText(m_entry->finalText, plain);
    }
    // Line breaks inside the text made new blocks: each takes the spacing.
    QTextCursor all(target);
    all.select(QTextCursor::Document);
    // Merging sets only the line height and leaves the blocks' other properties and the character
    // colours alone.
    all.mergeBlockFormat(block);
}

}  // namespace sovri
