// Shortcut definitions under their rules, their recording with the global monitor off, and the
// monitor's start and stop with the dispatch epoch that tells its runs apart.
#include "app/session/AppSession.h"

#include "app/capture/CaptureController.h"
#include "app/localization/SourceText.h"
#include "app/shortcuts/ShortcutRecorderRules.h"
#include "linux/hotkeys/DesktopHotkeyMonitor.h"
#include "linux/hotkeys/DesktopReservedShortcuts.h"

#include <QCoreApplication>

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace sovri {

// ---- The monitor

QString AppSession::desktopShortcutMechanism() const
{
    switch (desktopShortcutKind(processEnvironmentOf(m_environment))) {
    case DesktopShortcutKind::none: return {};
    case DesktopShortcutKind::gnome: return key(QT_TRANSLATE_NOOP("Localizable", "GNOME 自定义快捷键"));
    case DesktopShortcutKind::kde: return key(QT_TRANSLATE_NOOP("Localizable", "KDE 全局快捷键"));
    case DesktopShortcutKind::sway: return key(QT_TRANSLATE_NOOP("Localizable", "sway 按键绑定"));
    }
    // Reached only by a value outside the enumerators. Without a default label, the compiler can
    // still warn when a new enumerator has no case.
    return {};
}

// Returns fixed identifiers instead of display text, so the result does not vary with the
// interface language.
QString AppSession::desktopShortcutDesktop() const
{
    switch (desktopShortcutKind(processEnvironmentOf(m_environment))) {
    case DesktopShortcutKind::none: return {};
    case DesktopShortcutKind::gnome: return QStringLiteral("gnome");
    case DesktopShortcutKind::kde: return QStringLiteral("kde");
    case DesktopShortcutKind::sway: return QStringLiteral("sway");
    }
    return {};
}

// Uses the same detection as the two methods above, so mechanism, identifier and note agree. The
// result is empty where no desktop mechanism applies.
QString AppSession::desktopShortcutNote() const
{
    switch (desktopShortcutKind(processEnvironmentOf(m_environment))) {
    case DesktopShortcutKind::none: return {};
    case DesktopShortcutKind::gnome:
        return key(QT_TRANSLATE_NOOP("Localizable", "在 GNOME 中，Sovri 把组合键登记为 GNOME 的自定义快捷键，在所有应用中都有效：按一下开始，再按一下结束。单独的修饰键（如 Ctrl）只在 X11 应用中有效，请另设一个组合键，例如 Ctrl+Alt+D。"));
    case DesktopShortcutKind::kde:
        return key(QT_TRANSLATE_NOOP("Localizable", "在 KDE Plasma 中，组合键登记为桌面的全局快捷键，可在系统设置的“快捷键”中看到。单独一个修饰键（如 Ctrl）需要 Sovri 写入 KWin 的设置，写入前先征得你的同意，更改或删除快捷键时恢复原值；两个修饰键一起（如 Ctrl+Shift）只在 X11 应用中有效。"));
    case DesktopShortcutKind::sway:
        return key(QT_TRANSLATE_NOOP("Localizable", "在 sway 中，快捷键登记为 sway 的按键绑定，在所有应用中都有效，只在本次会话中保留：sway 重新加载配置后自动恢复，退出 Sovri 时移除。sway 不告知鼠标点击，所以按住 Ctrl 点击也算作单按一下 Ctrl。"));
    }
    return {};
}

void AppSession::readDesktopReservedShortcuts()
{
    // The desktop's settings or its socket: never on the user-interface thread. The recorder reads
    // the list under its own lock, so nothing needs to come back here.
    (void)QtConcurrent::run([kind = desktopShortcutKind(processEnvironmentOf(m_environment))] {
        // The kind was worked out in the capture, on the calling thread, so the worker uses no
        // member of the session and may outlast it.
        shortcutRules::setDesktopReservedShortcuts(DesktopReservedShortcuts::read(kind));
    });
}

void AppSession::allowDesktopShortcutConfiguration(bool allowed)
{
    // Only the desktop monitor has this switch; for another implementation the cast gives null and
    // the call does nothing.
    if (auto* desktop = dynamic_cast<DesktopHotkeyMonitor*>(m_dependencies.hotkeys.get()))
        desktop->setConfigurationAllowed(allowed);
}

// Does nothing while shortcuts are being recorded, and only refreshes a monitor that already runs.
// Otherwise the stream and its consumer are set up before the monitor starts. A failed start
// leaves the monitor marked as stopped and sets an error only if reportsFailure is true.
void AppSession::startHotkeyMonitor(bool reportsFailure)
{
    if (m_isShortcutConfigurationActive)
        return;
    HotkeyMonitoring& monitor = *m_dependencies.hotkeys;
    // Set before the definitions are handed over, so that the permission is already in place when
    // the monitor receives them.
    allowDesktopShortcutConfiguration(m_preferences.kwinModifierShortcutsAllowed);
    monitor.update(m_preferences.hotkeys);
    if (m_isHotkeyMonitorStarted)
        return;
    // From an epoch of 4, this start stamps its triggers 5. A stop makes it 6 and the next start
    // 7, so a queued trigger stamped 5 matches neither.
    ++m_hotkeyDispatchEpoch;
    // If takeHotkeyTriggerStream came first, the pair exists and its caller holds the stream; this
    // start then only copies the producer.
    if (!m_hotkeyTriggerContinuation) {
        auto [stream, producer] = EventStream<QueuedHotkeyTrigger>::make(EventStreamBuffering::unbounded());
        m_hotkeyTriggerStream.emplace(std::move(stream));
        m_hotkeyTriggerContinuation.emplace(std::move(producer));
    }
    // The capture flow's consumer takes the stream on first use and keeps it for the session's life.
    m_capture->hotkeyTriggers().startConsuming();
    // The monitor calls from its own thread: the handler only pushes, stamped with the epoch of
    // this start, so that triggers of a stopped monitor are recognised and dropped.
    auto handler = [producer = *m_hotkeyTriggerContinuation, epoch = m_hotkeyDispatchEpoch](
                       const HotkeyTrigger& trigger) { producer.push(QueuedHotkeyTrigger{trigger, epoch}); };
    try {
        monitor.start(std::move(handler));
        setHotkeyMonitorStarted(true);
    } catch (...) {
        ++m_hotkeyDispatchEpoch;
        setHotkeyMonitorStarted(false);
        if (reportsFailure)
            setCurrentError(errorMessage(std::current_exception(),
                                         key(QT_TRANSLATE_NOOP("Localizable", "快捷键服务启动失败"))));
    }
}

void AppSession::stopHotkeyMonitor()
{
    // Advanced before the monitor stops, so that triggers arriving during the stop are already
    // outdated. The stream and producer stay for the next start.
    ++m_hotkeyDispatchEpoch;
    m_dependencies.hotkeys->stop();
    setHotkeyMonitorStarted(false);
}

// Works in either order with the first start: a stream created here goes straight to the caller
// and is not stored, while one created by a start is moved out of the member. The stream has a
// single consumer, so later calls get nullopt.
std::optional<EventStream<QueuedHotkeyTrigger>> AppSession::takeHotkeyTriggerStream()
{
    if (!m_hotkeyTriggerContinuation) {
        auto [stream, producer] = EventStream<QueuedHotkeyTrigger>::make(EventStreamBuffering::unbounded());
        m_hotkeyTriggerContinuation.emplace(std::move(producer));
        return std::optional<EventStream<QueuedHotkeyTrigger>>(std::move(stream));
    }
    return std::exchange(m_hotkeyTriggerStream, std::nullopt);
}

// ---- Definitions

bool AppSession::refusesShortcutChangeDuringCapture()
{
    // The cleaning of a capture blocks changes as well as the capture itself. The error is set
    // here, so callers only have to return.
    if (!isCaptureInProgress() && !m_isCleaningCapture)
        return false;
    setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "请先完成当前语音输入")));
    return true;
}

