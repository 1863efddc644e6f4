// The AI mode, the remote provider with its key, and the connection test. None of them may
// change what a running capture uses.
#include "app/session/AppSession.h"

#include "app/localization/SourceText.h"
#include "core/async/CancellationError.h"

#include <QCoreApplication>

namespace sovri {

namespace {

// All four keys are present in the map. A missing latency or model becomes an invalid QVariant, so
// the view can tell "not known" from a latency of 0 or an empty name.
QVariantMap outcomeMap(const RemoteConnectionTestOutcome& outcome)
{
    QVariantMap map;
    map.insert(QStringLiteral("succeeded"), outcome.succeeded);
    map.insert(QStringLiteral("message"), outcome.message);
    map.insert(QStringLiteral("latencyMilliseconds"),
               outcome.latencyMilliseconds ? QVariant(*outcome.latencyMilliseconds) : QVariant());
    map.insert(QStringLiteral("modelIdentifier"),
               outcome.modelIdentifier ? QVariant(*outcome.modelIdentifier) : QVariant());
    return map;
}

}  // namespace

void AppSession::setIntelligenceMode(IntelligenceMode mode)
{
    // Refused before anything is changed, so the running dictation and the stored preference both
    // keep their mode.
    if (isCaptureInProgress()) {
        setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "请在当前听写完成后切换智能处理方式")));
        return;
    }
    modifyPreferences([&](UserPreferences& preferences) { preferences.setIntelligenceMode(mode); });
    savePreferences();
    // A paused download stays paused until the user resumes it.
    if (mode == IntelligenceMode::local && m_preferences.hasApprovedModelDownload
        && m_modelStatus.state != LocalModelState::paused)
        prepareLocalModel();
}

// A name that matches no mode is ignored: the preference stays and no error is shown.
void AppSession::setIntelligenceMode(const QString& mode)
{
    if (const std::optional<IntelligenceMode> value = json::caseNamed<IntelligenceMode>(mode))
        setIntelligenceMode(*value);
}

void AppSession::saveConfirmingKey()
{
    // A key the secret store refused is tried again even when nothing else changed.
    if (m_preferenceKeyStored)
        savePreferences();
    else
        savePreferencesWritingAgain();
}

// Answers true only when this configuration has been written, is still the live one and its key is
// stored. A false answer does not undo the change made to the live preferences.
QCoro::Task<bool> AppSession::saveRemoteProvider(RemoteProviderConfiguration configuration)
{
    if (isCaptureInProgress()) {
        setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "请在当前听写完成后保存 API 模型配置")));
        co_return false;
    }
    const QPointer<AppSession> self(this);
    // The trimmed copy is what gets stored and what is compared after the wait. Comparing the
    // configuration as typed could answer false for a value that was saved correctly.
    const RemoteProviderConfiguration trimmed = trimmedRemoteProviderConfiguration(std::move(configuration));
    // The provider and the mode change in one modification, so that no save can pick up one
    // without the other.
    modifyPreferences([&](UserPreferences& preferences) {
        preferences.remoteProvider = trimmed;
        preferences.setIntelligenceMode(IntelligenceMode::remote);
    });
    saveConfirmingKey();
    co_await waitForPreferenceSaves();
    if (!self)
        co_return false;
    // Another change may have replaced the value meanwhile: both the written and the live value
    // must still be this one.
    const UserPreferences& confirmed = m_preferenceSaveQueue.confirmed();
    // The last condition covers a configuration that was written while the secret store refused
    // its key: that still answers false.
    co_return confirmed.remoteProvider == trimmed && confirmed.intelligenceMode() == IntelligenceMode::remote
        && m_preferences.remoteProvider == trimmed && m_preferences.intelligenceMode() == IntelligenceMode::remote
        && m_preferenceKeyStored;
}

QCoro::Task<bool> AppSession::clearRemoteAPIKey()
{
    if (isCaptureInProgress()) {
        setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "请在当前听写完成后清除 API Key")));
        co_return false;
    }
    const QPointer<AppSession> self(this);
    modifyPreferences([](UserPreferences& preferences) {
        // Just the key is cleared. The address and the model stay, so the user can enter a new key
        // without filling them in again.
        preferences.remoteProvider.apiKey.clear();
        // A remote route without a key cannot serve a dictation.
        if (preferences.intelligenceMode() == IntelligenceMode::remote)
            preferences.setIntelligenceMode(IntelligenceMode::raw);
    });
    saveConfirmingKey();
    co_await waitForPreferenceSaves();
    if (!self)
        co_return false;
    // A key entered again, or the remote mode chosen again, during the wait makes the answer
    // false, even though the clearing itself was written.
    co_return m_preferenceSaveQueue.confirmed().remoteProvider.apiKey.isEmpty()
        && m_preferences.remoteProvider.apiKey.isEmpty() && m_preferences.intelligenceMode() != IntelligenceMode::remote
        && m_preferenceKeyStored;
}

