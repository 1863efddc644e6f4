/*
 * Puts text into another application's input field by writing it to the clipboard, posting the
 * paste chord and then giving the clipboard back, and can later undo or replace what was pasted. A
 * delivery turns a focus reading into a target, the target's kind of window into a route
 * (clipboard, keys, transactions), then writes, pastes, waits for a sign of the paste, restores,
 * and ends in a receipt, which undo and correct take as input. They all share m_activeTransaction,
 * which admits one operation at a time. Focus readings are awaited and can be stale by the next
 * step, so they are repeated before keys are sent.
 */
#include "linux/delivery/AccessibilityTextDeliverer.h"

#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"
#include "linux/accessibility/AtSpiFocusReader.h"
#include "linux/accessibility/AtSpiWorker.h"
#include "linux/accessibility/DesktopFocus.h"
#include "linux/clipboard/QtClipboardPasteboard.h"
#include "linux/delivery/TextDeliveryLog.h"
#include "linux/input/XTestKeystrokePoster.h"
#include "linux/wayland/NativeWindows.h"
#include "linux/x11/X11Desktop.h"

#include <QDateTime>

#include <qcoro/qcorotimer.h>

#include <time.h>

#include <typeinfo>

namespace sovri {

namespace {

// The reason stays a Chinese key, shown through the English table at display time; its literals
// are marked so that lupdate finds them.
[[noreturn]] void fail(const char* text) { throw SovriError::insertionFailed(QString::fromUtf8(text)); }

// CLOCK_MONOTONIC does not jump when the wall clock is set, so two stamps can be subtracted. The
// cast comes before the multiplication to keep the product in 64 bits: 5 s and 250 ns give
// 5,000,000,250.
qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Rethrows the stored exception just to let the handlers sort it by type; the first matching
// handler wins, so the specific types stand before std::exception. `error` must hold an exception.
// The log gets a type name and not the message.
const char* errorTypeName(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SovriError&) {
        return "sovri::SovriError";
    } catch (const CancellationError&) {
        return "sovri::CancellationError";
    } catch (const std::exception& other) {
        return typeid(other).name();
    } catch (...) {
        return "unknown";
    }
}

// The secure-input state is asked before the first suspension, so the snapshot carries the answer
// from the start of the reading, not from its end. The bus is read on the worker, the program's
// own focus after the await. `secureInput` is taken by value because the coroutine's frame may
// outlive the caller's function object.
QCoro::Task<DeliveryFocusSnapshot> readLiveSnapshot(std::function<bool()> secureInput)
{
    const bool secure = secureInput();
    auto read = [] { return DesktopFocus::read(true); };
    DesktopFocus focus = co_await AtSpiWorker::shared().run(std::move(read));
    focus.readOwnFocus(true);
    DeliveryFocusSnapshot snapshot = DeliveryFocusSnapshot::from(focus, secure);
    co_return snapshot;
}

// Looks for an X11 window of the captured process first and turns to the compositor when there is
// none. True means that the request was taken, not that the focus has arrived: the callers poll
// focusSnapshot afterwards.
QCoro::Task<bool> activateLive(CapturedContext context, std::shared_ptr<NativeWindows> windows)
{
    X11Desktop& desktop = X11Desktop::shared();
    if (!context.processIdentifier)
        co_return false;  // X11 names windows by process; a capture always records one when it can
    const auto window = desktop.windowOfProcess(*context.processIdentifier);
    if (!window && windows) {
        // A native window: the compositor brings it back where it lets us (sway, KWin).
        auto activate = [windows, pid = *context.processIdentifier] { return windows->activate(pid, std::nullopt); };
        // The job holds its own reference to `windows` and its own copy of the process identifier,
        // so it depends on nothing in this frame while the worker runs it.
        const bool asked = co_await AtSpiWorker::shared().run(std::move(activate));
        co_return asked;
    }
    if (!window)
        co_return false;
    // Process identifiers are reused once a process has ended; comparing the application
    // identifier keeps another program's window from being raised in place of the captured one. A
    // context without an identifier skips the comparison.
    if (context.bundleIdentifier && desktop.applicationIdentifier(*window) != context.bundleIdentifier)
        co_return false;
    co_return desktop.activate(*window);
}

// With `readValue` false this reads just the count of text changes; with true it also reads the
// field's value and whether it is still the same element. awaitPaste asks for the count first and
// for the value when the count has not moved.
QCoro::Task<AccessibilityTextDeliverer::Platform::PasteProbe> probeLive(AccessibleElementIdentity identity,
                                                                       std::optional<qint32> pid, bool readValue)
{
    auto probe = [identity, pid, readValue] {
        AccessibilityTextDeliverer::Platform::PasteProbe result;
        AtSpiFocusReader& reader = AtSpiFocusReader::shared();
        result.textChanges = reader.textChanges(identity);
        // Stays true when no value is read, so that a count-only probe does not look like a
        // vanished element to awaitPaste.
        result.sameElement = true;
        if (readValue) {
            const auto reading = reader.readValue(pid, identity);
            result.sameElement = reading.sameElement;
            // The value itself stays on the worker and its fingerprint goes back. A value that
            // could not be read leaves the fingerprint unset.
            if (reading.value)
                result.valueFingerprint = CapturedContext::fingerprint(*reading.value);
        }
        return result;
    };
    auto result = co_await AtSpiWorker::shared().run(std::move(probe));
    co_return result;
}

// A plain function and not a coroutine, so deliverOrdinary can call it between its last focus
// reading and the keys without giving up the thread. No active window counts as not in front; an
// absent bundleIdentifier leaves the process as the one criterion.
bool isFrontmostLive(qint32 processIdentifier, std::optional<QString> bundleIdentifier)
{
    X11Desktop& desktop = X11Desktop::shared();
    const auto window = desktop.activeWindow();
    if (!window || desktop.windowProcess(*window) != processIdentifier)
        return false;
    return !bundleIdentifier || desktop.applicationIdentifier(*window) == bundleIdentifier;
}

}  // namespace

