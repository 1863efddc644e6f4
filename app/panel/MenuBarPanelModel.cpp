/*
 * Turns the state of one AppSession into the texts, rows and indexes the tray panel binds to, and
 * turns presses in the panel into calls on that session. Values are worked out on read; the model
 * itself keeps just the AI cost text and the id of the entry last copied. Session signals are
 * forwarded as `changed`, which makes the bindings read again. Actions that put text into another
 * application go through the focus object when one is set, and run directly otherwise. Work that
 * waits runs in coroutines that hold weak pointers and check them again after the wait.
 */
#include "app/panel/MenuBarPanelModel.h"

#include "app/kit/SovriGlyph.h"
#include "app/localization/LocalizedStrings.h"
#include "app/localization/SourceText.h"
#include "app/panel/MenuBarPanelFocus.h"
#include "app/presentation/BoldMarkup.h"
#include "app/presentation/RelativeTimeText.h"
#include "app/presentation/UsageFormat.h"
#include "app/session/AppSession.h"
#include "app/session/SessionHelpers.h"
#include "core/async/CancellationError.h"
#include "core/intelligence/AIModelPriceTable.h"
#include "core/intelligence/AIUsageStatistics.h"
#include "core/model/ai/RemoteProviderKind.h"

#include <QClipboard>
#include <QGuiApplication>

#include <exception>

