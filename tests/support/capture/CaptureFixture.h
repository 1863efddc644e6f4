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
    void make(const std::function<void(AppDependencies&)>& adjust = {});
    ~CaptureFixture();

    void reset();

    // One capture that reached its completion: listening began, its trace is open, the phase is
    // enhancing. The generation is the trace's id.
    struct Capture {
        CaptureSession session;
        QUuid generation;
        SessionTask task;
    };
    Capture beginCapture(CaptureSession capture);
    // What the cancel does to a capture the completion serves: its task's token and the session.
    void cancel(const Capture& capture);

    // The completion, run as the finishing task runs it.
    struct Run {
        bool finished = false;
        std::exception_ptr error;
    };
    std::shared_ptr<Run> complete(const Capture& capture, SpeechTranscription transcription);

private:
    static QCoro::Task<> drive(QPointer<AppSession> session, CaptureCompletionHost* host, Capture capture,
                               SpeechTranscription transcription, std::shared_ptr<Run> run);
};

}  // namespace sovri
