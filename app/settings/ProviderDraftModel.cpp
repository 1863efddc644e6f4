/*
 * Keeps an editable copy of the remote provider's settings and runs the connection test, the save
 * and the key clearing against the session as coroutines. Edits go into m_draft and drop earlier
 * notices. The three operations exclude one another through m_isTestingConnection and
 * m_isPersistingConfiguration, which are raised before a coroutine starts and lowered once its
 * answer arrives. The coroutines work through QPointers, because the model may be gone after a
 * co_await. apiKeyFieldReset tells the view about key changes that did not come from editAPIKey().
 */
#include "app/settings/ProviderDraftModel.h"

#include "app/localization/SourceText.h"
#include "app/session/AppSession.h"

#include <QVariantMap>

namespace sovri {

ProviderDraftModel::ProviderDraftModel(QObject* parent) : QObject(parent) {}

ProviderDraftModel::~ProviderDraftModel()
{
    // Asks a running test to stop; if its coroutine still resumes, it finds self null and returns.
    m_testToken.cancel();
}

void ProviderDraftModel::setSession(AppSession* session)
{
    if (session == m_session)
        return;
    m_session = session;
    // Unsaved edits made under the former session are dropped along with both notices; a null
    // session gives an empty draft.
    m_draft = session ? IntelligenceProviderDraft(session->preferences().remoteProvider) : IntelligenceProviderDraft();
    m_outcome.reset();
    m_inlineMessage.reset();
    emit sessionChanged();
    emit changed();
    emit apiKeyFieldReset();
}

QObject* ProviderDraftModel::sessionObject() const
{
    return m_session;
}

void ProviderDraftModel::setSessionObject(QObject* session)
{
    setSession(qobject_cast<AppSession*>(session));
}

void ProviderDraftModel::setDraft(IntelligenceProviderDraft draft)
{
    if (draft == m_draft)
        return;
    // Compared before the move below overwrites the old draft.
    const bool keyChanged = draft.apiKey != m_draft.apiKey;
    m_draft = std::move(draft);
    emit changed();
    if (keyChanged)
        emit apiKeyFieldReset();
}

void ProviderDraftModel::setOutcome(std::optional<RemoteConnectionTestOutcome> outcome)
{
    if (outcome == m_outcome)
        return;
    m_outcome = std::move(outcome);
    emit changed();
}

void ProviderDraftModel::setNotice(std::optional<QString> key)
{
    if (key == m_inlineMessage)
        return;
    m_inlineMessage = std::move(key);
    emit changed();
}

QString ProviderDraftModel::provider() const
{
    return json::caseName(m_draft.provider);
}

QVariant ProviderDraftModel::validationMessage() const
{
    return qmlOptionalText(m_draft.validationMessage());
}

QVariant ProviderDraftModel::connectionOutcome() const
{
    if (!m_outcome)
        return qmlNull();
    return QVariantMap{
        {QStringLiteral("succeeded"), m_outcome->succeeded},
        {QStringLiteral("message"), m_outcome->message},
        {QStringLiteral("latencyMilliseconds"),
         m_outcome->latencyMilliseconds ? QVariant(*m_outcome->latencyMilliseconds) : qmlNull()},
    };
}

QVariant ProviderDraftModel::inlineMessage() const
{
    return qmlOptionalText(m_inlineMessage);
}

bool ProviderDraftModel::hasUnsavedChanges() const
{
    // Without a session there is nothing saved to match, so the draft counts as unsaved.
    return !m_session || m_draft.configuration() != m_session->preferences().remoteProvider;
}

void ProviderDraftModel::resetToSaved()
{
    if (m_session)
        setDraft(IntelligenceProviderDraft(m_session->preferences().remoteProvider));
}

void ProviderDraftModel::clearNotices()
{
    if (!m_outcome && !m_inlineMessage)
        return;
    m_outcome.reset();
    m_inlineMessage.reset();
    emit changed();
}

void ProviderDraftModel::editModelIdentifier(const QString& text)
{
    // The draft is changed before clearNotices(), which may itself emit changed(); a view that
    // reads the text at that signal already gets the new one.
    m_draft.modelIdentifier = text;
    clearNotices();
    emit changed();
}

void ProviderDraftModel::editAPIKey(const QString& text)
{
    // No apiKeyFieldReset here: the text came from the field itself, and a reset would interfere
    // with typing.
    m_draft.apiKey = text;
    clearNotices();
    emit changed();
}

void ProviderDraftModel::editBaseURL(const QString& text)
{
    const bool cleared = m_draft.updateBaseURL(text);
    clearNotices();
    // Set after clearNotices(), which would otherwise wipe this message at once.
    if (cleared)
        m_inlineMessage = key(QT_TRANSLATE_NOOP("Localizable", "API 地址的站点已改变，请重新填写 API Key。"));
    emit changed();
    if (cleared)
        emit apiKeyFieldReset();
}

void ProviderDraftModel::pickProvider(const QString& kind)
{
    const std::optional<RemoteProviderKind> value = json::caseNamed<RemoteProviderKind>(kind);
    if (!value || *value == m_draft.provider)
        return;
    // Read before the draft is replaced, since the new provider's draft may hold a different key
    // or none.
    const bool hadKey = hasAPIKey();
    m_draft = m_draft.withProvider(*value);
    clearNotices();
    emit changed();
    if (hadKey)
        emit apiKeyFieldReset();
}

void ProviderDraftModel::editSharing(const QString& field, bool on)
{
    RemoteContextSharing& sharing = m_draft.contextSharing;
    // The names must match what the view passes; an unknown one gives null and changes nothing.
    bool* target = field == u"application"    ? &sharing.application
                   : field == u"windowTitle"  ? &sharing.windowTitle
                   : field == u"nearbyText"   ? &sharing.nearbyText
                   : field == u"selectedText" ? &sharing.selectedText
                   : field == u"dictionary"   ? &sharing.dictionary
                   : field == u"tone"         ? &sharing.tone
                                              : nullptr;
    if (!target)
        return;
    *target = on;
    clearNotices();
    emit changed();
}

void ProviderDraftModel::runConnectionTest()
{
    // A test also waits for a running capture to end, a condition save() does not have.
    if (!m_session || !isValid() || m_isTestingConnection || m_isPersistingConfiguration
        || m_session->isCaptureInProgress())
        return;
    clearNotices();
    m_isTestingConnection = true;
    // Each run gets a token of its own, and below a generation number by which a late answer is
    // recognised.
    m_testToken = CancellationToken();
    emit changed();
    runTest(this, m_session, m_draft.configuration(), ++m_testGeneration, m_testToken);
}

// Everything is taken by value, because parameters live in the coroutine's frame across the
// co_await, while a reference could dangle.
QCoro::Task<> ProviderDraftModel::runTest(QPointer<ProviderDraftModel> self, QPointer<AppSession> session,
                                          RemoteProviderConfiguration configuration, quint64 generation,
                                          CancellationToken token)
{
    if (!session)
        co_return;
    const RemoteConnectionTestOutcome outcome = co_await session->testRemoteConnection(configuration, token);
    // An answer from an older run must leave the flag alone, since it now belongs to the newer
    // run.
    if (!self || self->m_testGeneration != generation)
        co_return;
    // Lowered even when the outcome is dropped below; otherwise testing and saving would stay
    // blocked.
    self->m_isTestingConnection = false;
    // The form changed meanwhile: the answer is about something no longer shown.
    if (self->m_draft.configuration() == configuration)
        self->m_outcome = outcome;
    emit self->changed();
}

void ProviderDraftModel::save()
{
    if (!m_session || !isValid() || m_isTestingConnection || m_isPersistingConfiguration)
        return;
    // Raised before the call, because a QCoro task starts at once and may finish without
    // suspending. Raised afterwards, the flag could stay set for good.
    m_isPersistingConfiguration = true;
    emit changed();
    runSave(this, m_session, m_draft.configuration());
}

QCoro::Task<> ProviderDraftModel::runSave(QPointer<ProviderDraftModel> self, QPointer<AppSession> session,
                                          RemoteProviderConfiguration configuration)
{
    if (!session)
        co_return;
    const bool saved = co_await session->saveRemoteProvider(configuration);
    if (!self)
        co_return;
    self->m_isPersistingConfiguration = false;
    if (saved) {
        self->m_outcome = RemoteConnectionTestOutcome::success(key(QT_TRANSLATE_NOOP("Localizable", "配置已保存，API 模型已启用。")));
        self->m_inlineMessage.reset();
        // The draft is what was stored: the configuration, trimmed.
        self->m_draft = IntelligenceProviderDraft(configuration);
        emit self->changed();
        emit self->apiKeyFieldReset();
        co_return;
    }
    // The draft is left as it is, so the user can try again without retyping.
    self->m_inlineMessage = key(QT_TRANSLATE_NOOP("Localizable", "配置尚未保存，请查看上方提示后重试。"));
    emit self->changed();
}

void ProviderDraftModel::clearSavedAPIKey()
{
    // isValid() is not asked for, so a saved key can be cleared while the form is incomplete.
    if (!m_session || m_isTestingConnection || m_isPersistingConfiguration || m_session->isCaptureInProgress())
        return;
    m_isPersistingConfiguration = true;
    emit changed();
    runKeyClearing(this, m_session);
}

QCoro::Task<> ProviderDraftModel::runKeyClearing(QPointer<ProviderDraftModel> self, QPointer<AppSession> session)
{
    if (!session)
        co_return;
    const bool cleared = co_await session->clearRemoteAPIKey();
    if (!self)
        co_return;
    self->m_isPersistingConfiguration = false;
    if (cleared) {
        // Only the key is emptied; other unsaved edits in the form stay.
        self->m_draft.apiKey.clear();
        self->m_outcome.reset();
        self->m_inlineMessage = key(QT_TRANSLATE_NOOP("Localizable", "已清除保存的 API Key，现在直接写入识别结果。"));
        emit self->changed();
        emit self->apiKeyFieldReset();
        co_return;
    }
    self->m_inlineMessage = key(QT_TRANSLATE_NOOP("Localizable", "API Key 尚未清除，请查看上方提示后重试。"));
    emit self->changed();
}

}  // namespace sovri
