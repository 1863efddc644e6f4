/*
 * Runs one dictation capture at a time, from opening the microphone to the final transcript. start
 * opens the input on the audio worker and launches runPipeline, which loads the models and feeds
 * the audio to an analyser; readResults and readDetections turn its output into events. stop halts
 * the input, waits for the pipeline and then the results, and builds the transcription. Each
 * capture has an id in m_generation, and code resuming from a wait compares it, because a cancel
 * or a newer start may have taken over. Slow work goes to m_audioWorker and m_loader; the
 * session's fields are changed on the service's own thread.
 */
#include "linux/speech/WhisperSpeechService.h"

#include "linux/audio/AudioTexts.h"

#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"
#include "core/text/TranscriptSpacing.h"
#include "intelligence/local/BootTimeTimer.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <chrono>

namespace sovri {

// A one-time signal that a detached coroutine has ended, with its error if there was one. The
// coroutine holds it by shared pointer, so it can still be finished after the session has dropped
// it.
struct WhisperSpeechService::Completion {
    Completion()
    {
        future = promise.future();
        promise.start();
    }
    void finish(std::exception_ptr error = nullptr)
    {
        // The exception must be set before finish, since a finished promise accepts no more.
        if (error)
            promise.setException(error);
        promise.finish();
    }
    // Rethrows the task's failure once it has ended.
    QCoro::Task<> wait()
    {
        // Awaiting comes first so that the thread isn't blocked; waitForFinished then returns at
        // once and throws the stored error.
        QFuture<void> running = future;
        co_await running;
        running.waitForFinished();
    }

    QPromise<void> promise;
    QFuture<void> future;
};

WhisperSpeechService::WhisperSpeechService(std::shared_ptr<SpeechAudioBackend> audio,
                                           std::shared_ptr<WhisperSpeechResources> resources,
                                           std::shared_ptr<SpeechEngineLoading> engines,
                                           WhisperAnalyzerOptions analyzerOptions, SpeechIdleUnload idleUnload,
                                           QObject *parent)
    : QObject(parent), m_audio(std::move(audio)), m_resources(std::move(resources)), m_engines(std::move(engines)),
      m_analyzerOptions(analyzerOptions), m_idleUnload(std::move(idleUnload))
{
    m_silenceTimer.setSingleShot(true);
    // The default coarse timer may be off by some per cent, which would shift the end of a silence
    // noticeably.
    m_silenceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_silenceTimer, &QTimer::timeout, this, &WhisperSpeechService::silenceTimerFired);
}

// What the audio worker acquired for one capture, handed over as a whole. The service either
// adopts it into its members or passes it to abandonInput. The three instants are taken on the
// worker, where the steps happen.
struct WhisperSpeechService::OpenedInput {
    std::unique_ptr<SpeechAudioEngine> engine;
    std::optional<SpeechAudioBackend::Recording> recording;
    std::optional<OutputMuteSnapshot> mute;
    MonotonicInstant created;
    MonotonicInstant configured;
    MonotonicInstant started;
};

// Ends a running capture without waiting for it. The posted jobs capture the shared backend and
// not this object, and the empty id makes the reset unconditional.
WhisperSpeechService::~WhisperSpeechService()
{
    if (m_analyzer)
        m_analyzer->cancel();
    retireEngine(std::move(m_engine), false, std::nullopt);
    restoreOutputMute();
    resetSession(std::nullopt);
}

// Stops an engine on the audio worker and either offers it to the backend for the next capture or
// destroys it there. Takes ownership; a null engine is ignored, so end paths may call it after the
// engine has been moved away.
void WhisperSpeechService::retireEngine(std::unique_ptr<SpeechAudioEngine> engine, bool keepWarm,
                                        const std::optional<QString> &deviceUID)
{
    if (!engine)
        return;
    // The engine can only be moved, and the shared holder keeps the closure copyable. Resetting
    // through the holder destroys the engine inside the job, not wherever the last copy of the
    // closure goes.
    auto held = std::make_shared<std::unique_ptr<SpeechAudioEngine>>(std::move(engine));
    m_audioWorker.post([audio = m_audio, held, keepWarm, deviceUID] {
        (*held)->stop();
        if (keepWarm)
            audio->installWarmEngine(std::move(*held), deviceUID);
        held->reset();
    });
}

