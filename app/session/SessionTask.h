#pragma once

#include "core/async/CancellationToken.h"

#include <QtGlobal>

namespace sovri {

// The handle of one detached session task: the token that cancels it and an identity that tells
// two tasks of the same kind apart. The task's body holds a copy of the token.
struct SessionTask {
    CancellationToken token;
    quint64 identity = 0;

    // A fresh token and a new identity.
    static SessionTask make();

    void cancel() const { token.cancel(); }

    friend bool operator==(const SessionTask& a, const SessionTask& b) { return a.identity == b.identity; }
};

}  // namespace sovri
