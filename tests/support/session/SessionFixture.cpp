#include "tests/support/session/SessionFixture.h"

namespace sovri {

SessionFixture::~SessionFixture()
{
    reset();
}

void SessionFixture::make(AppSession::Environment environment)
{
    reset();
    twins = std::make_unique<SessionTwins>();
    clock = std::make_shared<VirtualClock>();
    session = std::make_unique<AppSession>(twins->dependencies(), false, std::move(environment), clock);
}

void SessionFixture::reset()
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

}  // namespace sovri