// Undoes an input that opened successfully for a capture that has been replaced in the meantime.
// The engine stops before the stream and the writer are closed, because its tap feeds both. The
// file is deleted after it is closed.
void WhisperSpeechService::abandonInput(OpenedInput input, EventStreamProducer<SpeechSamples> raw)
{
    auto held = std::make_shared<OpenedInput>(std::move(input));
    m_audioWorker.post([audio = m_audio, held, raw] {
        held->engine->stop();
        raw.finish();
        if (held->mute)
            audio->restoreOutputMute(*held->mute);
        if (held->recording) {
            if (held->recording->writer)
                held->recording->writer->close();
            audio->deleteRecording(held->recording->relativePath);
        }
        held->engine.reset();
    });
}

// Posts an empty job and waits for it. As the jobs queued earlier on the audio worker come first,
// their stops, mute changes and file operations are done when this returns.
QCoro::Task<> WhisperSpeechService::settleAudio()
{
    auto nothing = [] {};
    auto settling = m_audioWorker.run(std::move(nothing));
    co_await std::move(settling);
}

void WhisperSpeechService::report(CaptureMilestone milestone) const
{
    if (m_milestones)
        m_milestones(milestone, MonotonicClock::now());
}

// Meant for the moment after a wait: it turns "another capture has taken over" into the
// cancellation that the callers' catch blocks already handle.
void WhisperSpeechService::ensureCurrent(const QUuid &generation) const
{
    if (!isCurrent(generation))
        throw CancellationError();
}

QCoro::Task<QList<AudioInputDevice>> WhisperSpeechService::availableInputDevices()
{
    // The closure holds the backend itself, so the job doesn't depend on this object while it
    // runs.
    auto list = [audio = m_audio] { return audio->inputDevices(); };
    auto listing = m_audioWorker.run(std::move(list));
    QList<AudioInputDevice> devices = co_await std::move(listing);
    co_return devices;
}

QCoro::Task<> WhisperSpeechService::prewarmAudioInput(std::optional<QString> microphoneDeviceUID)
{
    // A capture that is starting or running keeps its engine; the warm one waits for its end.
    if (m_generation || m_engine)
        co_return;
    // Warming is best effort: the capture's own start reports a failing input.
    auto warm = [audio = m_audio, microphoneDeviceUID] { audio->prewarm(microphoneDeviceUID); };
    auto warming = m_audioWorker.run(std::move(warm));
    co_await std::move(warming);
}