// Runs its checks before it changes anything, so a refusal leaves the preferences as they were and
// sets an error. True means that the change was made and a save requested, not that it was
// written; saveHotkeyAndConfirm waits for that.
bool AppSession::saveHotkey(const HotkeyDefinition& definition, const std::optional<HotkeyDefinition>& replacing)
{
    if (refusesShortcutChangeDuringCapture())
        return false;
    const QList<HotkeyDefinition>& hotkeys = m_preferences.hotkeys;
    if (!replacing) {
        const auto sameAction = std::count_if(hotkeys.cbegin(), hotkeys.cend(), [&](const HotkeyDefinition& e) {
            return e.action == definition.action;
        });
        // The new definition is not in the list yet: three existing ones admit a fourth, four
        // refuse a fifth. A replacement skips this count.
        if (sameAction > 3) {
            setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "每项功能最多设置四个快捷键")));
            return false;
        }
    }
    // Any action: two definitions with one signature would both fire.
    const HotkeySignature signature = definition.signature();
    for (const HotkeyDefinition& existing : hotkeys) {
        // Leaves out the definition being replaced, so that an edit which keeps its signature does
        // not collide with itself.
        if (replacing && existing.id() == replacing->id())
            continue;
        if (existing.signature() == signature) {
            setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "这个快捷键已被使用")));
            return false;
        }
    }
    modifyPreferences([&](UserPreferences& preferences) {
        QList<HotkeyDefinition>& list = preferences.hotkeys;
        if (replacing) {
            const QString replacedID = replacing->id();
            const auto found = std::find_if(list.begin(), list.end(),
                                            [&](const HotkeyDefinition& e) { return e.id() == replacedID; });
            if (found != list.end()) {
                *found = definition;
                // Leaves only the lambda. If the replaced definition is no longer in the list, the
                // append below adds the new one instead.
                return;
            }
        }
        list.append(definition);
    });
    savePreferences();
    return true;
}

