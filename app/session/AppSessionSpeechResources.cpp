// The status of the speech resources of the recognition language and their preparation.
#include "app/session/AppSession.h"

#include <QCoreApplication>

namespace sovri {

QCoro::Task<> AppSession::refreshSpeechResourceStatus(bool cancellingPreparation)
{
    const QString language = m_preferences.recognitionLocaleIdentifier;
    if (cancellingPreparation) {
        if (m_speechPreparationTask)
            m_speechPreparationTask->cancel();
        m_speechPreparationTask.reset();
        m_speechPreparationRequestID.reset();
    }
    // A preparation for this language runs and owns the status.
    if (m_speechPreparationTask && m_speechResourceStatus.sourceLanguageIdentifier == language)
        co_return;

    const QPointer<AppSession> self(this);
    const QUuid request = QUuid::createUuid();
    m_languageResourceRefreshRequestID = request;
    const std::shared_ptr<SpeechTranscribing> speech = m_dependencies.speech;
    LanguageResourceStatus status = co_await speech->resourceStatus(language);
    // A newer query or a preparation started meanwhile, or the language changed: the answer is stale.
    if (!self || self->m_languageResourceRefreshRequestID != request
        || self->m_preferences.recognitionLocaleIdentifier != language)
        co_return;
    const LanguageResourceState state = status.state;
    setSpeechResourceStatus(std::move(status));
    if (state == LanguageResourceState::available || state == LanguageResourceState::downloading)
        prepareSpeechResources();
}

namespace {

LanguageResourceStatus failedStatus(const QString& language, QString message)
{
    return {LanguageResourceState::failed, language, std::nullopt, std::move(message)};
}

}  // namespace

void AppSession::prepareSpeechResources()
{
    const QString language = m_preferences.recognitionLocaleIdentifier;
    if (m_speechPreparationTask && m_speechResourceStatus.sourceLanguageIdentifier == language)
        return;
    // The answer of a status query still in flight would overwrite the preparation's status.
    m_languageResourceRefreshRequestID = QUuid::createUuid();
    if (m_speechPreparationTask)
        m_speechPreparationTask->cancel();
    const QUuid request = QUuid::createUuid();
    m_speechPreparationRequestID = request;
    setSpeechResourceStatus({LanguageResourceState::downloading, language, std::nullopt,
                             QCoreApplication::translate("Localizable", "正在准备语音资源")});
    const SessionTask task = SessionTask::make();
    m_speechPreparationTask = task;
    runSpeechPreparation(this, language, request, task);
}

QCoro::Task<> AppSession::runSpeechPreparation(QPointer<AppSession> self, QString language, QUuid request,
                                               SessionTask task)
{
    if (!self)
        co_return;
    const std::shared_ptr<SpeechTranscribing> speech = self->m_dependencies.speech;
    std::optional<LanguageResourceStatus> answer;
    std::exception_ptr failure;
    try {
        answer = co_await speech->prepareResources(language);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancelled, replaced by a newer preparation, or the language changed: nothing to publish.
    // After a language change the finished task stays recorded until the next cancelling refresh.
    if (!self || task.token.isCancelled() || self->m_speechPreparationRequestID != request
        || self->m_preferences.recognitionLocaleIdentifier != language) {
        if (self)
            emit self->speechPreparationFinished();
        co_return;
    }
    if (failure) {
        self->setSpeechResourceStatus(failedStatus(
            language, errorMessage(failure, QCoreApplication::translate("Localizable", "语音识别暂不可用"))));
    } else if (answer->state == LanguageResourceState::ready || answer->state == LanguageResourceState::unsupported) {
        self->setSpeechResourceStatus(std::move(*answer));
    } else {
        self->setSpeechResourceStatus(
            failedStatus(language, QCoreApplication::translate("Localizable", "语音资源暂未就绪，请稍后重试。")));
    }
    if (self->m_speechPreparationRequestID == request) {
        self->m_speechPreparationRequestID.reset();
        self->m_speechPreparationTask.reset();
    }
    emit self->speechPreparationFinished();
}

}  // namespace sovri