// Binds the platform's functions to the real desktop. The clipboard has to be created before the
// native route is completed, because a route that brings none is given this same object.
AccessibilityTextDeliverer::Platform AccessibilityTextDeliverer::Platform::live(std::function<bool()> secureInput,
                                                                             std::optional<NativeRoute> native,
                                                                             std::shared_ptr<NativeWindows> windows)
{
    Platform platform;
    platform.secureInput = secureInput;
    platform.focusSnapshot = [secureInput] { return readLiveSnapshot(secureInput); };
    platform.activateTarget = [windows](CapturedContext context) { return activateLive(std::move(context), windows); };
    platform.native = std::move(native);
    platform.isFrontmost = &isFrontmostLive;
    auto pasteboard = std::make_shared<QtClipboardPasteboard>();
    platform.pasteboard = pasteboard;
    // Holds the clipboard weakly, so the function does not prolong its life; once it is gone the
    // answer is false. awaitPaste takes true as the sign of a paste where there is no element to
    // watch.
    platform.clipboardFetched = [weak = std::weak_ptr<QtClipboardPasteboard>(pasteboard)] {
        auto strong = weak.lock();
        return strong && strong->lastFetchedAt().has_value();
    };
    platform.keystrokes = std::make_shared<XTestKeystrokePoster>();
    // A route without a clipboard of its own uses X11's (GNOME hands it to native windows, once it
    // has asked us what it holds).
    if (platform.native && !platform.native->pasteboard) {
        // The same object serves both routes; prepare compares the two pointers to avoid reading
        // it ahead twice.
        platform.native->pasteboard = platform.pasteboard;
        platform.native->clipboardFetched = platform.clipboardFetched;
        // Set just for a borrowed clipboard. A route that came with its own leaves this function
        // empty, and awaitBridge then returns at once.
        platform.nativeClipboardBridged = [weak = std::weak_ptr<QtClipboardPasteboard>(pasteboard)] {
            auto strong = weak.lock();
            return strong && strong->lastOfferedAt().has_value();
        };
    }
    platform.probe = &probeLive;
    // The type is erased, yet the last owner still runs the destructor of TextChangeWatch.
    // watchPaste puts the pointer into the PasteWatch, so the watch lives as long as that does.
    platform.watchTextChanges = [](AccessibleElementIdentity identity) -> std::shared_ptr<void> {
        return std::make_shared<AtSpiFocusReader::TextChangeWatch>(std::move(identity));
    };
    return platform;
}

AccessibilityTextDeliverer::AccessibilityTextDeliverer(std::function<bool()> secureInput)
    : AccessibilityTextDeliverer(Platform::live(std::move(secureInput)))
{
}

// m_transactions is built on the clipboard that m_platform owns, so m_platform has to be declared,
// and thereby initialised, before it. The clipboard is dereferenced here: a platform without one
// must not be passed in.
AccessibilityTextDeliverer::AccessibilityTextDeliverer(Platform platform)
    : m_platform(std::move(platform)), m_transactions(*m_platform.pasteboard), m_alive(std::make_shared<bool>(true))
{
    // Native transactions exist exactly when a native route does. The route's clipboard is
    // dereferenced too, so a platform built by hand has to fill it in, as live() does.
    if (m_platform.native)
        m_nativeTransactions = std::make_unique<PasteboardTransactions>(*m_platform.native->pasteboard);
}

// Bundles what belongs together for one kind of window, so that a delivery cannot write one
// clipboard and send keys meant for the other. The pointers are borrowed from this object, which
// must outlive the Route.
AccessibilityTextDeliverer::Route AccessibilityTextDeliverer::routeFor(bool native)
{
    if (!native)
        return {&m_transactions, m_platform.pasteboard.get(), m_platform.keystrokes.get(), m_platform.clipboardFetched,
                {}, false};
    // A native window without a native route is refused here, before any clipboard is written,
    // instead of falling back to X11's keys.
    if (!m_platform.native)
        fail(DesktopTypingRefusal::windowRefused);
    Platform::NativeRoute& route = *m_platform.native;
    return {m_nativeTransactions.get(), route.pasteboard.get(), route.keystrokes.get(), route.clipboardFetched,
            m_platform.nativeClipboardBridged, true};
}

// Starts the reading without awaiting it. A delivery calls readAhead again and awaits it there,
// with less left to wait for when this one has done the work.
void AccessibilityTextDeliverer::prepare(const CapturedContext& to)
{
    // A running delivery's clipboard is its own; a password field gets no delivery.
    if (m_activeTransaction || to.isSecureField)
        return;
    // The route is known only at the delivery: a native route's own clipboard is read ahead too. The
    // delivery keeps what was read only while its owner holds on and has not copied since.
    m_platform.pasteboard->readAhead();
    // A borrowed clipboard is the same object as the X11 one and has already been asked above.
    if (m_platform.native && m_platform.native->pasteboard != m_platform.pasteboard)
        m_platform.native->pasteboard->readAhead();
}

// Gets the keys ready and, if that took a dialog, waits until `backOnTarget` accepts a focus
// reading. Running out of time is no error here: the method returns, and in deliverOrdinary the
// validation that follows decides. The callers' predicates capture locals by reference, which
// holds because the callers stay suspended in co_await meanwhile.
QCoro::Task<> AccessibilityTextDeliverer::prepareKeys(const Route& route,
                                                     std::function<bool(const DeliveryFocusSnapshot&)> backOnTarget)
{
    using Preparation = KeystrokePosting::Preparation;
    auto preparing = route.keystrokes->prepare();
    const Preparation prepared = co_await preparing;
    if (prepared == Preparation::refused)
        fail(DesktopTypingRefusal::declined);
    if (prepared != Preparation::readyAfterDialog)
        co_return;
    // The clock is tested before each reading, so one that began just ahead of the deadline still
    // counts.
    const auto until = std::chrono::steady_clock::now() + dialogFocusReturn;
    while (std::chrono::steady_clock::now() < until) {
        const DeliveryFocusSnapshot snapshot = co_await m_platform.focusSnapshot();
        if (backOnTarget(snapshot))
            co_return;
        co_await QCoro::sleepFor(activationPollInterval);
    }
}

