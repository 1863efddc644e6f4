/*
 * Turns the session's state, the provider form's draft and the chosen route into ready-to-show
 * values for one page of the guide, and passes the page's presses back to the session. Values are
 * computed on demand from the session and the draft; what is kept here is the route, the locale
 * and the flag of a running save. Session signals, draft changes and locale changes all end in the
 * single `changed` signal, after which bindings read everything again. A session must be set
 * before an action has an effect; without one the getters fall back to neutral values. Saving the
 * provider is the asynchronous path, and its coroutine checks that the model still exists before
 * touching it.
 */
#include "app/onboarding/OnboardingAISetupModel.h"

#include "app/localization/LocalizedStrings.h"
#include "app/localization/SourceText.h"
#include "app/session/AppSession.h"
#include "app/settings/ByteCountText.h"
#include "app/settings/LocalModelCardText.h"

#include <algorithm>
#include <limits>

namespace sovri {

namespace {

// Downloading or loading: the card's main button pauses.
bool isBusy(LocalModelState state)
{
    // The button's title, kind, enabled state and action all ask this one test, so they agree on
    // when a press means pause.
    return LocalModelCardText::showsPause(state);
}

}  // namespace

// The draft model is created once as a child object, so it lives as long as this model and
// survives a change of session.
OnboardingAISetupModel::OnboardingAISetupModel(QObject* parent)
    : QObject(parent), m_draft(new ProviderDraftModel(this))
{
    // These three relays are why the derived properties can name `changed` as their only notifier:
    // a new session or locale makes them all be read again.
    connect(m_draft, &ProviderDraftModel::changed, this, &OnboardingAISetupModel::changed);
    connect(this, &OnboardingAISetupModel::sessionChanged, this, &OnboardingAISetupModel::changed);
    connect(this, &OnboardingAISetupModel::localeChanged, this, &OnboardingAISetupModel::changed);
}

QObject* OnboardingAISetupModel::sessionObject() const
{
    return m_session;
}

void OnboardingAISetupModel::setSessionObject(QObject* session)
{
    setSession(qobject_cast<AppSession*>(session));
}

// Moves the model to another session, or to none. The route is preselected from the stored
// preferences but not applied here; applyRoute does that when the step is shown.
void OnboardingAISetupModel::setSession(AppSession* session)
{
    if (session == m_session)
        return;
    // Drops every connection from the old session to this model, so that it no longer triggers
    // `changed`. A session already destroyed has cleared the QPointer and needs no disconnect.
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    m_draft->setSession(session);
    if (m_session) {
        // The list needs signals of one and the same type; one with other parameters must be
        // connected separately.
        for (const auto signal : {&AppSession::modelStatusChanged, &AppSession::preferencesChanged,
                                  &AppSession::localAIReadinessChanged, &AppSession::isCaptureInProgressChanged})
            connect(m_session, signal, this, &OnboardingAISetupModel::changed);
        const UserPreferences& preferences = m_session->preferences();
        switch (preferences.intelligenceMode()) {
        case IntelligenceMode::raw: m_route = Route::apple; break;
        case IntelligenceMode::remote: m_route = Route::remote; break;
        // A stored local mode without an approved download preselects "apple", in line with
        // applyRoute, which would not switch to local either.
        case IntelligenceMode::local:
            m_route = preferences.hasApprovedModelDownload ? Route::local : Route::apple;
            break;
        }
    }
    emit sessionChanged();
}

void OnboardingAISetupModel::setLocale(const QString& locale)
{
    if (locale == m_locale)
        return;
    m_locale = locale;
    emit localeChanged();
}

QString OnboardingAISetupModel::selectedRoute() const
{
    switch (m_route) {
    case Route::apple: return QStringLiteral("apple");
    case Route::remote: return QStringLiteral("remote");
    case Route::local: return QStringLiteral("local");
    }
    return {};
}

// An unknown name is ignored and leaves the route as it is.
void OnboardingAISetupModel::selectRoute(const QString& route)
{
    const std::optional<Route> value = route == u"apple"    ? std::optional(Route::apple)
                                       : route == u"remote" ? std::optional(Route::remote)
                                       : route == u"local"  ? std::optional(Route::local)
                                                            : std::nullopt;
    if (!value)
        return;
    if (*value != m_route) {
        m_route = *value;
        emit changed();
    }
    // Applied even when the route did not change: pressing the remote card again after its
    // provider was saved switches the mode from raw to remote.
    applyRoute();
}

void OnboardingAISetupModel::applyRoute()
{
    if (!m_session)
        return;
    // Raw is the fallback for a route whose conditions are not met. With "local" chosen and no
    // approved download, for example, the card stays selected while the session gets raw.
    IntelligenceMode mode = IntelligenceMode::raw;
    if (m_route == Route::remote) {
        // The saved provider is what a remote dictation uses: a typed, unsaved draft does not
        // switch to it.
        const RemoteProviderConfiguration configuration = m_draft->draft().configuration();
        if (configuration.isReadyForUse() && configuration == m_session->preferences().remoteProvider)
            mode = IntelligenceMode::remote;
    } else if (m_route == Route::local && m_session->preferences().hasApprovedModelDownload) {
        mode = IntelligenceMode::local;
    }
    m_session->setIntelligenceMode(mode);
}

// Stays true while the machine is still being assessed; only the finding that the local model
// cannot run turns the card off.
bool OnboardingAISetupModel::localRouteEnabled() const
{
    // The pointer separates two absent cases, no session (null) and no assessment yet (an empty
    // optional), without copying the readiness.
    const std::optional<LocalAIReadiness>* readiness = m_session ? &m_session->localAIReadiness() : nullptr;
    return !readiness || !*readiness || (*readiness)->recommendation != LocalAIRecommendation::localUnavailable;
}

QString OnboardingAISetupModel::localRouteCaption() const
{
    const QLocale locale(m_locale);
    return localizedString(key(QT_TRANSLATE_NOOP("Localizable", "设备运行 · 约 %1")), locale)
        .arg(ByteCountText::bytes(UserPreferences::defaultLocalModelApproximateBytes, locale));
}

QString OnboardingAISetupModel::readinessKind() const
{
    if (!m_session || !m_session->localAIReadiness())
        return QStringLiteral("checking");
    // QML compares this string, so renaming a case of LocalAIRecommendation changes what the page
    // receives.
    return json::caseName(m_session->localAIReadiness()->recommendation);
}

QString OnboardingAISetupModel::readinessTitle() const
{
    const QLocale locale(m_locale);
    if (!m_session || !m_session->localAIReadiness())
        return localizedString(key(QT_TRANSLATE_NOOP("Localizable", "正在检测这台电脑")), locale);
    switch (m_session->localAIReadiness()->recommendation) {
    case LocalAIRecommendation::localRecommended:
        return localizedString(key(QT_TRANSLATE_NOOP("Localizable", "这台电脑适合本地 AI")), locale);
    case LocalAIRecommendation::remoteRecommended:
        return localizedString(key(QT_TRANSLATE_NOOP("Localizable", "推荐使用 API 模型")), locale);
    case LocalAIRecommendation::localUnavailable:
        return localizedString(key(QT_TRANSLATE_NOOP("Localizable", "这台电脑需要 API 模型")), locale);
    }
    return {};
}

QString OnboardingAISetupModel::deviceSummary() const
{
    if (!m_session || !m_session->localAIReadiness())
        return {};
    const QLocale locale(m_locale);
    const DeviceCapabilitySnapshot& device = m_session->localAIReadiness()->device;
    // Memory is unsigned 64-bit. Capping it at the largest signed value keeps a later conversion
    // to qint64 from turning negative.
    const quint64 memory = std::min<quint64>(device.physicalMemoryBytes, quint64(std::numeric_limits<qint64>::max()));
    // The three values go into one arg call, which fills them in a single pass: a "%2" inside the
    // chip name would stay as text instead of taking the next value.
    return localizedString(key(QT_TRANSLATE_NOOP("Localizable", "%1 · %2 内存 · %3 可用空间")), locale)
        .arg(device.chipName, ByteCountText::memoryBytes(memory, locale),
             ByteCountText::bytes(device.availableStorageBytes, locale));
}

QString OnboardingAISetupModel::readinessDetail() const
{
    if (!m_session || !m_session->localAIReadiness())
        return {};
    const LocalAIReadiness& readiness = *m_session->localAIReadiness();
    const char* text = "";
    switch (readiness.recommendation) {
    case LocalAIRecommendation::localRecommended:
        text = QT_TRANSLATE_NOOP("Localizable", "内存与磁盘空间充足，本地模型可以兼顾隐私和离线使用。");
        break;
    case LocalAIRecommendation::remoteRecommended:
        // The remote recommendation has two reasons. With enough storage the text speaks of
        // memory, otherwise of disk space.
        text = readiness.hasEnoughStorage
            ? QT_TRANSLATE_NOOP("Localizable", "当前内存配置更适合 API 模型，本地模式仍可手动选择。")
            : QT_TRANSLATE_NOOP("Localizable", "可用磁盘空间低于建议值，API 模型可以节省本机空间。");
        break;
    case LocalAIRecommendation::localUnavailable:
        text = QT_TRANSLATE_NOOP("Localizable", "当前硬件缺少本地模型运行条件，请配置 OpenAI-compatible API。");
        break;
    }
    return localizedString(key(text), QLocale(m_locale));
}

// Without a session this is a default-constructed status, so the card's getters need no null check
// of their own.
LocalModelStatus OnboardingAISetupModel::status() const
{
    return m_session ? m_session->modelStatus() : LocalModelStatus();
}

QString OnboardingAISetupModel::modelStatusText() const
{
    const QLocale locale(m_locale);
    const QString message = status().message;
    return message.isEmpty() ? localizedString(key(QT_TRANSLATE_NOOP("Localizable", "等待准备")), locale)
                             : localizedModelStatusMessage(message, locale);
}

// The order of the tests decides. Busy comes first, since a running download or load can be
// paused; ready comes before paused and failed, so an old state does not offer a retry for a model
// that can be used.
QString OnboardingAISetupModel::localModelActionTitle() const
{
    const LocalModelStatus current = status();
    const char* text = QT_TRANSLATE_NOOP("Localizable", "下载并启用");
    if (isBusy(current.state))
        text = QT_TRANSLATE_NOOP("Localizable", "暂停");
    else if (m_session && m_session->isLocalModelReady())
        text = QT_TRANSLATE_NOOP("Localizable", "已就绪");
    else if (current.state == LocalModelState::paused)
        text = QT_TRANSLATE_NOOP("Localizable", "继续下载");
    else if (current.state == LocalModelState::failed)
        text = QT_TRANSLATE_NOOP("Localizable", "重试");
    return localizedString(key(text), QLocale(m_locale));
}

QString OnboardingAISetupModel::localModelActionKind() const
{
    return isBusy(status().state) ? QStringLiteral("secondary") : QStringLiteral("primary");
}

// Off without a session, and off for a model that is ready and not busy, the one case where
// performLocalModelAction would have nothing to do.
bool OnboardingAISetupModel::localModelActionEnabled() const
{
    return m_session && (isBusy(status().state) || !m_session->isLocalModelReady());
}

bool OnboardingAISetupModel::showsStop() const
{
    return LocalModelCardText::showsStop(status().state);
}

bool OnboardingAISetupModel::showsDownloadProgress() const
{
    return LocalModelCardText::showsProgress(status().state);
}

double OnboardingAISetupModel::downloadProgress() const
{
    return LocalModelCardText::progressValue(status().progress);
}

QString OnboardingAISetupModel::downloadProgressText() const
{
    return LocalModelCardText::progressText(status(), QLocale(m_locale));
}

// Follows the same order as localModelActionTitle: busy pauses, ready does nothing, and every
// other state prepares the model. Change both together, or the button will do something other than
// it says.
void OnboardingAISetupModel::performLocalModelAction()
{
    if (!m_session)
        return;
    if (isBusy(m_session->modelStatus().state)) {
        m_session->pauseLocalModelDownload();
        return;
    }
    if (m_session->isLocalModelReady())
        return;
    // Without the approval this asks for it in the main window, which comes to the front.
    m_session->prepareLocalModel();
}

// Unlike saving, a test also waits for a running capture to end. The saving flag keeps a test from
// starting while its values are being stored.
bool OnboardingAISetupModel::canTestConnection() const
{
    return m_session && m_draft->isValid() && !m_draft->isTestingConnection() && !m_draft->isPersistingConfiguration()
        && !m_isSavingProvider && !m_session->isCaptureInProgress();
}

// The outcome must be present and successful, so a form that was never tested, or whose last test
// failed, cannot be saved.
bool OnboardingAISetupModel::canSaveProvider() const
{
    const std::optional<RemoteConnectionTestOutcome>& outcome = m_draft->outcome();
    return m_session && m_draft->isValid() && outcome && outcome->succeeded && !m_draft->isTestingConnection()
        && !m_draft->isPersistingConfiguration() && !m_isSavingProvider;
}

// Validation comes before the test outcome here and in formMessage; the two must keep the same
// order, or a text would appear in the style of another message.
QString OnboardingAISetupModel::formMessageKind() const
{
    if (m_draft->draft().validationMessage())
        return QStringLiteral("validation");
    if (const std::optional<RemoteConnectionTestOutcome>& outcome = m_draft->outcome())
        return outcome->succeeded ? QStringLiteral("success") : QStringLiteral("failure");
    return {};
}

QString OnboardingAISetupModel::formMessage() const
{
    // The draft and the outcome hold Chinese keys, which are looked up only here, so a message
    // already on show follows a change of locale.
    const QLocale locale(m_locale);
    if (const std::optional<QString> validation = m_draft->draft().validationMessage())
        return localizedString(*validation, locale);
    if (const std::optional<RemoteConnectionTestOutcome>& outcome = m_draft->outcome())
        return localizedString(outcome->message, locale);
    return {};
}

void OnboardingAISetupModel::testConnection()
{
    if (canTestConnection())
        m_draft->runConnectionTest();
}

void OnboardingAISetupModel::saveProvider()
{
    if (!canSaveProvider())
        return;
    // Set before the coroutine starts, so canSaveProvider is already false when bindings react to
    // the signal and a second press is refused.
    m_isSavingProvider = true;
    emit changed();
    runSave(this, m_session, m_draft->draft().configuration());
}

// A static coroutine that holds its own copies: the form may be edited, or the model destroyed,
// while the save is awaited. The configuration stays the one passed when the save was started.
QCoro::Task<> OnboardingAISetupModel::runSave(QPointer<OnboardingAISetupModel> self, QPointer<AppSession> session,
                                              RemoteProviderConfiguration configuration)
{
    if (!session)
        co_return;
    const bool saved = co_await session->saveRemoteProvider(configuration);
    // The guide may have closed during the wait. The save has then run its course in the session,
    // and there is no form left to update.
    if (!self)
        co_return;
    self->m_isSavingProvider = false;
    ProviderDraftModel& draft = *self->m_draft;
    if (saved) {
        // The draft is rebuilt from the configuration that was saved, so the form shows the stored
        // values, not edits typed during the wait.
        draft.setDraft(IntelligenceProviderDraft(configuration));
        draft.setOutcome(RemoteConnectionTestOutcome::success(key(QT_TRANSLATE_NOOP("Localizable", "API 模型已启用"))));
        // The key is stored: the field starts empty again.
        emit draft.apiKeyFieldReset();
    } else {
        // A new successful test is needed before the next save.
        draft.setOutcome(RemoteConnectionTestOutcome::failure(key(QT_TRANSLATE_NOOP("Localizable", "配置保存失败，请重试"))));
    }
    emit self->changed();
}

}  // namespace sovri
