// The start-up sequence, the permission refresh and the system presentation.
#include "app/session/AppSession.h"

#include "app/session/ServiceOutcome.h"
#include "app/session/SystemPresentation.h"
#include "core/model/SovriError.h"
#include "core/storage/migration/ApplicationDataMigrator.h"

#include <QCoreApplication>


namespace sovri {

namespace {

bool isWaylandSession(const AppSession::Environment& environment)
{
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland")
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

}  // namespace

QCoro::Task<> AppSession::start()
{
    // Before the first suspension, so that a second call made meanwhile returns at once too.
    if (m_isStarted)
        co_return;
    setStarted(true);
    const QPointer<AppSession> self(this);

    if (const std::optional<QString> stored = m_dependencies.startupStorageError) {
        const QString reason = QCoreApplication::translate("Localizable", "应用目录准备失败：%1").arg(*stored);
        setCurrentError(SovriError::localData(reason).errorDescription());
        setOnboardingPresented(false);
        setFinishedStartup(true);
        co_return;
    }

    // Defaults stand in for an unreadable file, and nothing here saves them: the file stays as it
    // is until the user changes a setting.
    ServiceOutcome<UserPreferences> loaded =
        co_await callService(m_dependencies.preferences, &PreferencesRepository::load);
    if (!self)
        co_return;
    if (loaded.value) {
        setPreferences(std::move(*loaded.value));
    } else {
        setPreferences(UserPreferences());
        setCurrentError(QCoreApplication::translate("Localizable", "设置文件读取失败，已使用安全默认值。原文件保持不变：%1")
                            .arg(errorDescription(loaded.error)));
    }
    m_preferenceSaveQueue.reset(m_preferences);

    reconcileLoginItemAfterMigration();

    // Two lookups run beside the next steps; each holds its service, not the session.
    QCoro::Task<ServiceOutcome<QList<AudioInputDevice>>> devicesLookup =
        callService(m_dependencies.microphoneTest, &MicrophoneLevelTesting::availableInputDevices);
    QCoro::Task<ServiceOutcome<DeviceCapabilitySnapshot>> deviceLookup =
        callService(m_dependencies.deviceCapabilities, &DeviceCapabilityAssessing::snapshot);

    // The history retention read, when it purged nothing, is the one the usage figures need.
    std::optional<QList<HistoryEntry>> history;
    std::exception_ptr retentionFailure;
    try {
        history = co_await applyHistoryRetention(m_preferences.historyRetention, m_clock->now());
    } catch (...) {
        retentionFailure = std::current_exception();
    }
    if (!self)
        co_return;
    if (retentionFailure)
        setCurrentError(errorMessage(retentionFailure, QCoreApplication::translate("Localizable", "本地数据处理失败")));

    co_await reloadData(std::move(history));
    if (!self)
        co_return;
    co_await refreshSpeechResourceStatus(false);
    if (!self)
        co_return;

    // Neither contract fails; a list that could not be read is an empty one.
    ServiceOutcome<QList<AudioInputDevice>> inputs = co_await devicesLookup;
    if (!self)
        co_return;
    const QList<AudioInputDevice> devices = inputs.value.value_or(QList<AudioInputDevice>());
    setAudioInputDevices(devices);
    const ServiceOutcome<DeviceCapabilitySnapshot> snapshot = co_await deviceLookup;
    if (!self)
        co_return;
    if (snapshot.value)
        setLocalAIReadiness(LocalAIReadiness(*snapshot.value));

    // A saved microphone that is no longer listed falls back to the system default.
    forgetUnlistedMicrophone(devices);

    co_await cleanUpOrphanRecordings();
    if (!self)
        co_return;
    co_await refreshPermissions(false);
    if (!self)
        co_return;
    // On GNOME, Plasma and sway the desktop's own shortcuts reach every window; paste still reaches
    // X11 windows only.
    if (!desktopShortcutMechanism().isEmpty()) {
        readDesktopReservedShortcuts();
        setCurrentError(QCoreApplication::translate(
            "Localizable",
            "这是 Wayland 会话：快捷键在所有应用中有效，粘贴只在 X11 应用中有效；在其他应用中，结果会留在剪贴板上，可手动粘贴。"));
    } else if (isWaylandSession(m_environment))
        setCurrentError(QCoreApplication::translate(
            "Localizable",
            "这是 Wayland 会话：Sovri 通过 XWayland 运行，快捷键和粘贴只在 X11 应用中有效；在其他应用中，结果会留在剪贴板上，可手动粘贴。"));

    applySystemPreferences();
    m_lastAppliedSystemPreferences = m_preferences;
    setOnboardingPresented(!m_preferences.hasCompletedOnboarding);
    updateHUD();
    startDeliveryProbe();
    applyVisualFixturePresentation();
    setFinishedStartup(true);
}

QCoro::Task<> AppSession::refreshPermissions(bool prompt)
{
    // That fixture stages the permission values itself.
    if (m_visualFixturePresentation == u"menubar-panel-permission")
        co_return;
    const QPointer<AppSession> self(this);
    const std::shared_ptr<PermissionChecking> permissions = m_dependencies.permissions;
    bool microphone = false;
    if (prompt)
        microphone = co_await permissions->requestMicrophone();
    else
        microphone = co_await permissions->microphoneAuthorized();
    if (!self)
        co_return;
    setMicrophonePermission(microphone);
    // Asked for by the user: switched on and read back before the answer is shown.
    bool accessibility = false;
    if (prompt) {
        accessibility = co_await permissions->requestAccessibility();
        if (!self)
            co_return;
    } else {
        accessibility = permissions->accessibilityAuthorized(false);
    }
    setAccessibilityPermission(accessibility);

    // Reading and pasting into other applications need accessibility; the shortcut monitor needs
    // only the X server, so it runs without it.
    const bool legacyRunning = m_dependencies.identityMonitor->legacyApplicationIsRunning();
    if (legacyRunning)
        setCurrentError(QCoreApplication::translate(
            "Localizable", "检测到旧版 Sovri 工程身份仍在运行。请退出旧版后继续使用，以避免两个全局快捷键监听器同时生效。"));
    if ((legacyRunning || !m_accessibilityPermission) && isCaptureInProgress())
        cancelCapture(false);
    if (legacyRunning)
        stopHotkeyMonitor();
    else
        startHotkeyMonitor(prompt);

    if (m_microphonePermission)
        prewarmSelectedMicrophone();
    else
        stopMicrophoneTest(true);
}

void AppSession::applySystemPreferences()
{
    if (!m_systemPresentation)
        return;
    setColorScheme(m_systemPresentation->applyAppearance(m_preferences.appearance));
    m_systemPresentation->setShowsInTaskbar(m_preferences.showInDock);
}

void AppSession::reconcileLoginItemAfterMigration()
{
    const std::optional<ApplicationDataMigrationResult>& migration = m_dependencies.dataMigrationResult;
    if (!migration || migration->loginItemStatus != LoginItemIdentityMigrationStatus::pending || !migration->receiptURL)
        return;
    const QString receipt = *migration->receiptURL;
    const ApplicationDataMigrator migrator;
    std::exception_ptr failure;
    LoginItemIdentityMigrationStatus status = LoginItemIdentityMigrationStatus::pending;
    try {
        status = m_dependencies.loginItem->reconcileAfterIdentityMigration(m_preferences.launchAtLogin);
        migrator.recordLoginItemReconciliation(status, receipt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (status == LoginItemIdentityMigrationStatus::requiresUserReview)
            setCurrentError(QCoreApplication::translate(
                "Localizable", "请在系统设置的登录项中确认 Sovri，并移除仍显示的旧工程身份条目。"));
        return;
    }
    try {
        migrator.recordLoginItemReconciliation(LoginItemIdentityMigrationStatus::requiresUserReview, receipt);
    } catch (...) {
        // The message below asks the user to check anyway.
    }
    setCurrentError(QCoreApplication::translate("Localizable", "登录项迁移需要在系统设置中确认：%1")
                        .arg(errorDescription(failure)));
}

QCoro::Task<> AppSession::refreshDayAndPermissions()
{
    if (!m_isStarted || m_dependencies.startupStorageError)
        co_return;
    const QTimeZone zone = m_clock->timeZone();
    const QDateTime today(m_clock->now().toTimeZone(zone).date(), QTime(0, 0), zone);
    if (today != m_usageStatisticsDay)
        refreshUsageStatistics();
    co_await refreshPermissions(false);
}

}  // namespace sovri