// The parameters are taken by value because the coroutine outlives the caller's expression. The
// returned stream is open as soon as the microphone runs, while the models may still be loading;
// later failures arrive through the stream, earlier ones are thrown here.
QCoro::Task<EventStream<SpeechEvent>> WhisperSpeechService::start(QString localeIdentifier,
                                                                  std::optional<QString> microphoneDeviceUID,
                                                                  bool muteOtherAudio, bool saveAudio,
                                                                  bool detectSpeechEndpoint,
                                                                  MilestoneCallback milestones)
{
    // Claimed before any wait: a start or a cancel that comes while the previous capture settles
    // ends this one too, before it binds a microphone.
    std::shared_ptr<WhisperAnalyzer> previous = endCapture();
    const QUuid generation = QUuid::createUuid();
    m_generation = generation;
    // Cancelled when this capture is cancelled or replaced, also before it runs.
    const CancellationToken session;
    // Tokens share their state between copies: cancelling the member reaches the job on the audio
    // worker and the pipeline, which hold copies of it.
    m_pipelineToken = session;
    QPointer<WhisperSpeechService> self(this);

    try {
        // Waits until the previous capture's analyser is gone and its input is shut, so that two
        // captures don't hold the microphone or the models together.
        auto settling = settleEnded(std::move(previous));
        co_await std::move(settling);
        if (!self)
            throw CancellationError();
        ensureCurrent(generation);
        // Resolved on the loading thread: a second start may take over meanwhile.
        auto resolve = [localeIdentifier] { return WhisperLanguage::forLocale(localeIdentifier); };
        auto resolving = m_loader.run(std::move(resolve));
        const std::optional<WhisperLanguage> language = co_await std::move(resolving);
        if (!self)
            throw CancellationError();
        if (!language)
            throw SovriError::speechUnavailable(audiotext::localized(QT_TRANSLATE_NOOP("Localizable", "不支持语言 ")) + localeIdentifier);
        ensureCurrent(generation);
        // The local callback is used here because m_milestones is set only when the input is
        // adopted; until then the session has none.
        if (milestones)
            milestones(CaptureMilestone::speechLocaleResolved, MonotonicClock::now());

        // All of the take waits while the analyser is behind; the tap refuses a take past its limit.
        auto [raw, rawProducer] = EventStream<SpeechSamples>::make(EventStreamBuffering::unbounded());
        auto [events, eventsProducer] = EventStream<SpeechEvent>::make(EventStreamBuffering::unbounded());
        // The engine, the recording file, the mute and the input's start all wait on the sound
        // server or the disk: on the audio thread, where a failure also undoes its own steps.
        auto open = [audio = m_audio, microphoneDeviceUID, saveAudio, muteOtherAudio, rawProducer, eventsProducer,
                     milestones, session]() {
            OpenedInput input;
            // A warm engine saves opening the device again; a new one is made when none is kept
            // for this device.
            input.engine = audio->takeWarmEngine(microphoneDeviceUID);
            if (!input.engine)
                input.engine = audio->makeEngine(microphoneDeviceUID);
            input.created = MonotonicClock::now();
            input.engine->checkInputFormat();
            input.configured = MonotonicClock::now();
            if (saveAudio)
                input.recording = audio->prepareRecording(*input.engine);
            // The tap is the engine's way out: samples go to the raw stream and, when the audio is
            // saved, to the writer, which is null otherwise.
            SpeechAudioTap tap{rawProducer, eventsProducer, input.recording ? input.recording->writer : nullptr,
                               milestones};
            if (muteOtherAudio)
                input.mute = audio->muteDefaultOutput();
            // The cancellation test sits inside the block on purpose, so a capture cancelled while
            // the input was starting takes the same way back as a failed start.
            try {
                input.engine->start(std::move(tap));
                input.started = MonotonicClock::now();
                // Replaced meanwhile: nothing of it stays.
                session.throwIfCancelled();
            } catch (...) {
                // The engine is stopped first because it may still be delivering audio into the
                // stream and the writer closed below.
                input.engine->stop();
                if (input.mute)
                    audio->restoreOutputMute(*input.mute);
                rawProducer.finish();
                if (input.recording) {
                    if (input.recording->writer)
                        input.recording->writer->close();
                    audio->deleteRecording(input.recording->relativePath);
                }
                throw;
            }
            return input;
        };
        auto opening = m_audioWorker.run(std::move(open), session);
        OpenedInput input = co_await std::move(opening);
        if (!self)
            throw CancellationError();
        // A cancel can come after the job's own test and before this coroutine resumes. Nobody
        // else knows of the opened input then, so it has to be dismantled here or the microphone
        // would stay on.
        if (!isCurrent(generation)) {
            abandonInput(std::move(input), rawProducer);
            throw CancellationError();
        }
        // Reported late but with the instants measured on the worker, so the delay of the
        // hand-over doesn't count.
        if (milestones) {
            milestones(CaptureMilestone::audioEngineCreated, input.created);
            milestones(CaptureMilestone::audioInputConfigured, input.configured);
            milestones(CaptureMilestone::audioEngineStarted, input.started);
        }

        // From here to the launch of the pipeline there is no wait, so no other call on this
        // thread can see a half-filled session.
        m_engine = std::move(input.engine);
        m_engineDeviceUID = microphoneDeviceUID;
        m_outputMuteSnapshot = input.mute;
        m_raw = rawProducer;
        m_events = eventsProducer;
        m_stopRequested = false;
        m_recordingWriter = input.recording ? input.recording->writer : nullptr;
        m_recordingPath = input.recording ? std::optional<QString>(input.recording->relativePath) : std::nullopt;
        m_ledger = TranscriptLedger();
        m_endpoints.disable();
        m_localeIdentifier = language->localeIdentifier;
        m_startedAt = MonotonicClock::now();
        m_milestones = std::move(milestones);
        m_reportedFirstPartial = false;
        m_pipelineDone = std::make_shared<Completion>();
        runPipeline(*language, std::move(raw), detectSpeechEndpoint, generation, session, m_pipelineDone);
        co_return std::move(events);
    } catch (...) {
        // A capture that took over keeps its own id. The unload is scheduled again because the
        // idle timer may have fired during this start and been turned away by the id.
        if (self && isCurrent(generation)) {
            m_generation.reset();
            scheduleIdleUnload();
        }
        throw;
    }
}