namespace sovri {

using namespace MenuBarPanelPresentation;

// The tick is single-shot and armed again after it fires, so that every wait is measured from the
// session's clock instead of drifting along a fixed interval.
MenuBarPanelModel::MenuBarPanelModel(QObject* parent) : QObject(parent)
{
    m_minuteTick.setSingleShot(true);
    connect(&m_minuteTick, &QTimer::timeout, this, [this] {
        emit changed();
        scheduleMinuteTick();
    });
}

MenuBarPanelModel::~MenuBarPanelModel() = default;

// Defined here because turning an AppSession pointer into a QObject pointer needs the full class,
// which the header only declares.
QObject* MenuBarPanelModel::sessionObject() const
{
    return m_session;
}

// An object of another type casts to null and so detaches the model, just as passing null does.
void MenuBarPanelModel::setSessionObject(QObject* session)
{
    setSession(qobject_cast<AppSession*>(session));
}

void MenuBarPanelModel::setSession(AppSession* session)
{
    if (m_session == session)
        return;
    // The old session may live on after the switch. Without this its signals would still raise
    // `changed` here, and setting it again later would connect them twice.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_session = session;
    // The cost and the copied marker were derived from the previous session. The cost stays absent
    // until refreshAICost runs for the new one.
    m_aiCostText.reset();
    m_copiedEntryID.reset();
    if (session) {
        // The signals that stand for what the getters read; a getter that reads another session
        // value needs its signal added here, or the panel keeps showing the old value. The braced
        // list deduces a single member-pointer type, so each signal in it must have the same
        // signature.
        for (auto signal : {&AppSession::phaseChanged, &AppSession::activeModeChanged, &AppSession::captureElapsedChanged,
                            &AppSession::microphonePermissionChanged, &AppSession::accessibilityPermissionChanged,
                            &AppSession::preferencesChanged, &AppSession::recentHistoryEntriesChanged,
                            &AppSession::usageStatisticsChanged, &AppSession::audioInputDevicesChanged,
                            &AppSession::isCaptureInProgressChanged, &AppSession::isLocalModelReadyChanged})
            m_connections.append(connect(session, signal, this, &MenuBarPanelModel::changed));
    }
    // Arms the tick for the new session's clock, or stops it when there is no session.
    scheduleMinuteTick();
    emit sessionChanged();
    emit changed();
}

void MenuBarPanelModel::setFocus(MenuBarPanelFocus* focus)
{
    if (m_focus == focus)
        return;
    m_focus = focus;
    emit focusChanged();
}

// Arms the tick for the next full minute. Starting a running timer restarts it, so calling this
// repeatedly leaves one pending tick.
void MenuBarPanelModel::scheduleMinuteTick()
{
    if (!m_session) {
        m_minuteTick.stop();
        return;
    }
    const QTime time = m_session->clock().now().time();
    // At 12:34:56.250 this is 56250, so the timer waits 3750 ms. At a full minute it is 0 and the
    // wait is the whole 60000 ms; an invalid time is treated the same way.
    const int intoMinute = time.isValid() ? time.second() * 1000 + time.msec() : 0;
    m_minuteTick.start(60000 - intoMinute);
}

// Looks the text up through the session, and falls back to the source text itself when there is
// none. Callers wrap their literals in QT_TRANSLATE_NOOP, which yields the literal unchanged but
// lets the translation tools collect it.
QString MenuBarPanelModel::localized(const char* text) const
{
    return m_session ? m_session->localizedText(key(text)) : key(text);
}

// ---- Header

Status MenuBarPanelModel::status() const
{
    // Without a session the capsule reads as ready, while tileKind answers disabled, so nothing
    // can be started.
    if (!m_session)
        return Status::ready;
    return MenuBarPanelPresentation::status(m_session->phase(), m_session->microphonePermission(),
                                            m_session->accessibilityPermission());
}

QString MenuBarPanelModel::statusText() const
{
    switch (status()) {
    case Status::listening:
        // This status arises only with a session, so the pointer needs no check here. An elapsed
        // time of 75.9 seconds is shown as 1:15 after the word.
        return localized(QT_TRANSLATE_NOOP("Localizable", "正在听")) + QLatin1Char(' ')
            + elapsedText(m_session->captureElapsed());
    case Status::processing:
        return localized(QT_TRANSLATE_NOOP("Localizable", "处理中"));
    case Status::needsAttention:
        return localized(QT_TRANSLATE_NOOP("Localizable", "需要处理"));
    case Status::needsPermission:
        return localized(QT_TRANSLATE_NOOP("Localizable", "需要权限"));
    case Status::ready:
        break;
    }
    return localized(QT_TRANSLATE_NOOP("Localizable", "就绪"));
}

QVariantList MenuBarPanelModel::qmlMissingPermissions() const
{
    QVariantList rows;
    if (!m_session)
        return rows;
    for (const MissingPermission permission :
         missingPermissions(m_session->microphonePermission(), m_session->accessibilityPermission())) {
        const QString text = permission == MissingPermission::microphone
            ? localized(QT_TRANSLATE_NOOP("Localizable", "麦克风未授权"))
            : localized(QT_TRANSLATE_NOOP("Localizable", "辅助功能未授权"));
        rows.append(QVariantMap{{QStringLiteral("permission"), caseName(permission)}, {QStringLiteral("text"), text}});
    }
    return rows;
}

QString MenuBarPanelModel::openSettingsTitle() const
{
    return localized(QT_TRANSLATE_NOOP("Localizable", "打开设置"));
}

// ---- Tiles

Tile MenuBarPanelModel::tileKind(CaptureMode mode) const
{
    if (!m_session)
        return Tile::disabled;
    // Either missing permission counts, for both tiles alike.
    const bool missing = !m_session->microphonePermission() || !m_session->accessibilityPermission();
    return MenuBarPanelPresentation::tileKind(mode, m_session->phase(), m_session->activeMode(), missing);
}

std::optional<QString> MenuBarPanelModel::hotkeyDisplayName(HotkeyAction action) const
{
    if (!m_session)
        return std::nullopt;
    for (const HotkeyDefinition& definition : m_session->preferences().hotkeys) {
        if (definition.action == action)
            return definition.displayName;
    }
    return std::nullopt;
}

QVariantMap MenuBarPanelModel::tile(CaptureMode mode) const
{
    const Tile kind = tileKind(mode);
    const bool translation = mode == CaptureMode::translation;
    QString title;
    QString hint;
    switch (kind) {
    case Tile::finish:
        title = translation ? localized(QT_TRANSLATE_NOOP("Localizable", "完成翻译"))
                            : localized(QT_TRANSLATE_NOOP("Localizable", "完成听写"));
        break;
    case Tile::cancel:
        title = localized(QT_TRANSLATE_NOOP("Localizable", "取消"));
        hint = QStringLiteral("esc");
        break;
    // A disabled tile keeps the title of its start state, so the label stays put while a capture
    // is being processed.
    case Tile::start:
    case Tile::disabled:
        title = translation ? localized(QT_TRANSLATE_NOOP("Localizable", "翻译"))
                            : localized(QT_TRANSLATE_NOOP("Localizable", "听写"));
        break;
    }
    // Cancel has its fixed hint from above; the other kinds, disabled included, show the shortcut
    // of their own action, or an empty hint when none is stored.
    if (kind != Tile::cancel)
        hint = hotkeyDisplayName(translation ? HotkeyAction::translate : HotkeyAction::dictate).value_or(QString());
    return {{QStringLiteral("kind"), caseName(kind)},
            {QStringLiteral("title"), title},
            {QStringLiteral("hint"), hint}};
}

// Any string other than "translation" is taken as dictation.
void MenuBarPanelModel::performTile(const QString& mode)
{
    performTile(mode == QLatin1String("translation") ? CaptureMode::translation : CaptureMode::dictation);
}

// Works the tile's kind out again from the session's present state instead of taking it from the
// view, so a press acts on what holds now.
void MenuBarPanelModel::performTile(CaptureMode mode)
{
    if (!m_session)
        return;
    QPointer<AppSession> session = m_session;
    switch (tileKind(mode)) {
    case Tile::start:
        if (m_focus) {
            // The action may run after a wait, when the session could already be gone. It
            // therefore captures a weak pointer and the mode by value, and does not touch the
            // model.
            m_focus->performInTargetApplication([session, mode] {
                if (session)
                    session->toggleCapture(mode);
            });
        } else {
            session->toggleCapture(mode);
        }
        return;
    case Tile::finish:
        // Finishing and cancelling act on a capture already under way, so the panel is closed but
        // no target is brought forward first.
        if (m_focus)
            m_focus->closePanelWindow();
        session->toggleCapture(mode);
        return;
    case Tile::cancel:
        if (m_focus)
            m_focus->closePanelWindow();
        session->cancelCapture(true);
        return;
    case Tile::disabled:
        return;
    }
}

// ---- Latest result

std::optional<HistoryEntry> MenuBarPanelModel::latestResultEntry() const
{
    if (!m_session)
        return std::nullopt;
    for (const HistoryEntry& entry : m_session->recentHistoryEntries()) {
        // Entries without a final text are passed over, so the panel keeps showing the last result
        // that has one. The entry is returned as a copy and stays valid when the session's list
        // changes.
        if (!entry.finalText.isEmpty())
            return entry;
    }
    return std::nullopt;
}

QString MenuBarPanelModel::latestResultText() const
{
    const auto entry = latestResultEntry();
    return entry ? entry->finalText : QString();
}

QString MenuBarPanelModel::latestResultApplicationName() const
{
    const auto entry = latestResultEntry();
    return entry ? entry->applicationName : QString();
}

QString MenuBarPanelModel::latestResultBundleIdentifier() const
{
    const auto entry = latestResultEntry();
    return entry ? entry->bundleIdentifier.value_or(QString()) : QString();
}

QString MenuBarPanelModel::latestResultOrigin() const
{
    const auto entry = latestResultEntry();
    if (!entry)
        return QString();
    const QDateTime now = m_session->clock().now();
    // An entry stamped later than the clock's present time, for example after the clock was set
    // back, is treated as created now, so the age is never negative.
    return entry->applicationName + QStringLiteral(" · ")
        + relativeTimeText(std::min(entry->createdAt, now), now, m_session->appLocale());
}

QString MenuBarPanelModel::copyTitle() const
{
    const auto entry = latestResultEntry();
    // The marker belongs to one entry: when a newer result arrives, the ids differ and the title
    // returns to the plain word at once. An empty marker equals no id.
    if (entry && m_copiedEntryID == entry->id)
        return localized(QT_TRANSLATE_NOOP("Localizable", "已复制"));
    return localized(QT_TRANSLATE_NOOP("Localizable", "复制"));
}

QString MenuBarPanelModel::pasteTitle() const
{
    const QString word = localized(QT_TRANSLATE_NOOP("Localizable", "粘贴"));
    if (const auto shortcut = hotkeyDisplayName(HotkeyAction::pasteLastResult))
        return word + QLatin1Char(' ') + *shortcut;
    return word;
}

void MenuBarPanelModel::copyLatestResult()
{
    const auto entry = latestResultEntry();
    if (!entry)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(entry->finalText);
    // Set before `changed` is emitted, because the title is read again in response to that signal.
    m_copiedEntryID = entry->id;
    emit changed();
    clearCopiedMarker(this, entry->id);
}

// Static, with a weak pointer passed by value, because the model can be destroyed during the
// sleep. It runs up to the sleep within the caller's call, so the first use of `self` needs no
// check.
QCoro::Task<> MenuBarPanelModel::clearCopiedMarker(QPointer<MenuBarPanelModel> self, QUuid entry)
{
    QPointer<AppSession> session = self->m_session;
    if (!session)
        co_return;
    try {
        co_await session->clock().sleep(copiedMarkerDuration, CancellationToken::none());
    } catch (const CancellationError&) {
        // Cleared all the same.
    }
    // A later copy of another entry keeps its own marker. Copy A at 0 ms and B at 1000 ms: A's
    // sleep ends at 1500 ms, finds B and leaves it, and B's own sleep clears it at 2500 ms.
    if (!self || self->m_copiedEntryID != entry)
        co_return;
    self->m_copiedEntryID.reset();
    emit self->changed();
}

void MenuBarPanelModel::pasteLatestResult()
{
    const auto entry = latestResultEntry();
    // Pasting needs the ready status, so it does nothing while a capture is running or being
    // processed, after a failed one, or while a permission is missing.
    if (!entry || !canPaste())
        return;
    QPointer<AppSession> session = m_session;
    // Taken now, so that a result arriving while the target is brought to the front does not
    // change what is pasted.
    const QString text = entry->finalText;
    const auto paste = [session, text] {
        if (session)
            session->pasteText(text);
    };
    if (m_focus)
        m_focus->performInTargetApplication(paste);
    else
        paste();
}

// ---- Usage line

QString MenuBarPanelModel::markupText(const char* text, const QString& argument) const
{
    // The figure goes in before the bold markup is converted, so it lands between the asterisks: a
    // count of 3 gives "今天 **3** 次".
    return localized(text).arg(argument);
}

QString MenuBarPanelModel::usageCountText() const
{
    const qint64 count = m_session ? m_session->usageStatistics().todayCount : 0;
    const QLocale locale = m_session ? m_session->appLocale() : QLocale();
    return boldMarkupStyledText(markupText(QT_TRANSLATE_NOOP("Localizable", "今天 **%1** 次"), locale.toString(count)));
}

QString MenuBarPanelModel::usageWordsText() const
{
    const qint64 words = m_session ? m_session->usageStatistics().today.totalWords : 0;
    const QLocale locale = m_session ? m_session->appLocale() : QLocale();
    return boldMarkupStyledText(markupText(QT_TRANSLATE_NOOP("Localizable", "**%1** 字"), locale.toString(words)));
}

// Empty until a cost is known, in step with hasAICost.
QString MenuBarPanelModel::usageCostText() const
{
    if (!m_aiCostText)
        return QString();
    return boldMarkupStyledText(markupText(QT_TRANSLATE_NOOP("Localizable", "AI **%1**"), *m_aiCostText));
}

// The same figures as the visible usage line, as plain text joined by spaces; the AI part is left
// out when there is no cost.
QString MenuBarPanelModel::usageAccessibleText() const
{
    if (!m_session)
        return QString();
    const QLocale locale = m_session->appLocale();
    QStringList parts{
        boldMarkupPlainText(markupText(QT_TRANSLATE_NOOP("Localizable", "今天 **%1** 次"),
                                       locale.toString(m_session->usageStatistics().todayCount))),
        boldMarkupPlainText(markupText(QT_TRANSLATE_NOOP("Localizable", "**%1** 字"),
                                       locale.toString(m_session->usageStatistics().today.totalWords)))};
    if (m_aiCostText)
        parts.append(boldMarkupPlainText(markupText(QT_TRANSLATE_NOOP("Localizable", "AI **%1**"), *m_aiCostText)));
    return parts.join(QLatin1Char(' '));
}

// Reads the usage records and replaces the cost text. After the wait the code goes through `self`
// and not `this`, since the model may have been destroyed meanwhile.
QCoro::Task<> MenuBarPanelModel::refreshAICost()
{
    QPointer<MenuBarPanelModel> self = this;
    QPointer<AppSession> session = m_session;
    if (!session)
        co_return;
    // Read once, so that the query and the report below cover the same range even if midnight
    // passes during the wait.
    const QDateTime now = session->clock().now();
    const QTimeZone zone = session->clock().timeZone();
    // The shared pointer keeps the repository alive across the wait, even if the session goes
    // away.
    const std::shared_ptr<AIUsageRepository> repository = session->dependencies().aiUsage;
    QList<AIUsageRecord> records;
    std::exception_ptr failure;
    if (repository) {
        try {
            records = co_await repository->records(AIUsageStatistics::rangeStart(1, now, zone));
        } catch (...) {
            // Kept for later, because the session may only be touched once the check below has
            // shown that it still exists.
            failure = std::current_exception();
        }
    }
    // A result for a session that has since been replaced is dropped, so it cannot overwrite the
    // new session's cost.
    if (!self || !session || self->m_session != session)
        co_return;
    if (failure)
        session->setCurrentError(errorMessage(failure, key(QT_TRANSLATE_NOOP("Localizable", "本地数据处理失败"))));
    const AIUsageReport report = AIUsageStatistics::report(
        records, AIModelPriceTable(session->preferences().modelPrices), 1, now, zone);
    std::optional<QString> cost;
    // With no costs in the report the text is absent instead of a zero amount.
    if (!report.totals.costs.isEmpty())
        cost = UsageFormat{session->appLocale()}.cost(report.totals.costs);
    // An unchanged cost emits nothing, which spares the bindings a needless read on each show.
    if (self->m_aiCostText == cost)
        co_return;
    self->m_aiCostText = cost;
    emit self->changed();
}

void MenuBarPanelModel::refreshOnShow()
{
    if (m_focus)
        m_focus->rememberFrontmostApplication();
    // The returned task is not awaited; the coroutine carries on by itself after this call
    // returns.
    runRefreshOnShow(this);
}

QCoro::Task<> MenuBarPanelModel::runRefreshOnShow(QPointer<MenuBarPanelModel> self)
{
    QPointer<AppSession> session = self->m_session;
    if (!session)
        co_return;
    // The cost is read after the devices, one after the other. The model may be gone by then,
    // hence the check before going on.
    co_await session->refreshAudioInputDevices();
    if (self)
        co_await self->refreshAICost();
}

// ---- Pickers

bool MenuBarPanelModel::pickersEnabled() const
{
    return m_session && !m_session->isCaptureInProgress();
}

QVariantList MenuBarPanelModel::microphoneChoices() const
{
    // Row 0 is the system default, with a null uid, and device i sits at row i + 1.
    // microphoneIndex and selectMicrophone rely on this offset.
    QVariantList choices{QVariantMap{{QStringLiteral("label"), localized(QT_TRANSLATE_NOOP("Localizable", "跟随系统默认"))},
                                     {QStringLiteral("uid"), QVariant()}}};
    if (!m_session)
        return choices;
    for (const AudioInputDevice& device : m_session->audioInputDevices())
        choices.append(QVariantMap{{QStringLiteral("label"), device.name()}, {QStringLiteral("uid"), device.uid()}});
    return choices;
}

int MenuBarPanelModel::microphoneIndex() const
{
    if (!m_session || !m_session->preferences().microphoneDeviceUID)
        return 0;
    const QList<AudioInputDevice>& devices = m_session->audioInputDevices();
    for (qsizetype i = 0; i < devices.size(); ++i) {
        // If the stored uid belongs to the second device, i is 1 and the row is 2. A stored device
        // that is not in the list falls through to row 0.
        if (devices.at(i).uid() == *m_session->preferences().microphoneDeviceUID)
            return int(i) + 1;
    }
    return 0;
}

void MenuBarPanelModel::selectMicrophone(int index)
{
    // Checked here as well as in the view, since a choice can arrive after a capture has begun.
    if (!m_session || !pickersEnabled())
        return;
    const QList<AudioInputDevice>& devices = m_session->audioInputDevices();
    // With two devices, row 2 picks devices.at(1), while 0, a negative row or 3 selects the system
    // default.
    if (index <= 0 || index > devices.size())
        m_session->selectMicrophone(std::nullopt);
    else
        m_session->selectMicrophone(devices.at(index - 1).uid());
}

QVariantList MenuBarPanelModel::modeChoices() const
{
    const auto choice = [](const QString& label, const char* value, bool enabled) {
        return QVariantMap{{QStringLiteral("label"), label},
                           {QStringLiteral("value"), QString::fromLatin1(value)},
                           {QStringLiteral("enabled"), enabled}};
    };
    if (!m_session)
        return {};
    const RemoteProviderConfiguration& provider = m_session->preferences().remoteProvider;
    // The order of these rows must match the indexes modeIndex returns: raw 0, remote 1, local 2.
    // The remote and local rows stay listed when not ready, but are marked as not enabled.
    return {choice(localized(QT_TRANSLATE_NOOP("Localizable", "纯本机听写")), "raw", true),
            choice(displayName(provider.provider), "remote", provider.isReadyForUse()),
            choice(localized(QT_TRANSLATE_NOOP("Localizable", "本地 AI")), "local", m_session->isLocalModelReady())};
}

int MenuBarPanelModel::modeIndex() const
{
    if (!m_session)
        return 0;
    switch (m_session->preferences().intelligenceMode()) {
    case IntelligenceMode::raw: return 0;
    case IntelligenceMode::remote: return 1;
    case IntelligenceMode::local: break;
    }
    return 2;
}

void MenuBarPanelModel::selectMode(const QString& mode)
{
    if (m_session && pickersEnabled())
        m_session->setIntelligenceMode(mode);
}

// An unknown raw value gives the dictation glyph, so the view still has something to draw.
int MenuBarPanelModel::glyph(const QString& rawValue)
{
    return SovriGlyph::fromRawValue(rawValue).value_or(SovriGlyph::dictate);
}

}  // namespace sovri
