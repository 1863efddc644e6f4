/*
 * Carries the outcome of a connection test, built through one factory for success and one for
 * failure.
 */
#pragma once

#include "core/model/ai/AITokenUsage.h"

#include <QString>

#include <optional>

namespace sovri {

// The result of a connection test; `message` is shown to the user.
struct RemoteConnectionTestOutcome {
    bool succeeded = false;
    QString message;
    std::optional<qint64> latencyMilliseconds;
    std::optional<QString> modelIdentifier;
    std::optional<AITokenUsage> tokens;

    static RemoteConnectionTestOutcome success(QString message, std::optional<qint64> latencyMilliseconds = {},
                                               std::optional<QString> modelIdentifier = {},
                                               std::optional<AITokenUsage> tokens = {})
    {
        // Positional initialisation: the values must follow the order in which the members are
        // declared, so reordering the members means changing both factories.
        return {true, std::move(message), latencyMilliseconds, std::move(modelIdentifier), tokens};
    }

    // A failure carries only its message; latency, model and tokens stay absent rather than zero
    // or empty.
    static RemoteConnectionTestOutcome failure(QString message) { return {false, std::move(message), {}, {}, {}}; }

    friend bool operator==(const RemoteConnectionTestOutcome&, const RemoteConnectionTestOutcome&) = default;
};

}  // namespace sovri
