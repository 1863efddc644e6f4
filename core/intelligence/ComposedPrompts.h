#pragma once

#include <QString>

namespace sovri {

// What a language model receives for one call: the system message and the user message.
struct ComposedPrompts {
    QString system;
    QString user;

    friend bool operator==(const ComposedPrompts&, const ComposedPrompts&) = default;
};

}  // namespace sovri
