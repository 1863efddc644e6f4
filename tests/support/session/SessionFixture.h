#pragma once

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

    void make(AppSession::Environment environment = {})
    {
        session.reset();
        twins = std::make_unique<SessionTwins>();
        clock = std::make_shared<VirtualClock>();
        session = std::make_unique<AppSession>(twins->dependencies(), false, std::move(environment), clock);
    }
    void reset()
    {
        session.reset();
        twins.reset();
        clock.reset();
    }
};

}  // namespace sovri
