#pragma once

#include "core/model/UserFacingError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace sovri {

// Every failure of the OpenAI-compatible client and the remote runtime, with its text for the
// user. The texts are fixed: no key, address or reply body ever reaches them.
class OpenAICompatibleRuntimeError : public std::exception, public UserFacingError {
public:
    enum class Kind {
        invalidEndpoint,
        insecureEndpoint,
        missingCredential,
        invalidRequest,
        authenticationFailed,
        paymentRequired,
        modelUnavailable,
        rateLimited,
        serviceUnavailable,
        redirectBlocked,
        timedOut,
        responseTooLarge,
        invalidResponse,
        emptyResponse,
        networkUnavailable,
        cancelled,
    };

    explicit OpenAICompatibleRuntimeError(Kind kind);

    Kind kind() const { return m_kind; }
    // The user-facing text, shown as it stands.
    QString errorDescription() const override { return errorDescription(m_kind); }
    static QString errorDescription(Kind kind);
    // The case name, for example "rateLimited".
    QString kindName() const { return kindName(m_kind); }
    static QString kindName(Kind kind);

    // The description in UTF-8, so that generic error handlers show the user text.
    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const OpenAICompatibleRuntimeError& a, const OpenAICompatibleRuntimeError& b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
    QByteArray m_what;
};

}  // namespace sovri
