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

    ~SessionFixture() { reset(); }

    void make(AppSession::Environment environment = {})
    {
        reset();
        twins = std::make_unique<SessionTwins>();
        clock = std::make_shared<VirtualClock>();
        session = std::make_unique<AppSession>(twins->dependencies(), false, std::move(environment), clock);
    }
    void reset()
    {
        session.reset();
        // Tasks the session left suspended end now, while the clock still exists; so do calls
        // the case left parked at a closed gate, and sleeps nobody cancelled, as time passes on.
        Gate::openAll();
        settlePostedEvents();
        if (clock)
            clock->advance(std::chrono::minutes(10));
        twins.reset();
        clock.reset();
    }
};

}  // namespace sovri