// Waits until the borrowed clipboard has been asked what it holds, looking every 2 ms. It belongs
// after the clipboard write and before the paste key. A passed deadline is not reported: the
// delivery goes on and sends its key.
QCoro::Task<> AccessibilityTextDeliverer::awaitBridge(Route route)
{
    if (!route.clipboardBridged)
        co_return;
    const auto until = std::chrono::steady_clock::now() + bridgeDeadline;
    while (!route.clipboardBridged() && std::chrono::steady_clock::now() < until)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
}

AccessibilityTextDeliverer::~AccessibilityTextDeliverer() = default;

// Frees the lock only for the operation that took it; a late or repeated call with another
// identifier changes nothing.
void AccessibilityTextDeliverer::finishTransaction(const QUuid& identifier)
{
    if (m_activeTransaction == identifier)
        m_activeTransaction.reset();
}

// Entry point of a delivery: takes the lock before its first suspension, so a second call made
// while this one waits is refused, and frees it on success as on failure. The work itself is in
// deliverOrdinary and deliverCurrentFocus.
QCoro::Task<TextDeliveryReceipt> AccessibilityTextDeliverer::deliver(QString text, CapturedContext to,
                                                                     bool replacingSelection,
                                                                     TextDeliveryTargetPolicy targetPolicy,
                                                                     std::function<void()> onCommit)
{
    if (m_activeTransaction)
        fail(QT_TRANSLATE_NOOP("Localizable", "另一项文本写入仍在进行"));
    const QUuid identifier = QUuid::createUuid();
    m_activeTransaction = identifier;
    // Reset after the lock is taken, so a refused call leaves the timings of the running delivery
    // alone.
    m_timings = {};
    m_timings.startedAt = monotonicNs();
    const QByteArray target = to.bundleIdentifier.value_or(QStringLiteral("unknown")).toUtf8();
    qCInfo(textDeliveryLog, "delivery-start policy=%s target=%s", logLabel(targetPolicy).data(), target.constData());
    // Passed by reference to the coroutine below, which this frame outlives because it awaits it.
    // The coroutine moves it along, so the failure log names the last step reached: a secure
    // context, for instance, is logged as "privacy".
    const char* stage = "paste";
    std::exception_ptr failure;
    try {
        // Current focus is chosen for reactivateCaptured without a selection to replace. The same
        // policy with a selection, or requireCurrent in either case, takes the ordinary route with
        // its stricter validation.
        const bool currentFocus = targetPolicy == TextDeliveryTargetPolicy::reactivateCaptured && !replacingSelection;
        // Named first: g++ 12 destroys an aggregate argument of a co_await expression twice.
        auto route = currentFocus ? deliverCurrentFocus(text, to, onCommit, stage)
                                  : deliverOrdinary(text, to, replacingSelection, targetPolicy, onCommit, stage);
        TextDeliveryReceipt receipt = co_await route;
        finishTransaction(identifier);
        co_return receipt;
    } catch (...) {
        failure = std::current_exception();
    }
    qCCritical(textDeliveryLog, "delivery-failed stage=%s type=%s", stage, errorTypeName(failure));
    finishTransaction(identifier);
    std::rethrow_exception(failure);
}