// Takes its arguments by value because they are compared after the wait, when the caller's objects
// may be gone.
QCoro::Task<bool> AppSession::saveHotkeyAndConfirm(HotkeyDefinition definition,
                                                   std::optional<HotkeyDefinition> replacing)
{
    if (!saveHotkey(definition, replacing))
        co_return false;
    const QPointer<AppSession> self(this);
    co_await waitForPreferenceSaves();
    if (!self)
        co_return false;
    // Checks what the queue has confirmed, not m_preferences, which saveHotkey changed before the
    // write took place.
    const QList<HotkeyDefinition>& written = m_preferenceSaveQueue.confirmed().hotkeys;
    const bool confirmed = std::any_of(written.cbegin(), written.cend(), [&](const HotkeyDefinition& e) {
        return e.action == definition.action && e.signature() == definition.signature()
            && resolved(e.activation) == resolved(definition.activation) && e.displayName == definition.displayName;
    });
    // An error already present, such as that of a failed save, is kept instead of being replaced
    // by this general one.
    if (!confirmed && !m_currentError)
        setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "快捷键保存后未通过本地校验")));
    co_return confirmed;
}

void AppSession::removeHotkey(const HotkeyDefinition& definition)
{
    if (refusesShortcutChangeDuringCapture())
        return;
    const QList<HotkeyDefinition>& hotkeys = m_preferences.hotkeys;
    const auto sameAction = std::count_if(hotkeys.cbegin(), hotkeys.cend(),
                                          [&](const HotkeyDefinition& e) { return e.action == definition.action; });
    // Of two definitions for an action one may go; the last one is refused, so that the action
    // stays reachable by a shortcut.
    if (sameAction <= 1) {
        setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "每项功能至少保留一个快捷键")));
        return;
    }
    // Copied first, because the argument may refer to an element of the very list that is about to
    // change.
    const QString id = definition.id();
    modifyPreferences([&](UserPreferences& preferences) {
        preferences.hotkeys.removeIf([&](const HotkeyDefinition& e) { return e.id() == id; });
    });
    savePreferences();
}

// ---- Recording

bool AppSession::beginShortcutConfiguration(const QString& recorder)
{
    if (refusesShortcutChangeDuringCapture())
        return false;
    // Only the first recorder stops the monitor; others just join the set. With A and B listening,
    // ending A keeps the monitor off and ending B lets it start again.
    if (!m_isShortcutConfigurationActive) {
        m_shortcutRecorders.clear();
        // The flag first: a start on activation stays off only while it is set.
        setShortcutConfigurationActive(true);
        stopHotkeyMonitor();
    }
    m_shortcutRecorders.insert(recorder);
    return true;
}