// Runs detached beside the caller and reports its end through done. Audio recorded while the files
// are fetched and the models load waits in the raw stream, so the first words aren't lost. Its
// stages are files, models, readers, then feeding until the stream ends.
QCoro::Task<> WhisperSpeechService::runPipeline(WhisperLanguage language, EventStream<SpeechSamples> raw,
                                                bool detectSpeechEndpoint, QUuid generation, CancellationToken token,
                                                std::shared_ptr<Completion> done)
{
    QPointer<WhisperSpeechService> self(this);
    std::exception_ptr failure;
    try {
        auto ensuring = m_resources->ensureFiles();
        const WhisperSpeechResources::Files files = co_await std::move(ensuring);
        if (!self)
            throw CancellationError();
        token.throwIfCancelled();
        ensureCurrent(generation);
        report(CaptureMilestone::speechAssetsReserved);
        // The analyser takes the audio layer's 16 kHz mono as it is.
        report(CaptureMilestone::audioFormatNegotiated);

        // The closure copies what it needs, so the load can go on after the service is gone; its
        // result is then dropped.
        auto load = [engines = m_engines, files, language, options = m_analyzerOptions] {
            std::shared_ptr<SpeechRecognizing> recognizer;
            std::unique_ptr<VoiceActivityDetecting> detector;
            // Voice activity also decides what is decoded, with or without endpoint events.
            try {
                recognizer = engines->recognizer(files.speechModel);
                detector = engines->detector(files.voiceActivityModel);
            } catch (const WhisperEngineError &) {
                // A file of another kind, or a damaged one: the engine refused it before whisper read it.
                throw SovriError::speechUnavailable(audiotext::localized("语音模型文件无法加载"));
            }
            // Also here: the analyser reads the character conversion's dictionaries.
            return std::make_shared<WhisperAnalyzer>(std::move(recognizer), std::move(detector), language, options);
        };
        auto loading = m_loader.run(std::move(load), token);
        std::shared_ptr<WhisperAnalyzer> analyzer = co_await std::move(loading);
        if (!self)
            throw CancellationError();
        ensureCurrent(generation);
        report(CaptureMilestone::analyzerCreated);

        EventStream<AnalyzerResult> results = analyzer->takeResults();
        EventStream<bool> detections = analyzer->takeDetections();
        analyzer->start();
        report(CaptureMilestone::analyzerPrepared);

        m_analyzer = analyzer;
        // A stop may have come while the models loaded. It has already switched endpoint events
        // off, and they must not come back on.
        if (detectSpeechEndpoint && !m_stopRequested)
            m_endpoints.enable();
        // The readers have a token of their own, which resetSession cancels together with the
        // pipeline's.
        m_readersToken = CancellationToken();
        m_resultsDone = std::make_shared<Completion>();
        readResults(std::move(results), generation, *m_readersToken, m_resultsDone);
        if (detectSpeechEndpoint)
            readDetections(std::move(detections), generation, *m_readersToken);

        // Only a weak reference is kept while waiting for audio. A strong one would keep a
        // cancelled analyser alive here and make this thread destroy it, instead of the pool
        // thread that release uses.
        const std::weak_ptr<WhisperAnalyzer> feeding = analyzer;
        analyzer.reset();
        for (;;) {
            std::optional<SpeechSamples> audio = co_await raw.next(token);
            if (!self)
                throw CancellationError();
            ensureCurrent(generation);
            // The stream ends when stop has halted the engine and finished it; what was buffered
            // before that has been read by then.
            if (!audio)
                break;
            const auto target = feeding.lock();
            if (!target)
                throw CancellationError();
            // A dropped push means the analyser's queue took no more. The capture fails instead of
            // going on with a gap in the text.
            if (target->push(std::move(audio->samples)) == EventStreamPush::dropped)
                throw SovriError::speechUnavailable(audiotext::backlog());
        }
        // Tells the analyser that no more audio follows, so it can bring out its last results and
        // readResults can reach the end of its stream.
        if (const auto target = feeding.lock())
            target->finishInput();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation isn't reported as a failure: whoever cancelled has already finished the events
    // and reset the session.
    if (failure && !CancellationError::isHeldBy(failure) && self)
        failSession(failure, generation);
    // Comes after failSession, so a waiting stop wakes to a session that is already reset and only
    // has to pass the error on.
    done->finish(failure);
}

// Applies results until the stream ends, then signals done. That end is what stop takes as the
// sign that the final decode is complete.
QCoro::Task<> WhisperSpeechService::readResults(EventStream<AnalyzerResult> results, QUuid generation,
                                                CancellationToken token, std::shared_ptr<Completion> done)
{
    QPointer<WhisperSpeechService> self(this);
    std::exception_ptr failure;
    try {
        for (;;) {
            std::optional<AnalyzerResult> result = co_await results.next(token);
            if (!result)
                break;
            if (self)
                handleResult(*result, generation);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure while stop waits is stop's to report.
    if (failure && !CancellationError::isHeldBy(failure) && self && !(isCurrent(generation) && m_stopRequested))
        failSession(failure, generation);
    done->finish(failure);
}

// Has no completion signal, because stop doesn't wait for it: verdicts affect endpoint events and
// not the text.
QCoro::Task<> WhisperSpeechService::readDetections(EventStream<bool> detections, QUuid generation,
                                                   CancellationToken token)
{
    QPointer<WhisperSpeechService> self(this);
    try {
        for (;;) {
            std::optional<bool> verdict = co_await detections.next(token);
            if (!verdict)
                break;
            if (self)
                handleDetection(*verdict, generation);
        }
    } catch (const CancellationError &) {
    } catch (...) {
        // Endpoint events end; transcription goes on.
        if (self && isCurrent(generation))
            disableEndpointEvents(generation);
    }
}

// Each partial event carries the whole transcript so far and not just the new piece, so a receiver
// replaces its text instead of appending.
void WhisperSpeechService::handleResult(const AnalyzerResult &result, const QUuid &generation)
{
    if (!m_generation || *m_generation != generation)
        return;
    m_ledger.apply(result.text, result.range, result.isFinal);
    const QString joined = TranscriptSpacing::normalize(m_ledger.transcript());
    // Empty results don't count, so the milestone marks the first text that could be shown.
    if (!m_reportedFirstPartial && !joined.isEmpty()) {
        m_reportedFirstPartial = true;
        report(CaptureMilestone::firstPartial);
    }
    if (m_events)
        m_events->push(SpeechEvent::partial(joined));
}

// The monitor decides when speech has begun or a silence is running; afterwards the timer is
// brought in line with its deadline, whichever verdict came.
void WhisperSpeechService::handleDetection(bool speechDetected, const QUuid &generation)
{
    if (!m_generation || *m_generation != generation || !m_endpoints.isEnabled())
        return;
    if (m_endpoints.observe(speechDetected, MonotonicClock::now()) == SpeechEndpointMonitor::Event::speechStarted
        && m_events)
        m_events->push(SpeechEvent::speechStarted());
    armSilenceTimer();
}

// Makes the timer follow the monitor: no deadline stops it, and a deadline starts it with the time
// that remains.
void WhisperSpeechService::armSilenceTimer()
{
    const auto deadline = m_endpoints.silenceDeadline();
    if (!deadline) {
        m_silenceTimer.stop();
        return;
    }
    // Rounded up, so 799.2 ms becomes 800; 799 would wake before the deadline and need another
    // round. A deadline already past gives a negative rest, which is raised to 0 and fires at the
    // next turn of the event loop.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - MonotonicClock::now());
    const int milliseconds = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, remaining.count()));
    // Repeated silence leaves a running timer alone.
    if (!m_silenceTimer.isActive())
        m_silenceTimer.start(milliseconds);
}

// The timer is only a wake-up call; the monitor compares the clock with its deadline and has the
// final say. Being single-shot, the timer is inactive here and can be armed again.
void WhisperSpeechService::silenceTimerFired()
{
    if (!m_generation)
        return;
    if (m_endpoints.timerFired(MonotonicClock::now()) == SpeechEndpointMonitor::Event::silenceElapsed) {
        if (m_events)
            m_events->push(SpeechEvent::silenceElapsed());
        return;
    }
    // Woke a hair early: wait for the rest.
    armSilenceTimer();
}

// With an id it acts only if that capture is still the current one; without an id it always acts.
void WhisperSpeechService::disableEndpointEvents(const std::optional<QUuid> &generation)
{
    if (generation && !isCurrent(generation))
        return;
    m_endpoints.disable();
    m_silenceTimer.stop();
}

// The snapshot is taken out of the member as it is used, so the several end paths may each call
// this and the output is restored once.
void WhisperSpeechService::restoreOutputMute()
{
    if (const auto snapshot = std::exchange(m_outputMuteSnapshot, std::nullopt))
        m_audioWorker.post([audio = m_audio, snapshot = *snapshot] { audio->restoreOutputMute(snapshot); });
}

// After stop has taken the writer to close it, only the path may be left; either one alone is
// enough to act on. Closing comes before deleting.
void WhisperSpeechService::discardRecording()
{
    const auto writer = std::exchange(m_recordingWriter, nullptr);
    const auto path = std::exchange(m_recordingPath, std::nullopt);
    if (!writer && !path)
        return;
    m_audioWorker.post([audio = m_audio, writer, path] {
        if (writer)
            writer->close();
        if (path)
            audio->deleteRecording(*path);
    });
}

// Ends a capture that broke by itself. The events receive the error before the reset drops their
// producer, and the analyser is held locally because the reset clears the member while release
// still needs it.
void WhisperSpeechService::failSession(std::exception_ptr error, const QUuid &generation)
{
    if (!isCurrent(generation))
        return;
    disableEndpointEvents(generation);
    retireEngine(std::move(m_engine), false, std::nullopt); // released, not kept warm
    if (m_raw)
        m_raw->finish();
    std::shared_ptr<WhisperAnalyzer> analyzer = m_analyzer;
    if (analyzer)
        analyzer->cancel();
    if (m_events)
        m_events->finish(error);
    restoreOutputMute();
    discardRecording();
    resetSession(generation);
    if (analyzer)
        release(std::move(analyzer));
}

// Brings the fields back to the state without a capture. It neither finishes the event stream nor
// deletes the recording, so callers do that first. An id that is no longer current leaves the
// newer capture untouched.
void WhisperSpeechService::resetSession(const std::optional<QUuid> &generation)
{
    if (generation && !isCurrent(generation))
        return;
    // Cancelling before dropping the tokens wakes the coroutines that wait on their copies; they
    // then find that their capture is over.
    for (auto *token : {&m_pipelineToken, &m_readersToken}) {
        if (*token)
            (*token)->cancel();
        token->reset();
    }
    m_silenceTimer.stop();
    m_pipelineDone.reset();
    m_resultsDone.reset();
    // An engine still here is destroyed. A caller that wants to keep it warm has to move it out
    // before the reset.
    retireEngine(std::move(m_engine), false, std::nullopt);
    m_engineDeviceUID.reset();
    m_analyzer.reset();
    m_raw.reset();
    m_events.reset();
    m_stopRequested = false;
    m_recordingWriter.reset();
    m_recordingPath.reset();
    m_startedAt.reset();
    m_milestones = nullptr;
    m_reportedFirstPartial = false;
    m_ledger = TranscriptLedger();
    m_endpoints.disable();
    // Read before the id is cleared. A reset without a capture, such as a cancel while idle, then
    // doesn't push the pending unload further away.
    const bool ended = m_generation.has_value();
    m_generation.reset();
    if (ended)
        scheduleIdleUnload();
}

void WhisperSpeechService::scheduleIdleUnload()
{
    // Made at first use, by the given factory if there is one. A factory that returns null leaves
    // the models loaded, as nothing is scheduled.
    if (!m_idleTimer) {
        m_idleTimer = m_idleUnload.makeTimer ? m_idleUnload.makeTimer() : std::make_unique<BootTimeTimer>();
        if (!m_idleTimer)
            return;
    }
    // Starting the timer again replaces its pending run, so only the latest end's can fire.
    QPointer<WhisperSpeechService> self(this);
    m_idleTimer->start(m_idleUnload.delay, [self] {
        if (self)
            self->unloadIfIdle();
    });
}

void WhisperSpeechService::unloadIfIdle()
{
    // A capture that runs now schedules the unload again when it ends.
    if (m_generation)
        return;
    // After any load still queued, on the thread that loads.
    m_loader.post([engines = m_engines] { engines->unload(); });
}

// Gives up an analyser on a pool thread, so that this thread isn't held up by its destruction. The
// caller may await the task or let it run on.
QCoro::Task<> WhisperSpeechService::release(std::shared_ptr<WhisperAnalyzer> analyzer)
{
    if (!analyzer)
        co_return;
    analyzer->cancel();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> released = promise->future();
    promise->start();
    // The reference is dropped before the promise finishes, so whoever waited knows that this
    // holder is gone. The closure is mutable because it resets its own capture.
    QThreadPool::globalInstance()->start([analyzer = std::move(analyzer), promise]() mutable {
        analyzer.reset();
        promise->finish();
    });
    co_await released;
}

QCoro::Task<SpeechTranscription> WhisperSpeechService::stop()
{
    QPointer<WhisperSpeechService> self(this);
    std::optional<SpeechTranscription> transcription;
    std::exception_ptr failure;
    // The outcome is stored and not passed on at once, since a catch block can't contain co_await
    // and the audio has to settle after success and failure alike.
    try {
        auto stopping = stopCapture();
        SpeechTranscription result = co_await std::move(stopping);
        transcription = std::move(result);
    } catch (...) {
        failure = std::current_exception();
    }
    // The mute, the recording files and the warm engine are settled when stop returns.
    if (self)
        co_await settleAudio();
    if (failure)
        std::rethrow_exception(failure);
    SpeechTranscription result = std::move(*transcription);
    co_return result;
}

QCoro::Task<SpeechTranscription> WhisperSpeechService::stopCapture()
{
    if (!m_generation || !m_engine || !m_pipelineDone || !m_startedAt) {
        restoreOutputMute();
        throw SovriError::emptyTranscription();
    }
    // Copied now because the members may belong to another capture after any of the waits below.
    const QUuid generation = *m_generation;
    const std::optional<QString> deviceUID = m_engineDeviceUID;
    QPointer<WhisperSpeechService> self(this);
    disableEndpointEvents(generation);

    // Read by the pipeline, which then leaves endpoint events off, and by readResults, which
    // leaves a failure to this coroutine.
    m_stopRequested = true;
    // The dictated time ends here, not after the final decode.
    const double duration = timeInterval(MonotonicClock::now() - *m_startedAt);
    auto cancelled = [&] {
        if (self)
            restoreOutputMute();
        return CancellationError();
    };
    {
        // Engines are destroyed on the audio thread only, after this.
        SpeechAudioEngine *engine = m_engine.get();
        auto halt = [engine] { engine->stop(); };
        auto halting = m_audioWorker.run(std::move(halt));
        co_await std::move(halting);
    }
    if (!self || !isCurrent(generation))
        throw cancelled();
    // The engine has handed over its last audio, the converter's tail included.
    m_raw->finish();
    // Finishing the raw stream lets the feeding loop run out and close the analyser's input;
    // without it the wait for the pipeline below would not end.
    m_raw.reset();

    std::optional<QString> recording = m_recordingPath;
    // Taken out of the member so that a cancel during the wait doesn't close the writer a second
    // time.
    if (auto writer = std::exchange(m_recordingWriter, nullptr)) {
        // Closing comes first because it may still write, and then the failure flag is asked. A
        // recording with a failed write is deleted.
        auto close = [audio = m_audio, writer, path = *m_recordingPath] {
            writer->close();
            if (!writer->hasWriteFailure())
                return false;
            audio->deleteRecording(path);
            return true;
        };
        auto closing = m_audioWorker.run(std::move(close));
        const bool failed = co_await std::move(closing);
        if (!self || !isCurrent(generation))
            throw cancelled();
        // A lost recording doesn't cost the text: the transcription goes on and simply carries no
        // path.
        if (failed) {
            m_recordingPath.reset();
            recording.reset();
        }
    }

    // Never returns, as it ends by throwing the error again. If the capture is still current it is
    // taken down here; otherwise failSession or a cancel has done that already, and the error is
    // only passed on.
    auto fail = [&](std::exception_ptr error) {
        if (self && isCurrent(generation)) {
            if (m_events)
                m_events->finish(error);
            discardRecording();
            restoreOutputMute();
            std::shared_ptr<WhisperAnalyzer> analyzer = std::exchange(m_analyzer, nullptr);
            resetSession(generation);
            if (analyzer)
                release(std::move(analyzer));
        } else if (self) {
            restoreOutputMute();
        }
        std::rethrow_exception(error);
    };

    try {
        // The local pointer keeps the completion alive during the wait, because a reset meanwhile
        // drops the member.
        const std::shared_ptr<Completion> pipeline = m_pipelineDone;
        co_await pipeline->wait();
    } catch (...) {
        fail(std::current_exception());
    }
    if (!self || !isCurrent(generation))
        throw cancelled();
    // Without an analyser or its reader there is no text to wait for. The input itself worked, so
    // its engine goes back to be kept warm.
    if (!m_analyzer || !m_resultsDone) {
        std::unique_ptr<SpeechAudioEngine> engine = std::move(m_engine);
        restoreOutputMute();
        discardRecording();
        resetSession(generation);
        retireEngine(std::move(engine), true, deviceUID);
        throw SovriError::emptyTranscription();
    }

    // The pipeline's end means only that the audio was handed over. The last decode may still be
    // running, and its text is complete when the results stream has ended.
    try {
        const std::shared_ptr<Completion> results = m_resultsDone;
        co_await results->wait();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // If a cancel or a new start has taken over, its cancellation is reported in place of the
        // error it caused.
        if (self && !isCurrent(generation))
            throw cancelled();
        fail(error);
    }
    if (!self || !isCurrent(generation))
        throw cancelled();

    // The text is read before the reset, which empties the ledger.
    const QString text = TranscriptSpacing::normalize(m_ledger.transcript());
    // Moved out ahead of the reset, which would otherwise destroy the engine instead of keeping it
    // warm.
    std::unique_ptr<SpeechAudioEngine> engine = std::move(m_engine);
    std::shared_ptr<WhisperAnalyzer> analyzer = std::exchange(m_analyzer, nullptr);
    m_lastTail = analyzer->tail();
    // Silence is no failure for the listeners, whose stream ends without an error, but the caller
    // gets the empty-transcription error and the recording is deleted.
    if (text.isEmpty()) {
        if (m_events)
            m_events->finish();
        restoreOutputMute();
        discardRecording();
        resetSession(generation);
        retireEngine(std::move(engine), true, deviceUID);
        release(std::move(analyzer));
        throw SovriError::emptyTranscription();
    }
    if (m_events) {
        // The final transcript has to be pushed before the stream is finished, as nothing can
        // follow the end.
        m_events->push(SpeechEvent::finalTranscript(text));
        m_events->finish();
    }
    restoreOutputMute();
    SpeechTranscription transcription{text, m_localeIdentifier, duration, recording};
    m_recordingPath.reset(); // the file stays
    resetSession(generation);
    retireEngine(std::move(engine), true, deviceUID);
    release(std::move(analyzer));
    co_return transcription;
}

// The capture is over before the first wait; what is awaited afterwards is the release of the
// analyser and the audio worker's queue.
QCoro::Task<> WhisperSpeechService::cancel()
{
    std::shared_ptr<WhisperAnalyzer> ended = endCapture();
    auto settling = settleEnded(std::move(ended));
    co_await std::move(settling);
}

// Ends the current capture without a wait, so start and cancel can rely on the session being free
// when it returns. With no capture running, its steps find nothing to act on. The analyser is
// returned so that the caller can wait for its release.
std::shared_ptr<WhisperAnalyzer> WhisperSpeechService::endCapture()
{
    const std::optional<QUuid> generation = m_generation;
    std::shared_ptr<WhisperAnalyzer> analyzer = m_analyzer;
    std::unique_ptr<SpeechAudioEngine> engine = std::move(m_engine);
    const std::optional<QString> deviceUID = m_engineDeviceUID;

    // Cancelled first, so that an input still being opened on the audio worker sees it and undoes
    // its own steps.
    if (m_pipelineToken)
        m_pipelineToken->cancel();
    disableEndpointEvents(generation);
    retireEngine(std::move(engine), true, deviceUID);
    if (m_raw)
        m_raw->finish();
    if (analyzer)
        analyzer->cancel();
    // The listeners learn of the cancellation through the stream, before the reset drops the
    // producer.
    if (m_events)
        m_events->finish(std::make_exception_ptr(SovriError::cancelled()));
    restoreOutputMute();
    discardRecording();
    resetSession(generation);
    return analyzer;
}

// The second half of endCapture, with the waits. The service may be destroyed during the first
// one, hence the test before the audio worker is used.
QCoro::Task<> WhisperSpeechService::settleEnded(std::shared_ptr<WhisperAnalyzer> analyzer)
{
    QPointer<WhisperSpeechService> self(this);
    if (analyzer)
        co_await release(std::move(analyzer));
    if (self)
        co_await settleAudio();
}

QCoro::Task<LanguageResourceStatus> WhisperSpeechService::resourceStatus(QString localeIdentifier)
{
    co_return m_resources->status(localeIdentifier);
}

// Nothing of the service is used after the wait, so it needs no guard against being destroyed
// meanwhile.
QCoro::Task<LanguageResourceStatus> WhisperSpeechService::prepareResources(QString localeIdentifier)
{
    auto preparing = m_resources->prepare(std::move(localeIdentifier));
    co_return co_await std::move(preparing);
}

} // namespace sovri