// Falls into two halves around begin(). Before it, a failure has no clipboard to restore; after
// it, each failure up to the paste key passes through finish(), which gives the clipboard back.
// Once the key is posted the delivery counts as done, and a failed restore is just logged.
QCoro::Task<TextDeliveryReceipt> AccessibilityTextDeliverer::deliverOrdinary(QString text, CapturedContext context,
                                                                             bool replacingSelection,
                                                                             TextDeliveryTargetPolicy policy,
                                                                             std::function<void()> onCommit,
                                                                             const char*& stage)
{
    stage = "privacy";
    // Checked before the first wait, so a password field causes no activation, no dialog and no
    // clipboard access.
    if (context.isSecureField)
        throw SovriError::secureField();
    stage = "target";
    const Target target = co_await resolveDeliveryTarget(context, replacingSelection, policy);

    stage = "paste";
    // The route is fixed here by the kind of the target's window. Later readings are compared with
    // route.native, since keys and clipboard of one kind do not serve a window of the other.
    const Route route = routeFor(target.native);
    // Before the clipboard is touched: a consent dialog may come and go first.
    co_await prepareKeys(route, [&context](const DeliveryFocusSnapshot& now) { return DeliveryFocus::matches(now, context); });
    m_timings.keysPreparedAt = monotonicNs();
    const QString sessionIdentifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Another owner's clipboard is read on a worker (at once when it was read while the user spoke);
    // the transaction below takes it from there. Not beside the focus reading: the compositor's
    // window list and its clipboard share one connection.
    co_await route.pasteboard->readAhead();
    m_timings.clipboardSavedAt = monotonicNs();
    // The paste's watch is set up behind this reading on the worker, for the element the target
    // check saw; set up again below in the rare case that this reading found another.
    auto focusing = m_platform.focusSnapshot();
    // QCoro tasks start when they are created, so both jobs are under way before the first is
    // awaited and their waits overlap. From here on each way out has to await this task.
    auto watching = watchPaste(target.snapshot, route);
    DeliveryFocusSnapshot snapshot = co_await focusing;
    std::optional<PasteboardTransaction> began;
    std::exception_ptr refused;
    try {
        // resolveDeliveryTarget has validated already, but the key preparation and the clipboard
        // reading have waited since, and the user may have moved on.
        DeliveryFocus::validate(snapshot, context, replacingSelection);
        // A capture that had no accessible element cannot be held to one, so the element check
        // applies just where the capture recorded it.
        if (context.focusedElementAvailable)
            requireSafeFocusedElement(snapshot, context);
        if (snapshot.nativeWayland != route.native)
            fail(QT_TRANSLATE_NOOP("Localizable", "焦点已切换到其他应用，结果已保留在历史记录中"));
        m_timings.focusValidatedAt = monotonicNs();
        // Last in the block, so an exception caught below leaves `began` empty and no transaction
        // to finish.
        began = route.transactions->begin(text, sessionIdentifier);
    } catch (...) {
        // Carried out of the handler because C++ does not allow co_await inside one, and the watch
        // still has to be awaited.
        refused = std::current_exception();
    }
    if (refused) {
        // The watch may still be asking the bus: it ends before this delivery does.
        try {
            // An error of the watch itself is dropped, so the caller gets the reason for the
            // refusal and not a later side effect.
            co_await watching;
        } catch (...) {
        }
        std::rethrow_exception(refused);
    }
    const PasteboardTransaction transaction = std::move(*began);
    m_timings.clipboardWrittenAt = monotonicNs();
    qCDebug(textDeliveryLog, "delivery-pasteboard prepared");

    std::exception_ptr failure;
    PasteWatch watch;
    try {
        // No pause before the keys: the write was confirmed by the server (X's selection owner, a
        // data-control round trip), which tells the target of the new owner before it gets the keys.
        watch = co_await watching;
        // A count is meaningful for its own element alone: a stored 4 compared with another
        // field's 0 would pass for a paste that has not happened.
        if (snapshot.element != target.snapshot.element) {
            auto rewatching = watchPaste(snapshot, route);
            watch = co_await rewatching;
        }
        m_timings.pasteWatchedAt = monotonicNs();
        auto bridged = awaitBridge(route);
        co_await bridged;
        // Kept aside because the next statement overwrites `snapshot`, and the comparison after it
        // needs the element that the watch belongs to.
        const std::optional<AccessibleElementIdentity> watched = snapshot.element;
        // The last reading of the focus goes through the worker and is the last wait: from here to
        // the keys everything is one step on this thread, and asks only the X server.
        snapshot = co_await m_platform.focusSnapshot();
        m_timings.lastFocusReadAt = monotonicNs();
        DeliveryFocus::validate(snapshot, context, replacingSelection);
        if (context.focusedElementAvailable)
            requireSafeFocusedElement(snapshot, context);
        // The element validated and watched before is still the one with the focus: a click into
        // another field of the window while the watch was set up gets no paste.
        if (snapshot.element != watched)
            fail(QT_TRANSLATE_NOOP("Localizable", "当前输入框已变化，结果已保留在历史记录中"));
        // Takes the newest value as the baseline. If the user typed while the watch was being set
        // up, the older fingerprint would differ from the field at once and confirm a paste before
        // it arrived.
        watch.valueBefore = snapshot.focusedValueFingerprint;
        if (!route.keystrokes->postingAllowed())
            throw SovriError::permissionRequired(QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "辅助功能")));
        // A native window's place in front was read from the compositor with the snapshot above;
        // the X server knows only its own windows.
        if (snapshot.nativeWayland != route.native
            || (!route.native && !m_platform.isFrontmost(target.processIdentifier, target.bundleIdentifier)))
            fail(QT_TRANSLATE_NOOP("Localizable", "焦点已切换到其他应用，结果已保留在历史记录中"));
        // Asked once more directly, because the live snapshot took its answer before its reading
        // began.
        if (m_platform.secureInput())
            throw SovriError::secureField();
        // Had another program copied in the meantime, the paste key would insert its content in
        // place of `text`.
        if (!route.transactions->isStillOwned(transaction))
            fail(QT_TRANSLATE_NOOP("Localizable", "临时剪贴板已被其他应用更新"));
        // The chord is chosen from the last reading, since a terminal may need another one. A
        // false result is treated as no paste: it throws, and the clipboard is given back below.
        if (!route.keystrokes->post({KeyChord::paste(snapshot.terminal)}))
            fail(QT_TRANSLATE_NOOP("Localizable", "无法生成粘贴事件"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        route.transactions->finish(transaction);  // a failing restore replaces the first error
        std::rethrow_exception(failure);
    }
    m_timings.keystrokePostedAt = monotonicNs();
    // Called once the key is posted and before the wait, so the caller learns of the delivery
    // without waiting for the confirmation. `onCommit` must hold a function, as calling an empty
    // std::function throws.
    onCommit();
    qCDebug(textDeliveryLog, "delivery-paste-event submitted");

    // The target fetches the clipboard some time after the key. Restoring it straight away could
    // make the target paste the old content.
    auto pause = awaitPaste(std::move(watch));
    co_await pause;
    try {
        route.transactions->finish(transaction);
    } catch (const SovriError& restoreFailure) {
        // The text is in the field and the user was told it was delivered: a failed restore is a
        // warning about the clipboard, not a failed delivery (a recovery copy would now overwrite the
        // clipboard again and invite a second paste).
        qCWarning(textDeliveryLog, "delivery-pasteboard restore-failed after-paste");
    }
    m_timings.restoredAt = monotonicNs();
    qCInfo(textDeliveryLog, "delivery-complete stage=paste");
    // Reads the focus again after the paste, so that the receipt's fingerprint describes the field
    // with the new text in it. undoInField later waits for a departure from that value.
    TextDeliveryReceipt receipt = co_await makeReceipt(context, std::nullopt);
    co_return receipt;
}

