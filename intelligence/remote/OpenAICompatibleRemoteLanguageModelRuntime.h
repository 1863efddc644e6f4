#pragma once

#include "core/async/CancellationToken.h"
#include "core/contracts/RemoteLanguageModelRuntime.h"
#include "intelligence/remote/OpenAICompatibleEndpoint.h"
#include "intelligence/remote/OpenAICompatibleHTTPClient.h"

#include <chrono>
#include <memory>

namespace sovri {

// The live remote runtime: every call turns the user's current configuration into a fresh client
// with its own network manager, makes exactly one request and drops the client, so that no
// connection, cookie or cache outlives a call. It keeps no state of its own. Every failure is an
// OpenAICompatibleRuntimeError, thrown unchanged, except a cancellation: the client's `cancelled`
// leaves as CancellationError, the error every caller of the contract knows.
class OpenAICompatibleRemoteLanguageModelRuntime final : public RemoteLanguageModelRuntime {
public:
    OpenAICompatibleRemoteLanguageModelRuntime() = default;

    QCoro::Task<RemoteGeneration> generate(RemoteProviderConfiguration configuration, QString systemPrompt,
                                           QString userPrompt, int maxTokens, CancellationToken token) override;
    QCoro::Task<RemoteConnectionTestOutcome> testConnection(RemoteProviderConfiguration configuration,
                                                            CancellationToken token) override;

    // The endpoint of a configuration: its provider's raw value, base address and model as stored,
    // 60 s without progress, 120 s in all, at most 2 MiB of reply.
    static OpenAICompatibleEndpoint makeEndpoint(const RemoteProviderConfiguration& configuration);
    // Throws invalidEndpoint for an address that does not parse (checked before the key), then
    // what the client's creation throws.
    static std::unique_ptr<OpenAICompatibleHTTPClient> makeClient(const RemoteProviderConfiguration& configuration);
    // Whole milliseconds, truncated; never negative.
    static qint64 latencyMilliseconds(std::chrono::nanoseconds elapsed);
};

}  // namespace sovri
