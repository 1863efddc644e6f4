#pragma once

#include "tests/support/Settle.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/session/SessionTwins.h"

#include "app/session/AppSession.h"

#include <memory>

namespace sovri {

// A session over a fresh set of twins and a virtual clock, without floating panels and with an
// empty environment; remade for each test case.
struct SessionFixture {
    std::unique_ptr<SessionTwins> twins;
    std::shared_ptr<VirtualClock> clock;
    std::unique_ptr<AppSession> session;

    ~SessionFixture();

    void make(AppSession::Environment environment = {});
    void reset();
};

}  // namespace sovri