// Brings the captured application to the front and pastes where its focus then is, without
// demanding the captured element. It uses the beginCurrentFocus and restoreCurrentFocus pair,
// whose transaction type differs from the one begin and finish work with.
QCoro::Task<TextDeliveryReceipt> AccessibilityTextDeliverer::deliverCurrentFocus(QString text, CapturedContext context,
                                                                                 std::function<void()> onCommit,
                                                                                 const char*& stage)
{
    // The current-focus route refuses a secure field as the ordinary route does: it would otherwise
    // paste a dictation into a password field.
    stage = "privacy";
    if (context.isSecureField)
        throw SovriError::secureField();
    stage = "paste";
    co_await activateCapturedApplication(context);
    // The activation returns no snapshot, so the focus is read once more; route, chord and watch
    // are all taken from this one reading.
    const DeliveryFocusSnapshot snapshot = co_await m_platform.focusSnapshot();
    if (snapshot.safety == DeliveryFocusSafety::secure || m_platform.secureInput())
        throw SovriError::secureField();
    const Route route = routeFor(snapshot.nativeWayland);
    // Asked before the clipboard is written, so a missing permission leaves nothing to restore.
    if (!route.keystrokes->postingAllowed())
        throw SovriError::permissionRequired(QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "辅助功能")));
    co_await prepareKeys(route, [&context](const DeliveryFocusSnapshot& now) { return DeliveryFocus::matches(now, context); });
    // Named first: g++ 12 destroys an aggregate argument of a co_await expression twice.
    auto watching = watchPaste(snapshot, route);
    const PasteWatch watch = co_await watching;
    // Has to be complete before the transaction begins, which takes over the previous content from
    // it.
    co_await route.pasteboard->readAhead();
    const CurrentFocusPasteboardTransaction transaction = route.transactions->beginCurrentFocus(text);
    m_timings.clipboardWrittenAt = monotonicNs();
    auto bridged = awaitBridge(route);
    co_await bridged;
    // The restore stands before fail() because fail() throws, and no handler in this method would
    // give the clipboard back.
    if (!route.keystrokes->post({KeyChord::paste(snapshot.terminal)})) {
        route.transactions->restoreCurrentFocus(transaction);
        fail(QT_TRANSLATE_NOOP("Localizable", "无法生成粘贴事件"));
    }
    m_timings.keystrokePostedAt = monotonicNs();
    onCommit();
    qCDebug(textDeliveryLog, "delivery-paste-event submitted mode=current-focus");
    auto pause = awaitPaste(watch);
    co_await pause;
    try {
        route.transactions->restoreCurrentFocus(transaction);
    } catch (const SovriError&) {
        qCWarning(textDeliveryLog, "delivery-pasteboard restore-failed after-paste");
    }
    m_timings.restoredAt = monotonicNs();
    qCInfo(textDeliveryLog, "delivery-complete stage=paste mode=current-focus");
    TextDeliveryReceipt receipt = co_await makeReceipt(context, std::nullopt);
    co_return receipt;
}

// Records the state before the paste: the count of text changes, the value's fingerprint and the
// means to ask whether the clipboard was fetched. awaitPaste looks for a departure from it, so
// this must be complete before the key is posted. Snapshot and route are taken by value because
// callers start the task and await it later.
QCoro::Task<AccessibilityTextDeliverer::PasteWatch> AccessibilityTextDeliverer::watchPaste(DeliveryFocusSnapshot snapshot,
                                                                                         Route route)
{
    PasteWatch watch;
    watch.clipboardFetched = route.clipboardFetched;
    watch.processIdentifier = snapshot.processIdentifier;
    watch.valueBefore = snapshot.focusedValueFingerprint;
    // Our own windows are never read through the bus (and paste without asking X for the clipboard):
    // their restore waits out the deadline.
    const bool own = snapshot.element && snapshot.element->busName == QStringLiteral("self");
    // An element is watched just when it is known to be safe, so a secure or undetermined field is
    // not probed. Without an element awaitPaste is left with the clipboard fetch and the deadline.
    if (snapshot.element && !own && snapshot.safety == DeliveryFocusSafety::safe && m_platform.probe) {
        watch.element = snapshot.element;
        // Before the count is read: the worker takes both in order.
        if (m_platform.watchTextChanges)
            watch.textEvents = m_platform.watchTextChanges(*snapshot.element);
        auto events = m_platform.probe(*snapshot.element, snapshot.processIdentifier, false);
        const auto probe = co_await events;
        // The baseline for the paste: if it is 4 here, a later 5 tells awaitPaste that the text
        // has changed.
        watch.textChangesBefore = probe.textChanges;
    }
    co_return watch;
}

// Waits between two bounds: at least restoreDelay, even when the paste is confirmed at once, and
// until about restoreDeadline when it is not. Were they 200 ms and 1000 ms, a confirmation at 50
// ms would end the wait near 200, and none at all near 1000. A missing confirmation throws
// nothing; the callers restore the clipboard either way.
QCoro::Task<> AccessibilityTextDeliverer::awaitPaste(PasteWatch watch)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    bool confirmed = false;
    while (true) {
        // Taken before the probes, so the time they use comes on top of the pause computed below:
        // the wait errs towards restoring late, not early.
        const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - start);
        if (!confirmed && watch.element) {
            // The target's text event where it sends one; else its value, polled from the worker
            // (Qt Quick fields send no text events at all).
            auto events = m_platform.probe(*watch.element, watch.processIdentifier, false);
            auto probe = co_await events;
            // The count comes first because it needs no reading of the field's text; the value is
            // fetched just while the count stands still.
            if (probe.textChanges == watch.textChangesBefore) {
                auto value = m_platform.probe(*watch.element, watch.processIdentifier, true);
                probe = co_await value;
            }
            // One sign is enough: a moved count, another element in place of the watched one, or a
            // different value. When the count has moved, the second probe was skipped and the
            // fingerprint is unset, but the first condition already holds and it is not consulted.
            if (probe.textChanges != watch.textChangesBefore || !probe.sameElement
                || probe.valueFingerprint != watch.valueBefore) {
                confirmed = true;
                m_timings.pasteConfirmedAt = monotonicNs();
                // Whole milliseconds, rounded down: a difference of 123,456,789 ns is printed as
                // 123.
                qCDebug(textDeliveryLog, "delivery-paste confirmed ms=%lld",
                        static_cast<long long>((m_timings.pasteConfirmedAt - m_timings.clipboardWrittenAt) / 1'000'000));
            }
        }
        // A field that shows no text (a terminal) is confirmed by its fetch of our clipboard.
        if (!confirmed && !watch.element && watch.clipboardFetched && watch.clipboardFetched())
            confirmed = true;
        if ((confirmed && elapsed >= restoreDelay) || elapsed >= restoreDeadline)
            break;
        // Once confirmed, one last sleep covers the rest of restoreDelay. It is positive, because
        // a confirmed wait with elapsed at or above restoreDelay has just left the loop. Until
        // then the probes repeat after 10 ms.
        const milliseconds pause = confirmed ? restoreDelay - elapsed : milliseconds(10);
        co_await QCoro::sleepFor(pause);
    }
}

