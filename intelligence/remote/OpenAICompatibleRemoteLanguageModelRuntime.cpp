#include "intelligence/remote/OpenAICompatibleRemoteLanguageModelRuntime.h"

#include "core/async/CancellationError.h"
#include "intelligence/remote/OpenAICompatibleRuntimeError.h"

#include <QCoreApplication>
#include <QUrl>

#include <optional>

namespace sovri {

namespace {

// The client's `cancelled` as the contract's CancellationError; every other failure unchanged.
template<typename T> QCoro::Task<T> asContractCancellation(QCoro::Task<T> call)
{
    std::optional<T> value;
    try {
        value.emplace(co_await std::move(call));
    } catch (const OpenAICompatibleRuntimeError& error) {
        if (error.kind() != OpenAICompatibleRuntimeError::Kind::cancelled)
            throw;
    }
    if (!value)
        throw CancellationError();
    co_return std::move(*value);
}

}  // namespace

OpenAICompatibleEndpoint OpenAICompatibleRemoteLanguageModelRuntime::makeEndpoint(
    const RemoteProviderConfiguration& configuration)
{
    OpenAICompatibleEndpoint endpoint;
    endpoint.providerIdentifier = json::caseName(configuration.provider);
    endpoint.baseURL = configuration.baseURL;
    endpoint.modelIdentifier = configuration.modelIdentifier;
    endpoint.requestTimeout = 60;
    endpoint.resourceTimeout = 120;
    endpoint.maximumResponseBytes = 2'097'152;
    return endpoint;
}

std::unique_ptr<OpenAICompatibleHTTPClient> OpenAICompatibleRemoteLanguageModelRuntime::makeClient(
    const RemoteProviderConfiguration& configuration)
{
    if (configuration.baseURL.isEmpty() || !QUrl(configuration.baseURL, QUrl::StrictMode).isValid())
        throw OpenAICompatibleRuntimeError(OpenAICompatibleRuntimeError::Kind::invalidEndpoint);
    return std::make_unique<OpenAICompatibleHTTPClient>(makeEndpoint(configuration), configuration.apiKey);
}

qint64 OpenAICompatibleRemoteLanguageModelRuntime::latencyMilliseconds(std::chrono::nanoseconds elapsed)
{
    return std::max<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 0);
}

QCoro::Task<RemoteGeneration> OpenAICompatibleRemoteLanguageModelRuntime::generate(
    RemoteProviderConfiguration configuration, QString systemPrompt, QString userPrompt, int maxTokens,
    CancellationToken token)
{
    const std::unique_ptr<OpenAICompatibleHTTPClient> client = makeClient(configuration);
    QList<OpenAICompatibleMessage> messages{
        {OpenAICompatibleMessage::Role::system, std::move(systemPrompt)},
        {OpenAICompatibleMessage::Role::user, std::move(userPrompt)},
    };
    auto call = client->complete(std::move(messages), maxTokens, std::move(token));
    auto guarded = asContractCancellation(std::move(call));
    OpenAICompatibleCompletion completion = co_await std::move(guarded);
    RemoteGeneration generation;
    generation.text = std::move(completion.text);
    generation.modelIdentifier = std::move(completion.modelIdentifier);
    generation.tokens = completion.tokens;
    generation.truncated = completion.truncated;
    co_return generation;
}

QCoro::Task<RemoteConnectionTestOutcome> OpenAICompatibleRemoteLanguageModelRuntime::testConnection(
    RemoteProviderConfiguration configuration, CancellationToken token)
{
    const std::unique_ptr<OpenAICompatibleHTTPClient> client = makeClient(configuration);
    auto call = client->test(std::move(token));
    auto guarded = asContractCancellation(std::move(call));
    const OpenAICompatibleHTTPClient::ConnectionProbe probe = co_await std::move(guarded);
    co_return RemoteConnectionTestOutcome::success(QCoreApplication::translate("Localizable", "连接成功"),
                                                   latencyMilliseconds(probe.elapsed),
                                                   probe.completion.modelIdentifier, probe.completion.tokens);
}

}  // namespace sovri
