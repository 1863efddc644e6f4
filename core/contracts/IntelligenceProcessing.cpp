/*
 * Supplies fallbacks for services that lack optional abilities: pausing and discarding complete
 * without effect, while correction learning and connection tests fail with a SovriError.
 */
#include "core/contracts/IntelligenceProcessing.h"

#include "core/model/SovriError.h"

#include <QCoreApplication>

namespace sovri {

QCoro::Task<> IntelligenceProcessing::pauseLocalModelPreparation() { co_return; }

QCoro::Task<> IntelligenceProcessing::discardLocalModelDownload() { co_return; }

QCoro::Task<DictionaryLearningDecision> IntelligenceProcessing::classifyCorrection(DictionaryLearningRequest, CancellationToken)
{
    throw SovriError::modelUnavailable(QCoreApplication::translate("Localizable", "当前智能服务不支持自动词典学习"));
    // Never reached, but co_return makes this function a coroutine, so the error is kept in the
    // task and surfaces at co_await, not at the call.
    co_return DictionaryLearningDecision::noLearning();
}

QCoro::Task<RemoteConnectionTestOutcome> IntelligenceProcessing::testRemoteConnection(RemoteProviderConfiguration,
                                                                                     CancellationToken)
{
    throw SovriError::remoteUnavailable(
        QCoreApplication::translate("Localizable", "当前智能服务没有配置远程模型运行时"));
    co_return RemoteConnectionTestOutcome{};
}

}  // namespace sovri