// Throws unless the snapshot shows the captured target with an element that is not secure. The
// order of the checks decides which reason the user sees. It never suspends, so deliverOrdinary
// can use it in the stretch between the last reading and the keys.
AccessibleElementIdentity AccessibilityTextDeliverer::requireSafeFocusedElement(const DeliveryFocusSnapshot& snapshot,
                                                                                const CapturedContext& context)
{
    if (!snapshot.processIdentifier)
        fail(QT_TRANSLATE_NOOP("Localizable", "无法确认当前输入应用"));
    if (!DeliveryFocus::matches(snapshot, context))
        fail(QT_TRANSLATE_NOOP("Localizable", "焦点已切换到其他应用，结果已保留在历史记录中"));
    if (m_platform.secureInput())
        throw SovriError::secureField();
    // Stands before the look at the field's own safety, so a missing element is reported as an
    // unconfirmed focus and not as a password field.
    if (!snapshot.element)
        fail(QT_TRANSLATE_NOOP("Localizable", "无法确认当前输入框的焦点状态"));
    if (snapshot.safety == DeliveryFocusSafety::secure)
        throw SovriError::secureField();
    return *snapshot.element;
}

// Settles where the text goes, in one of three ways: the target already has the focus, the policy
// forbids activation, or the target is activated and polled until it validates. The snapshot that
// passed is returned within the Target, as deliverOrdinary sets up the paste's watch from it.
QCoro::Task<AccessibilityTextDeliverer::Target> AccessibilityTextDeliverer::resolveDeliveryTarget(
    const CapturedContext& context, bool replacingSelection, TextDeliveryTargetPolicy policy)
{
    DeliveryFocusSnapshot snapshot = co_await m_platform.focusSnapshot();
    m_timings.targetCheckedAt = monotonicNs();
    const QByteArray current = snapshot.bundleIdentifier.value_or(QStringLiteral("unknown")).toUtf8();
    qCInfo(textDeliveryLog, "delivery-target observed current=%s element=%d safety=%s", current.constData(),
           int(snapshot.focusedElementAvailable), logWord(snapshot.safety).data());
    // For the log alone; the decision below is made by DeliveryFocus::matches. The leading test
    // keeps two absent identifiers from counting as a match.
    const bool pidMatch = context.processIdentifier && snapshot.processIdentifier == context.processIdentifier;
    const bool bundleMatch = context.bundleIdentifier && snapshot.bundleIdentifier == context.bundleIdentifier;
    qCInfo(textDeliveryLog, "delivery-target match pid=%d bundle=%d", int(pidMatch), int(bundleMatch));
    if (DeliveryFocus::matches(snapshot, context)) {
        DeliveryFocus::validate(snapshot, context, replacingSelection);
        qCDebug(textDeliveryLog, "delivery-target already-current");
    } else if (policy == TextDeliveryTargetPolicy::requireCurrent) {
        // Under this policy nothing is activated; validate is called on the mismatched snapshot so
        // that its exception names the reason.
        DeliveryFocus::validate(snapshot, context, replacingSelection);
    } else {
        auto activation = m_platform.activateTarget(context);
        if (!co_await activation)
            fail(QT_TRANSLATE_NOOP("Localizable", "原输入应用已关闭或无法激活"));
        qCDebug(textDeliveryLog, "delivery-target activation-requested");
        bool settled = false;
        // Pauses between readings but not before the first, so an activation that takes effect at
        // once costs no delay. Three attempts, for example, would mean two pauses.
        for (int attempt = 0; attempt < activationPollAttempts && !settled; ++attempt) {
            if (attempt > 0)
                co_await QCoro::sleepFor(activationPollInterval);
            snapshot = co_await m_platform.focusSnapshot();
            if (!DeliveryFocus::matches(snapshot, context))
                continue;
            try {
                // An application can come to the front before its field has the focus back. A
                // SovriError here therefore means "not yet" and leads to the next attempt; other
                // exceptions go through to the caller.
                DeliveryFocus::validate(snapshot, context, replacingSelection);
                settled = true;
                qCDebug(textDeliveryLog, "delivery-target activation-settled attempt=%d", attempt);
            } catch (const SovriError&) {
            }
        }
        if (!settled)
            fail(QT_TRANSLATE_NOOP("Localizable", "原输入应用已激活，但输入焦点尚未恢复"));
        m_timings.activatedAt = monotonicNs();
    }
    // The process identifier is required from the reading itself, because isFrontmost compares it
    // with the active window just before the keys.
    if (!snapshot.processIdentifier)
        fail(QT_TRANSLATE_NOOP("Localizable", "无法确认当前输入应用的进程身份"));
    // The application identifier falls back to the captured one when the reading has none, so
    // isFrontmost can still compare it.
    Target target {*snapshot.processIdentifier, snapshot.bundleIdentifier ? snapshot.bundleIdentifier : context.bundleIdentifier,
                   snapshot.nativeWayland, snapshot};
    co_return target;
}

