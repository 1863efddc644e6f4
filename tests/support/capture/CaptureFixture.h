#pragma once

#include "tests/support/Settle.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/capture/CaptureTwins.h"
#include "tests/support/session/SessionTwins.h"

#include "app/capture/CaptureCompletion.h"
#include "app/session/AppSession.h"

#include <functional>
#include <memory>

namespace sovri {

// A session over the session twins with the capture twins in place of the deliverer and the
// pipeline, a virtual clock and the controller's stand-in; remade for each test case.
struct CaptureFixture {
    std::unique_ptr<SessionTwins> twins;
    std::shared_ptr<ScriptedDeliverer> deliverer;
    std::shared_ptr<ScriptedIntelligence> intelligence;
    std::shared_ptr<VirtualClock> clock;
    std::unique_ptr<AppSession> session;
    std::unique_ptr<RecordingCompletionHost> host;

    // `adjust` may put other services in place of the twins (the live ones of a desktop test).
    void make(const std::function<void(AppDependencies&)>& adjust = {})
    {
        reset();
        twins = std::make_unique<SessionTwins>();
        deliverer = std::make_shared<ScriptedDeliverer>();
        intelligence = std::make_shared<ScriptedIntelligence>();
        clock = std::make_shared<VirtualClock>();
        AppDependencies set = twins->dependencies();
        set.textDelivery = deliverer;
        set.intelligence = intelligence;
        if (adjust)
            adjust(set);
        session = std::make_unique<AppSession>(std::move(set), false, AppSession::Environment(), clock);
        host = std::make_unique<RecordingCompletionHost>(*session);
    }
    ~CaptureFixture() { reset(); }

    void reset()
    {
        session.reset();
        // Tasks the session left suspended end now, while the host and the clock still exist; so
        // do calls the case left parked at a closed gate, and sleeps nobody cancelled, as time
        // passes on.
        Gate::openAll();
        settlePostedEvents();
        if (clock)
            clock->advance(std::chrono::minutes(10));
        host.reset();
        clock.reset();
        intelligence.reset();
        deliverer.reset();
        twins.reset();
    }

    // One capture that reached its completion: listening began, its trace is open, the phase is
    // enhancing. The generation is the trace's id.
    struct Capture {
        CaptureSession session;
        QUuid generation;
        SessionTask task;
    };
    Capture beginCapture(CaptureSession capture)
    {
        Capture running{std::move(capture), QUuid::createUuid(), SessionTask::make()};
        const MonotonicInstant now = clock->monotonicNow();
        host->recorder.begin(CaptureTrace(running.generation, running.session.mode(),
                                          running.session.intelligenceMode(), now, now));
        session->setActiveSession(running.session);
        session->setPhase(CapturePhase::enhancing);
        return running;
    }
    // What the cancel does to a capture the completion serves: its task's token and the session.
    void cancel(const Capture& capture)
    {
        capture.task.cancel();
        session->setActiveSession(std::nullopt);
        session->setPhase(CapturePhase::cancelled);
    }

    // The completion, run as the finishing task runs it.
    struct Run {
        bool finished = false;
        std::exception_ptr error;
    };
    std::shared_ptr<Run> complete(const Capture& capture, SpeechTranscription transcription)
    {
        auto run = std::make_shared<Run>();
        drive(QPointer<AppSession>(session.get()), host.get(), capture, std::move(transcription), run);
        return run;
    }

private:
    static QCoro::Task<> drive(QPointer<AppSession> session, CaptureCompletionHost* host, Capture capture,
                               SpeechTranscription transcription, std::shared_ptr<Run> run)
    {
        try {
            QCoro::Task<> completing = CaptureCompletion::completeCapture(
                session, host, capture.session, capture.generation, std::move(transcription), capture.task.token);
            co_await std::move(completing);
        } catch (...) {
            run->error = std::current_exception();
        }
        run->finished = true;
    }
};

}  // namespace sovri
