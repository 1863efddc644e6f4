// The visual fixture mode's last start-up step: the overrides and the screen it stages.
#include "app/session/AppSession.h"

#include "app/dependencies/FixtureEnvironment.h"
#include "app/session/SystemPresentation.h"
#include "core/model/SovriError.h"

#include <QCoreApplication>

#include <functional>

namespace sovri {

namespace {

// The single-precision value nearest to 0.72.
constexpr float stagedAudioLevel = 0.72f;

using Stage = std::function<void(AppSession&)>;

// Installs the sample capture and nothing else; phase, level and transcript are left to each
// stage.
void sampleCapture(AppSession& session, CaptureMode mode, IntelligenceMode intelligenceMode)
{
    session.setActiveSession(session.makeFixtureCaptureSession(mode, intelligenceMode));
}

// A capture that listens for `elapsed` seconds at the staged level.
Stage listening(CaptureMode mode, double elapsed)
{
    // Both arguments are captured by value, because the stage is kept in the table and runs long
    // after this function has returned.
    return [mode, elapsed](AppSession& session) {
        sampleCapture(session, mode, IntelligenceMode::raw);
        session.setPhase(CapturePhase::listening);
        session.setAudioLevel(stagedAudioLevel);
        session.setCaptureElapsed(elapsed);
    };
}

Stage settings(SettingsTab tab)
{
    // Picks the tab only; the window's destination is a separate override.
    return [tab](AppSession& session) { session.setSettingsTab(tab); };
}

Stage processing(CaptureMode mode, IntelligenceMode intelligenceMode)
{
    return [mode, intelligenceMode](AppSession& session) {
        // Translation also switches the active mode, before its capture is installed; for
        // dictation the current mode is left alone.
        if (mode == CaptureMode::translation)
            session.setActiveMode(mode);
        sampleCapture(session, mode, intelligenceMode);
        session.setPhase(CapturePhase::enhancing);
        session.setPartialTranscript(QStringLiteral("合成转写"));
        // Marks the transcript as final text, in contrast to the dictating stage, which shows it
        // as still changing.
        session.setPartialTranscriptIsStable(true);
    };
}

const QHash<QString, Stage>& stages()
{
    using enum CaptureMode;
    // Built on the first call and kept. Entries made by a helper have their values fixed at that
    // point, while the bodies of the others run when staged, against the session they are given.
    static const QHash<QString, Stage> table{
        {QStringLiteral("settings-general"), settings(SettingsTab::general)},
        {QStringLiteral("settings-shortcuts"), settings(SettingsTab::shortcuts)},
        {QStringLiteral("settings-intelligence"), settings(SettingsTab::intelligence)},
        {QStringLiteral("settings-usage"), settings(SettingsTab::usage)},
        {QStringLiteral("settings-privacy"), settings(SettingsTab::privacy)},
        {QStringLiteral("settings-about"), settings(SettingsTab::about)},
        {QStringLiteral("hud-waiting"),
         [](AppSession& session) {
             // Waiting is expressed by the starting flag alone; no phase is set here.
             sampleCapture(session, dictation, IntelligenceMode::raw);
             session.setStartingCapture(true);
         }},
        {QStringLiteral("hud-preparing-speech"),
         [](AppSession& session) {
             sampleCapture(session, dictation, IntelligenceMode::raw);
             session.setStartingCapture(true);
             // The one difference from the plain waiting stage.
             session.setWaitingForSpeechResources(true);
         }},
        {QStringLiteral("hud-recording"), listening(dictation, 3.0)},
        {QStringLiteral("hud-timer"), listening(dictation, 6.0)},
        {QStringLiteral("hud-hands-free"),
         [](AppSession& session) {
             // Builds the common listening stage and runs it immediately, then adds the flag that
             // sets this screen apart.
             listening(dictation, 3.0)(session);
             session.setHandsFreeCapture(true);
         }},
        {QStringLiteral("hud-silent"),
         [](AppSession& session) {
             // Spelled out instead of using the listening helper, because that would set an audio
             // level and this screen shows a silent microphone.
             sampleCapture(session, dictation, IntelligenceMode::raw);
             session.setPhase(CapturePhase::listening);
             session.setSilenceWarningVisible(true);
             session.setSilenceWarningDeviceName(QStringLiteral("Built-in Audio Analog Stereo"));
             session.setCaptureElapsed(6.0);
         }},
        {QStringLiteral("hud-dictating"),
         [](AppSession& session) {
             listening(dictation, 3.0)(session);
             session.setPartialTranscript(QStringLiteral("明天下午三点把新版发布清单发给设计和工程团队"));
             // Shown as provisional, as during live recognition.
             session.setPartialTranscriptIsStable(false);
         }},
        {QStringLiteral("hud-translating"),
         [](AppSession& session) {
             // Set before the capture is staged, in the same order as the processing stage for
             // translation.
             session.setActiveMode(translation);
             listening(translation, 3.0)(session);
         }},
        {QStringLiteral("hud-processing"), processing(dictation, IntelligenceMode::remote)},
        {QStringLiteral("hud-processing-translation"), processing(translation, IntelligenceMode::raw)},
        {QStringLiteral("hud-delivered-fallback"),
         [](AppSession& session) {
             // No phase is set: the feedback is what this screen shows.
             sampleCapture(session, dictation, IntelligenceMode::raw);
             session.setHudDeliveryFeedback(HUDDeliveryFeedback::deliveredRawFallback);
         }},
        {QStringLiteral("hud-error"),
         [](AppSession& session) {
             // No sample capture is installed, so the failure is staged without an active session.
             session.setPhase(CapturePhase::failed);
             session.setCaptureError(QCoreApplication::translate("Localizable", "没有听到声音"));
             session.setPartialTranscript(QStringLiteral("没有听到声音"));
         }},
        // A failure whose text takes more than one line: no speech model, and its download failed.
        {QStringLiteral("hud-error-long"),
         [](AppSession& session) {
             // The inner text fills %1, so untranslated the reason reads
             // "没有语音模型，下载失败：无法连接模型仓库，请检查网络".
             const QString reason = QCoreApplication::translate("Localizable", "没有语音模型，下载失败：%1")
                                        .arg(QCoreApplication::translate("Localizable", "无法连接模型仓库，请检查网络"));
             // Goes through the real error type, so the staged text has the same wording as an
             // actual failure of this kind.
             const QString message = SovriError::speechUnavailable(reason).errorDescription();
             session.setPhase(CapturePhase::failed);
             session.setCaptureError(message);
             session.setPartialTranscript(message);
         }},
        {QStringLiteral("hud-recovery"),
         [](AppSession& session) {
             // Carries its own sample text and a fresh identifier, so no recovery has to exist in
             // the history.
             session.setRecoveryPresentation(RecoveryPresentation{
                 QUuid::createUuid(), QStringLiteral("Telegram"),
                 QStringLiteral("明天下午三点把新版发布清单发给设计和工程团队。"),
                 QCoreApplication::translate("Localizable", "内容已复制到剪贴板")});
             session.setPhase(CapturePhase::failed);
         }},
        {QStringLiteral("hud-dictionary-learned"),
         [](AppSession& session) {
             // Only the toast is staged, with random identifiers; nothing is added to the
             // dictionary.
             session.setDictionaryLearningToast(DictionaryLearningToast{QUuid::createUuid(), {QUuid::createUuid()},
                                                                        QStringLiteral("沐禾"), QStringLiteral("Sovri"),
                                                                        QStringLiteral("Telegram"), 1});
         }},
        {QStringLiteral("menubar-panel"), [](AppSession&) {}},
        {QStringLiteral("menubar-panel-listening"), listening(dictation, 12.0)},
        // Kept false: the permission refresh leaves both permissions alone while this is staged.
        {QStringLiteral("menubar-panel-permission"), [](AppSession& session) { session.setMicrophonePermission(false); }},
    };
    return table;
}

}  // namespace

// Applies the overrides first, then the destination, then the named stage, and updates the HUD
// last, when everything it shows is in place. The steps before the stage also take effect when no
// presentation is named.
void AppSession::applyVisualFixturePresentation()
{
    const Environment& environment = m_environment;
    // Outside the fixture mode nothing is changed.
    if (!FixtureEnvironment::isFixtureMode(environment))
        return;
    setVisualFixtureReduceMotion(FixtureEnvironment::isOn(environment, FixtureEnvironment::reduceMotion));
    setVisualFixtureIncreaseContrast(FixtureEnvironment::isOn(environment, FixtureEnvironment::increaseContrast));
    setVisualFixtureReduceTransparency(FixtureEnvironment::isOn(environment, FixtureEnvironment::reduceTransparency));

    // Any other value, or none, keeps the appearance from the preferences.
    const QString appearance = environment.value(FixtureEnvironment::appearance);
    if (appearance == QStringLiteral("light") || appearance == QStringLiteral("dark")) {
        // In memory only: nothing is saved.
        UserPreferences staged = m_preferences;
        staged.appearance = appearance == QStringLiteral("light") ? AppAppearance::light : AppAppearance::dark;
        setPreferences(std::move(staged));
    }
    // Runs with or without an override, and after the staged preferences are set, so that it
    // applies the staged appearance. Without a system presentation the colour scheme is left
    // alone.
    if (m_systemPresentation)
        setColorScheme(m_systemPresentation->applyAppearance(m_preferences.appearance));
    // Taken after the staging, so the record includes the staged appearance.
    m_lastAppliedSystemPreferences = m_preferences;

    // A missing or unknown name leaves the destination unchanged.
    if (const auto destination = json::caseNamed<SidebarDestination>(environment.value(FixtureEnvironment::destination)))
        setDestination(*destination);

    const std::optional<QString> presentation = FixtureEnvironment::value(environment, FixtureEnvironment::presentation);
    if (!presentation)
        return;
    // Recorded before the stage runs, and also when the table has no stage of that name.
    setVisualFixturePresentation(*presentation);
    // The name alone can decide this: "menubar-panel-listening" counts as panel only even when the
    // switch is off.
    setPanelOnlyVisualFixture(FixtureEnvironment::isOn(environment, FixtureEnvironment::panelOnly)
                              || presentation->startsWith(QStringLiteral("menubar-panel")));
    // An unknown name stages nothing and is not treated as an error.
    if (const auto stage = stages().constFind(*presentation); stage != stages().cend())
        (*stage)(*this);
    // The setters come first and this update follows them. "menubar-panel-listening" stages a
    // capture too, but its name lacks the "hud-" prefix, so no HUD update is requested here.
    if (presentation->startsWith(QStringLiteral("hud-")) && !m_isPanelOnlyVisualFixture)
        updateHUD();
}

}  // namespace sovri