// Requests the activation even when the application is already in front, then polls until a
// reading matches. Unlike resolveDeliveryTarget it does not validate the field.
QCoro::Task<> AccessibilityTextDeliverer::activateCapturedApplication(const CapturedContext& context)
{
    auto activation = m_platform.activateTarget(context);
    if (!co_await activation)
        fail(QT_TRANSLATE_NOOP("Localizable", "原输入应用已关闭或无法激活"));
    for (int attempt = 0; attempt < activationPollAttempts; ++attempt) {
        if (attempt > 0)
            co_await QCoro::sleepFor(activationPollInterval);
        const DeliveryFocusSnapshot snapshot = co_await m_platform.focusSnapshot();
        if (DeliveryFocus::matches(snapshot, context))
            co_return;
    }
    // Reached when the activation was accepted but none of the readings matched the context.
    fail(QT_TRANSLATE_NOOP("Localizable", "原输入应用已激活，但尚未成为当前键盘目标"));
}

// Brings the receipt's field back for undo and correct, activating its application only when the
// current focus does not match. The returned snapshot has passed validateForReceipt.
QCoro::Task<DeliveryFocusSnapshot> AccessibilityTextDeliverer::prepareReceiptTarget(const TextDeliveryReceipt& receipt)
{
    DeliveryFocusSnapshot snapshot = co_await m_platform.focusSnapshot();
    if (!DeliveryFocus::matchesReceipt(snapshot, receipt)) {
        auto activation = m_platform.activateTarget(receipt.context);
        if (!co_await activation)
            fail(QT_TRANSLATE_NOOP("Localizable", "原输入应用已关闭或无法激活"));
        for (int attempt = 0; attempt < activationPollAttempts; ++attempt) {
            if (attempt > 0)
                co_await QCoro::sleepFor(activationPollInterval);
            snapshot = co_await m_platform.focusSnapshot();
            if (DeliveryFocus::matchesReceipt(snapshot, receipt))
                break;
        }
    }
    // The loop may end without a match. That is not handled there: this check judges the last
    // reading, whichever way it was obtained, and throws the reason.
    DeliveryFocus::validateForReceipt(snapshot, receipt);
    co_return snapshot;
}

// Describes the field as it stands after a paste. Deliveries pass no `previous` and are compared
// with the context; correct passes the receipt it replaces.
QCoro::Task<TextDeliveryReceipt> AccessibilityTextDeliverer::makeReceipt(const CapturedContext& context,
                                                                         const std::optional<TextDeliveryReceipt>& previous)
{
    const DeliveryFocusSnapshot snapshot = co_await m_platform.focusSnapshot();
    // After a correction the element's fingerprint has to agree as well, since the new receipt
    // continues the old one for that very field.
    bool sameTarget = previous ? DeliveryFocus::matchesReceipt(snapshot, *previous)
                                     && snapshot.focusedElementFingerprint == previous->focusedElementFingerprint
                               : DeliveryFocus::matches(snapshot, context);
    TextDeliveryReceipt receipt;
    receipt.id = QUuid::createUuid();
    // The focus has left the corrected field, so the reading describes something else: the old
    // context is kept and the receipt's own fingerprints stay unset.
    if (previous && !sameTarget) {
        receipt.context = context;
    } else {
        CapturedContext made;
        made.applicationName = snapshot.applicationName.value_or(context.applicationName);
        made.processIdentifier = snapshot.processIdentifier;
        made.bundleIdentifier = snapshot.bundleIdentifier;
        made.windowTitle = context.windowTitle;
        made.selectionState = snapshot.selectionState;
        made.role = snapshot.role ? snapshot.role : context.role;
        made.subrole = snapshot.subrole ? snapshot.subrole : context.subrole;
        made.isSecureField = snapshot.safety == DeliveryFocusSafety::secure;
        made.focusedElementAvailable = snapshot.focusedElementAvailable;
        made.focusedElementFingerprint = snapshot.focusedElementFingerprint;
        made.focusedValueFingerprint = snapshot.focusedValueFingerprint;
        made.selectedRange = snapshot.selectedRange;
        receipt.context = made;
        // The receipt's own fingerprints are recorded just for the intended target and a safe
        // field. They are what later receipt actions compare with, so another field's values must
        // not end up here.
        if (sameTarget && snapshot.safety == DeliveryFocusSafety::safe) {
            receipt.focusedValueFingerprint = snapshot.focusedValueFingerprint;
            receipt.focusedElementFingerprint = snapshot.focusedElementFingerprint;
        }
    }
    receipt.committedAt = QDateTime::currentDateTimeUtc();
    co_return receipt;
}

// Takes the same lock as deliver, so a delivery and a receipt action exclude each other. The
// caller has to pass the returned identifier to finishTransaction on each way out. Callers invoke
// it outside their try block: when it throws, they hold no lock to free.
QUuid AccessibilityTextDeliverer::beginReceiptAction(const TextDeliveryReceipt& receipt)
{
    if (m_activeTransaction)
        fail(QT_TRANSLATE_NOOP("Localizable", "另一项文本写入仍在进行"));
    if (!receipt.canUndo())
        fail(QT_TRANSLATE_NOOP("Localizable", "当前输入框无法安全执行该操作"));
    const QUuid identifier = QUuid::createUuid();
    m_activeTransaction = identifier;
    return identifier;
}