// Tests the configuration it is given without storing it or changing the preferences. Failures of
// the call come back as outcomes and are not thrown. The session is not used after the wait, so no
// weak pointer is needed here.
QCoro::Task<RemoteConnectionTestOutcome> AppSession::testRemoteConnection(RemoteProviderConfiguration configuration,
                                                                          CancellationToken token)
{
    if (isCaptureInProgress())
        co_return RemoteConnectionTestOutcome::failure(
            key(QT_TRANSLATE_NOOP("Localizable", "请在当前听写完成后测试 API 连接")));
    const std::shared_ptr<IntelligenceProcessing> intelligence = m_dependencies.intelligence;
    std::exception_ptr failure;
    try {
        RemoteConnectionTestOutcome outcome =
            co_await intelligence->testRemoteConnection(trimmedRemoteProviderConfiguration(std::move(configuration)), token);
        co_return outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled test gets its own message, so that it does not read as a fault of the provider.
    if (CancellationError::isHeldBy(failure))
        co_return RemoteConnectionTestOutcome::failure(key(QT_TRANSLATE_NOOP("Localizable", "连接测试已取消")));
    co_return RemoteConnectionTestOutcome::failure(
        errorMessage(failure, QCoreApplication::translate("Localizable", "远程模型暂不可用")));
}

// ---- QML faces: each answers with the request's number and reports the result by signal

RemoteProviderConfiguration AppSession::remoteProviderFromView(const QVariantMap& map) const
{
    // The key stays in C++: a map without one keeps the key the preferences hold.
    RemoteProviderConfiguration configuration = m_preferences.remoteProvider;
    if (map.contains(QStringLiteral("provider"))) {
        // A provider name that is not known leaves the kind the preferences hold.
        if (const auto kind = json::caseNamed<RemoteProviderKind>(map.value(QStringLiteral("provider")).toString()))
            configuration.provider = *kind;
    }
    if (map.contains(QStringLiteral("baseURL")))
        configuration.baseURL = map.value(QStringLiteral("baseURL")).toString();
    if (map.contains(QStringLiteral("modelIdentifier")))
        configuration.modelIdentifier = map.value(QStringLiteral("modelIdentifier")).toString();
    // Presence decides, not content. A map with an empty "apiKey" gives a configuration without a
    // key, while a map that leaves it out keeps the stored one. The address and the model above
    // follow the same rule.
    if (map.contains(QStringLiteral("apiKey")))
        configuration.apiKey = map.value(QStringLiteral("apiKey")).toString();
    return configuration;
}

// One counter numbers the saves, the key clearings and the tests alike, so two requests of one
// session do not share a number, whatever their kind.
qint64 AppSession::nextViewRequestID()
{
    return ++m_viewRequestCounter;
}

qint64 AppSession::saveRemoteProviderFromView(const QVariantMap& configuration)
{
    const qint64 id = nextViewRequestID();
    // The lambda captures nothing and takes everything as parameters. Parameters are copied into
    // the coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement. The view calls below are built the same way.
    [](QPointer<AppSession> self, RemoteProviderConfiguration value, qint64 id) -> QCoro::Task<> {
        const bool ok = co_await self->saveRemoteProvider(std::move(value));
        if (self)
            emit self->remoteProviderSaveFinished(id, ok);
    }(this, remoteProviderFromView(configuration), id);
    return id;
}

qint64 AppSession::clearRemoteAPIKeyFromView()
{
    const qint64 id = nextViewRequestID();
    [](QPointer<AppSession> self, qint64 id) -> QCoro::Task<> {
        const bool ok = co_await self->clearRemoteAPIKey();
        if (self)
            emit self->remoteAPIKeyClearFinished(id, ok);
    }(this, id);
    return id;
}

qint64 AppSession::testRemoteConnectionFromView(const QVariantMap& configuration)
{
    const qint64 id = nextViewRequestID();
    CancellationToken token;
    // Stored before the coroutine starts, because a test refused during a capture finishes at
    // once. Inserting afterwards would leave behind an entry that nothing removes. Cancelling
    // relies on the two copies of the token sharing their state.
    m_connectionTests.insert(id, token);
    [](QPointer<AppSession> self, RemoteProviderConfiguration value, qint64 id,
       CancellationToken token) -> QCoro::Task<> {
        const RemoteConnectionTestOutcome outcome = co_await self->testRemoteConnection(std::move(value), token);
        if (!self)
            co_return;
        // Removed before the signal, so a handler that cancels this number finds nothing left to
        // cancel.
        self->m_connectionTests.remove(id);
        emit self->connectionTestFinished(id, outcomeMap(outcome));
    }(this, remoteProviderFromView(configuration), id, token);
    return id;
}

// Asks the test to stop and leaves its entry in the map. The coroutine removes it when the test
// returns and still reports an outcome. A number that is unknown or already finished is ignored.
void AppSession::cancelConnectionTest(qint64 id)
{
    if (const auto found = m_connectionTests.constFind(id); found != m_connectionTests.cend())
        found->cancel();
}

}  // namespace sovri
