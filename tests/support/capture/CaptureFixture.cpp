/*
 * Builds an AppSession over scripted services and a virtual clock, then runs capture completions
 * against it. Call make first; beginCapture then puts the session and the host's recorder into the
 * state of a capture awaiting completion, and complete starts the completion with that capture's
 * generation and token. The test watches the returned Run, and may call cancel while the
 * completion is suspended.
 */
#include "tests/support/capture/CaptureFixture.h"

namespace sovri {

void CaptureFixture::make(const std::function<void(AppDependencies&)>& adjust)
{
    // Without this, a second make would replace the old twins while the old session still used
    // them.
    reset();
    twins = std::make_unique<SessionTwins>();
    deliverer = std::make_shared<ScriptedDeliverer>();
    intelligence = std::make_shared<ScriptedIntelligence>();
    clock = std::make_shared<VirtualClock>();
    AppDependencies set = twins->dependencies();
    set.textDelivery = deliverer;
    set.intelligence = intelligence;
    // Runs last, so a service set here wins; the deliverer and intelligence members still point at
    // the scripted ones.
    if (adjust)
        adjust(set);
    session = std::make_unique<AppSession>(std::move(set), false, AppSession::Environment(), clock);
    host = std::make_unique<RecordingCompletionHost>(*session);
}

CaptureFixture::~CaptureFixture()
{
    reset();
}

void CaptureFixture::reset()
{
    session.reset();
    // Tasks the session left suspended end now, while the host and the clock still exist; so
    // do calls the case left parked at a closed gate, and sleeps nobody cancelled, as time
    // passes on.
    Gate::openAll();
    settlePostedEvents();
    // The clock is null when the first make calls reset, and again when the destructor follows an
    // explicit reset.
    if (clock)
        clock->advance(std::chrono::minutes(10));
    host.reset();
    clock.reset();
    intelligence.reset();
    deliverer.reset();
    twins.reset();
}

CaptureFixture::Capture CaptureFixture::beginCapture(CaptureSession capture)
{
    Capture running{std::move(capture), QUuid::createUuid(), SessionTask::make()};
    const MonotonicInstant now = clock->monotonicNow();
    host->recorder.begin(CaptureTrace(running.generation, running.session.mode(),
                                      running.session.intelligenceMode(), now, now));
    session->setActiveSession(running.session);
    session->setPhase(CapturePhase::enhancing);
    return running;
}

void CaptureFixture::cancel(const Capture& capture)
{
    capture.task.cancel();
    session->setActiveSession(std::nullopt);
    session->setPhase(CapturePhase::cancelled);
}

std::shared_ptr<CaptureFixture::Run> CaptureFixture::complete(const Capture& capture, SpeechTranscription transcription)
{
    auto run = std::make_shared<Run>();
    // A QCoro task starts at once and lives on when its handle is dropped, so the run may already
    // be finished when complete returns.
    drive(QPointer<AppSession>(session.get()), host.get(), capture, std::move(transcription), run);
    return run;
}

QCoro::Task<> CaptureFixture::drive(QPointer<AppSession> session, CaptureCompletionHost* host, Capture capture,
                                   SpeechTranscription transcription, std::shared_ptr<Run> run)
{
    try {
        QCoro::Task<> completing = CaptureCompletion::completeCapture(
            session, host, capture.session, capture.generation, std::move(transcription), capture.task.token);
        co_await std::move(completing);
    } catch (...) {
        // Nobody awaits this task, so the exception is kept for the test; finished with a null
        // error means a normal return.
        run->error = std::current_exception();
    }
    run->finished = true;
}

}  // namespace sovri