// Posts the undo chord and reads the focus until the field's value departs from the one in the
// receipt, which is the evidence that the undo took effect. Readings of A, unreadable and B
// against a receipt of A return at the third. The snapshot returned is the field's state after the
// undo, which correct uses for its watch.
QCoro::Task<DeliveryFocusSnapshot> AccessibilityTextDeliverer::undoInField(const Route& route,
                                                                          const TextDeliveryReceipt& receipt)
{
    if (!route.keystrokes->post({KeyChord::undo()}))
        fail(QT_TRANSLATE_NOOP("Localizable", "无法生成键盘事件"));
    const auto until = std::chrono::steady_clock::now() + undoDeadline;
    while (true) {
        const DeliveryFocusSnapshot snapshot = co_await m_platform.focusSnapshot();
        // Another field's value says nothing of this one's undo.
        DeliveryFocus::validateReceiptField(snapshot, receipt);
        // A value that could not be read shows no undo.
        if (snapshot.focusedValueFingerprint && snapshot.focusedValueFingerprint != receipt.focusedValueFingerprint)
            co_return snapshot;
        // Tested after the reading, so the field is looked at at least once and a change seen in
        // the last reading still counts as success.
        if (std::chrono::steady_clock::now() >= until)
            fail(QT_TRANSLATE_NOOP("Localizable", "该输入框不支持撤销，文字未改动"));
        co_await QCoro::sleepFor(undoPollInterval);
    }
}

// Works with the key alone and leaves the clipboard untouched. The exception is stored so that one
// finishTransaction serves both outcomes before it is rethrown.
QCoro::Task<> AccessibilityTextDeliverer::undo(TextDeliveryReceipt receipt)
{
    const QUuid identifier = beginReceiptAction(receipt);
    std::exception_ptr failure;
    try {
        const DeliveryFocusSnapshot snapshot = co_await prepareReceiptTarget(receipt);
        const Route route = routeFor(snapshot.nativeWayland);
        if (!route.keystrokes->postingAllowed())
            throw SovriError::permissionRequired(QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "辅助功能")));
        co_await prepareKeys(route, [&receipt](const DeliveryFocusSnapshot& now) { return DeliveryFocus::matchesReceipt(now, receipt); });
        co_await undoInField(route, receipt);
    } catch (...) {
        failure = std::current_exception();
    }
    finishTransaction(identifier);
    if (failure)
        std::rethrow_exception(failure);
}

// Replaces delivered text by undoing the paste and pasting `text` in its place; without the undo
// the new text would be added to the old. A field that does not undo makes undoInField throw, so
// nothing is pasted and the clipboard is restored.
QCoro::Task<TextDeliveryReceipt> AccessibilityTextDeliverer::correct(QString text, TextDeliveryReceipt receipt)
{
    const QUuid identifier = beginReceiptAction(receipt);
    std::exception_ptr failure;
    try {
        // Its snapshot is not used: the one read and validated next supplies the route and the
        // chord.
        co_await prepareReceiptTarget(receipt);
        const DeliveryFocusSnapshot snapshot = co_await m_platform.focusSnapshot();
        DeliveryFocus::validateForReceipt(snapshot, receipt);
        const Route route = routeFor(snapshot.nativeWayland);
        if (!route.keystrokes->postingAllowed())
            throw SovriError::permissionRequired(QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "辅助功能")));
        co_await prepareKeys(route, [&receipt](const DeliveryFocusSnapshot& now) { return DeliveryFocus::matchesReceipt(now, receipt); });
        // The clipboard first, as for a delivery: it may take a moment to reach the target (mutter
        // hands X11's clipboard to native windows), which the undo's wait gives it.
        co_await route.pasteboard->readAhead();
        // From here until the paste key, an exception has to pass through `beforeKeys`, which
        // restores the clipboard before it is rethrown.
        const CurrentFocusPasteboardTransaction transaction = route.transactions->beginCurrentFocus(text);
        std::exception_ptr beforeKeys;
        PasteWatch watch;
        try {
            const DeliveryFocusSnapshot undone = co_await undoInField(route, receipt);
            // Named first: g++ 12 destroys an aggregate argument of a co_await expression twice.
            auto watching = watchPaste(undone, route);
            watch = co_await watching;
            auto bridged = awaitBridge(route);
            co_await bridged;
            // The last reading before the key, as for a delivery: the undo and the bridge took time.
            const DeliveryFocusSnapshot last = co_await m_platform.focusSnapshot();
            // The undo has changed the value, so the field is checked here without holding it to
            // the value in the receipt.
            DeliveryFocus::validateReceiptField(last, receipt);
            if (m_platform.secureInput())
                throw SovriError::secureField();
            // The paste is told by a change from the value just before its key.
            watch.valueBefore = last.focusedValueFingerprint;
            if (!route.keystrokes->post({KeyChord::paste(snapshot.terminal)}))
                fail(QT_TRANSLATE_NOOP("Localizable", "无法生成粘贴事件"));
        } catch (...) {
            beforeKeys = std::current_exception();
        }
        // The restore is done outside the handler and before the rethrow. If it throws as well,
        // its error is the one the outer handler stores.
        if (beforeKeys) {
            route.transactions->restoreCurrentFocus(transaction);
            std::rethrow_exception(beforeKeys);
        }
        auto pause = awaitPaste(watch);
        co_await pause;
        try {
            route.transactions->restoreCurrentFocus(transaction);
        } catch (const SovriError&) {
            qCWarning(textDeliveryLog, "delivery-pasteboard restore-failed after-paste");
        }
        // The old receipt goes along as `previous`, so fingerprints are recorded only if the
        // corrected field still has the focus.
        TextDeliveryReceipt corrected = co_await makeReceipt(receipt.context, receipt);
        finishTransaction(identifier);
        co_return corrected;
    } catch (...) {
        // Also receives what the inner block rethrew, so the lock is freed for each failure after
        // beginReceiptAction.
        failure = std::current_exception();
    }
    finishTransaction(identifier);
    std::rethrow_exception(failure);
}

}  // namespace sovri
