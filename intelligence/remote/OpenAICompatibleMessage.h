#pragma once

#include <QString>

namespace sovri {

// One chat message of a request.
struct OpenAICompatibleMessage {
    enum class Role { system, user, assistant };

    Role role = Role::user;
    QString content;

    // "system", "user" or "assistant": the wire form.
    static QString roleName(Role role)
    {
        switch (role) {
        case Role::system: return QStringLiteral("system");
        case Role::user: return QStringLiteral("user");
        case Role::assistant: return QStringLiteral("assistant");
        }
        return {};
    }

    friend bool operator==(const OpenAICompatibleMessage&, const OpenAICompatibleMessage&) = default;
};

}  // namespace sovri
