#pragma once

#include <QString>
#include <QtGlobal>

namespace sovri {

// Where and how one OpenAI-compatible service is reached.
struct OpenAICompatibleEndpoint {
    // Decides the provider-specific parts of the body: "deepseek" (any case) turns thinking off.
    QString providerIdentifier;
    // The base address as the user typed it. Kept as text: judging it after a URL parser had
    // normalised it could turn an insecure host into a loopback one.
    QString baseURL;
    // Sent in every request as stored; also the model of a reply that names none.
    QString modelIdentifier;
    double requestTimeout = 60;   // seconds without progress
    double resourceTimeout = 120;  // seconds for the whole exchange
    qint64 maximumResponseBytes = 2 * 1024 * 1024;

    friend bool operator==(const OpenAICompatibleEndpoint&, const OpenAICompatibleEndpoint&) = default;
};

}  // namespace sovri