void AppSession::endShortcutConfiguration(const QString& recorder)
{
    if (!m_isShortcutConfigurationActive)
        return;
    // Another recorder still listens: the monitor would take its keys.
    m_shortcutRecorders.remove(recorder);
    if (!m_shortcutRecorders.isEmpty())
        return;
    // Cleared before the restart, because startHotkeyMonitor returns at once while the flag is
    // set.
    setShortcutConfigurationActive(false);
    // The monitor needs only the X server here, not accessibility, as at every permission refresh.
    if (m_dependencies.identityMonitor->legacyApplicationIsRunning()) {
        setCurrentError(QCoreApplication::translate(
            "Localizable", "检测到旧版 Sovri 工程身份仍在运行。请退出旧版后继续使用，以避免两个全局快捷键监听器同时生效。"));
        return;
    }
    // A failure here sets no error; the monitor is just left marked as stopped.
    startHotkeyMonitor(false);
}

// ---- QML faces

namespace {

// Returns a copy, which stays valid when the list is changed afterwards. An unknown ID gives
// nullopt.
std::optional<HotkeyDefinition> hotkeyByID(const QList<HotkeyDefinition>& hotkeys, const QString& id)
{
    for (const HotkeyDefinition& definition : hotkeys)
        if (definition.id() == id)
            return definition;
    return std::nullopt;
}

}  // namespace

// Rejects a map whose action or activation names no known case. Missing modifiers, function-key
// flag or display name are accepted and become 0, false and an empty text.
std::optional<HotkeyDefinition> AppSession::hotkeyFromView(const QVariantMap& map)
{
    const std::optional<HotkeyAction> action = json::caseNamed<HotkeyAction>(map.value(QStringLiteral("action")).toString());
    const std::optional<ShortcutActivation> activation =
        json::caseNamed<ShortcutActivation>(map.value(QStringLiteral("activation")).toString());
    if (!action || !activation)
        return std::nullopt;
    HotkeyDefinition definition;
    definition.action = *action;
    definition.activation = *activation;
    // A missing or null key code leaves the field untouched, which keeps "no key" distinct from a
    // key with code 0.
    const QVariant keyCode = map.value(QStringLiteral("keyCode"));
    if (keyCode.isValid() && !keyCode.isNull())
        definition.keyCode = keyCode.toLongLong();
    definition.modifiers = map.value(QStringLiteral("modifiers")).toULongLong();
    definition.usesFunctionKey = map.value(QStringLiteral("usesFunctionKey")).toBool();
    definition.displayName = map.value(QStringLiteral("displayName")).toString();
    return definition;
}

// The view cannot await the coroutine, so it gets a request ID and matches it with the one carried
// by hotkeySaveFinished.
qint64 AppSession::saveHotkeyAndConfirmFromView(const QVariantMap& definition, const QString& replacingID)
{
    const qint64 id = nextViewRequestID();
    const std::optional<HotkeyDefinition> value = hotkeyFromView(definition);
    // An ID that matches no definition gives nullopt, so the save counts as an addition and falls
    // under the limit of four.
    const std::optional<HotkeyDefinition> replacing = hotkeyByID(m_preferences.hotkeys, replacingID);
    // Captures nothing and takes its state as parameters, which are copied into the coroutine
    // frame; captures would be lost with the temporary lambda at the first suspension.
    [](QPointer<AppSession> self, std::optional<HotkeyDefinition> value, std::optional<HotkeyDefinition> replacing,
       qint64 id) -> QCoro::Task<> {
        const bool ok = value ? co_await self->saveHotkeyAndConfirm(*value, replacing) : false;
        if (self)
            emit self->hotkeySaveFinished(id, ok);
    }(this, value, replacing, id);
    return id;
}

// An unknown ID is ignored without an error; a known one goes through the other overload and its
// rules.
void AppSession::removeHotkey(const QString& definitionID)
{
    if (const std::optional<HotkeyDefinition> definition = hotkeyByID(m_preferences.hotkeys, definitionID))
        removeHotkey(*definition);
}

}  // namespace sovri
