#include "linux/speech/WhisperSpeechService.h"

#include "linux/audio/AudioTexts.h"

#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"
#include "core/text/TranscriptSpacing.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <chrono>

namespace sovri {

struct WhisperSpeechService::Completion {
    Completion()
    {
        future = promise.future();
        promise.start();
    }
    void finish(std::exception_ptr error = nullptr)
    {
        if (error)
            promise.setException(error);
        promise.finish();
    }
    // Rethrows the task's failure once it has ended.
    QCoro::Task<> wait()
    {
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
                                           WhisperAnalyzerOptions analyzerOptions, QObject *parent)
    : QObject(parent), m_audio(std::move(audio)), m_resources(std::move(resources)), m_engines(std::move(engines)),
      m_analyzerOptions(analyzerOptions)
{
    m_silenceTimer.setSingleShot(true);
    m_silenceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_silenceTimer, &QTimer::timeout, this, &WhisperSpeechService::silenceTimerFired);
}

WhisperSpeechService::~WhisperSpeechService()
{
    if (m_analyzer)
        m_analyzer->cancel();
    if (m_engine)
        m_engine->stop();
    restoreOutputMute();
    resetSession(std::nullopt);
}

void WhisperSpeechService::report(CaptureMilestone milestone) const
{
    if (m_milestones)
        m_milestones(milestone, MonotonicClock::now());
}

void WhisperSpeechService::ensureCurrent(const QUuid &generation) const
{
    if (!isCurrent(generation))
        throw CancellationError();
}

QCoro::Task<QList<AudioInputDevice>> WhisperSpeechService::availableInputDevices()
{
    co_return m_audio->inputDevices();
}

QCoro::Task<> WhisperSpeechService::prewarmAudioInput(std::optional<QString> microphoneDeviceUID)
{
    if (m_warmEngine && m_warmEngineDeviceUID == microphoneDeviceUID)
        co_return;
    try {
        auto engine = m_audio->makeEngine(microphoneDeviceUID);
        m_warmEngine = std::move(engine);
        m_warmEngineDeviceUID = microphoneDeviceUID;
    } catch (...) {
        // Warming is best effort: the capture's own start reports a failing input.
    }
}

QCoro::Task<EventStream<SpeechEvent>> WhisperSpeechService::start(QString localeIdentifier,
                                                                  std::optional<QString> microphoneDeviceUID,
                                                                  bool muteOtherAudio, bool saveAudio,
                                                                  bool detectSpeechEndpoint,
                                                                  MilestoneCallback milestones)
{
    co_await cancel();
    const QUuid generation = QUuid::createUuid();
    m_generation = generation;
    QPointer<WhisperSpeechService> self(this);

    std::unique_ptr<SpeechAudioEngine> engine;
    std::optional<SpeechAudioBackend::Recording> recording;
    try {
        // Resolved on the loading thread: a second start may take over meanwhile.
        auto resolve = [localeIdentifier] { return WhisperLanguage::forLocale(localeIdentifier); };
        auto resolving = m_loader.run(std::move(resolve));
        const std::optional<WhisperLanguage> language = co_await std::move(resolving);
        if (!self)
            throw CancellationError();
        if (!language)
            throw SovriError::speechUnavailable(audiotext::localized(QT_TRANSLATE_NOOP("Localizable", "不支持语言 ")) + localeIdentifier);
        ensureCurrent(generation);
        if (milestones)
            milestones(CaptureMilestone::speechLocaleResolved, MonotonicClock::now());

        if (m_warmEngine && m_warmEngineDeviceUID == microphoneDeviceUID) {
            engine = std::move(m_warmEngine);
            m_warmEngineDeviceUID.reset();
        } else {
            engine = m_audio->makeEngine(microphoneDeviceUID);
        }
        if (milestones)
            milestones(CaptureMilestone::audioEngineCreated, MonotonicClock::now());
        engine->checkInputFormat();
        if (milestones)
            milestones(CaptureMilestone::audioInputConfigured, MonotonicClock::now());
        if (saveAudio)
            recording = m_audio->prepareRecording(*engine);

        auto [raw, rawProducer] = EventStream<SpeechSamples>::make(EventStreamBuffering::keepingOldest(512));
        auto [events, eventsProducer] = EventStream<SpeechEvent>::make(EventStreamBuffering::unbounded());
        SpeechAudioTap tap{rawProducer, eventsProducer, recording ? recording->writer : nullptr, milestones};
        if (muteOtherAudio)
            m_outputMuteSnapshot = m_audio->muteDefaultOutput();
        try {
            engine->start(std::move(tap));
        } catch (...) {
            restoreOutputMute();
            rawProducer.finish();
            if (recording) {
                if (recording->writer)
                    recording->writer->close();
                m_audio->deleteRecording(recording->relativePath);
            }
            throw;
        }
        if (milestones)
            milestones(CaptureMilestone::audioEngineStarted, MonotonicClock::now());

        m_engine = std::move(engine);
        m_engineDeviceUID = microphoneDeviceUID;
        m_raw = rawProducer;
        m_events = eventsProducer;
        m_stopRequested = false;
        m_recordingWriter = recording ? recording->writer : nullptr;
        m_recordingPath = recording ? std::optional<QString>(recording->relativePath) : std::nullopt;
        m_ledger = TranscriptLedger();
        m_endpoints.disable();
        m_localeIdentifier = language->localeIdentifier;
        m_startedAt = MonotonicClock::now();
        m_milestones = std::move(milestones);
        m_reportedFirstPartial = false;
        m_pipelineToken = CancellationToken();
        m_pipelineDone = std::make_shared<Completion>();
        runPipeline(*language, std::move(raw), detectSpeechEndpoint, generation, *m_pipelineToken, m_pipelineDone);
        co_return std::move(events);
    } catch (...) {
        if (self && isCurrent(generation))
            m_generation.reset();
        throw;
    }
}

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

        std::shared_ptr<SpeechEngineLoading> engines = m_engines;
        auto load = [engines, files] {
            struct Loaded {
                std::shared_ptr<SpeechRecognizing> recognizer;
                std::unique_ptr<VoiceActivityDetecting> detector;
            };
            // Voice activity also decides what is decoded, with or without endpoint events.
            return Loaded{engines->recognizer(files.speechModel), engines->detector(files.voiceActivityModel)};
        };
        auto loading = m_loader.run(std::move(load), token);
        auto loaded = co_await std::move(loading);
        if (!self)
            throw CancellationError();
        ensureCurrent(generation);
        report(CaptureMilestone::analyzerCreated);

        auto analyzer = std::make_shared<WhisperAnalyzer>(loaded.recognizer, std::move(loaded.detector), language,
                                                          m_analyzerOptions);
        EventStream<AnalyzerResult> results = analyzer->takeResults();
        EventStream<bool> detections = analyzer->takeDetections();
        analyzer->start();
        report(CaptureMilestone::analyzerPrepared);

        m_analyzer = analyzer;
        if (detectSpeechEndpoint && !m_stopRequested)
            m_endpoints.enable();
        m_readersToken = CancellationToken();
        m_resultsDone = std::make_shared<Completion>();
        readResults(std::move(results), generation, *m_readersToken, m_resultsDone);
        if (detectSpeechEndpoint)
            readDetections(std::move(detections), generation, *m_readersToken);

        const std::weak_ptr<WhisperAnalyzer> feeding = analyzer;
        analyzer.reset();
        for (;;) {
            std::optional<SpeechSamples> audio = co_await raw.next(token);
            if (!self)
                throw CancellationError();
            ensureCurrent(generation);
            if (!audio)
                break;
            const auto target = feeding.lock();
            if (!target)
                throw CancellationError();
            if (target->push(std::move(audio->samples)) == EventStreamPush::dropped)
                throw SovriError::speechUnavailable(audiotext::backlog());
        }
        if (const auto target = feeding.lock())
            target->finishInput();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !CancellationError::isHeldBy(failure) && self)
        failSession(failure, generation);
    done->finish(failure);
}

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

void WhisperSpeechService::handleResult(const AnalyzerResult &result, const QUuid &generation)
{
    if (!m_generation || *m_generation != generation)
        return;
    m_ledger.apply(result.text, result.range, result.isFinal);
    const QString joined = TranscriptSpacing::normalize(m_ledger.transcript());
    if (!m_reportedFirstPartial && !joined.isEmpty()) {
        m_reportedFirstPartial = true;
        report(CaptureMilestone::firstPartial);
    }
    if (m_events)
        m_events->push(SpeechEvent::partial(joined));
}

void WhisperSpeechService::handleDetection(bool speechDetected, const QUuid &generation)
{
    if (!m_generation || *m_generation != generation || !m_endpoints.isEnabled())
        return;
    if (m_endpoints.observe(speechDetected, MonotonicClock::now()) == SpeechEndpointMonitor::Event::speechStarted
        && m_events)
        m_events->push(SpeechEvent::speechStarted());
    armSilenceTimer();
}

void WhisperSpeechService::armSilenceTimer()
{
    const auto deadline = m_endpoints.silenceDeadline();
    if (!deadline) {
        m_silenceTimer.stop();
        return;
    }
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - MonotonicClock::now());
    const int milliseconds = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, remaining.count()));
    // Repeated silence leaves a running timer alone.
    if (!m_silenceTimer.isActive())
        m_silenceTimer.start(milliseconds);
}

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

void WhisperSpeechService::disableEndpointEvents(const std::optional<QUuid> &generation)
{
    if (generation && !isCurrent(generation))
        return;
    m_endpoints.disable();
    m_silenceTimer.stop();
}

void WhisperSpeechService::restoreOutputMute()
{
    if (const auto snapshot = std::exchange(m_outputMuteSnapshot, std::nullopt))
        m_audio->restoreOutputMute(*snapshot);
}

void WhisperSpeechService::discardRecording()
{
    if (const auto writer = std::exchange(m_recordingWriter, nullptr))
        writer->close();
    if (const auto path = std::exchange(m_recordingPath, std::nullopt))
        m_audio->deleteRecording(*path);
}

void WhisperSpeechService::failSession(std::exception_ptr error, const QUuid &generation)
{
    if (!isCurrent(generation))
        return;
    disableEndpointEvents(generation);
    if (m_engine)
        m_engine->stop();
    if (m_raw)
        m_raw->finish();
    std::shared_ptr<WhisperAnalyzer> analyzer = m_analyzer;
    if (analyzer)
        analyzer->cancel();
    if (m_events)
        m_events->finish(error);
    restoreOutputMute();
    discardRecording();
    resetSession(generation); // the engine is released, not kept warm
    if (analyzer)
        release(std::move(analyzer));
}

void WhisperSpeechService::resetSession(const std::optional<QUuid> &generation)
{
    if (generation && !isCurrent(generation))
        return;
    for (auto *token : {&m_pipelineToken, &m_readersToken}) {
        if (*token)
            (*token)->cancel();
        token->reset();
    }
    m_silenceTimer.stop();
    m_pipelineDone.reset();
    m_resultsDone.reset();
    m_engine.reset();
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
    m_generation.reset();
}

QCoro::Task<> WhisperSpeechService::release(std::shared_ptr<WhisperAnalyzer> analyzer)
{
    if (!analyzer)
        co_return;
    analyzer->cancel();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> released = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([analyzer = std::move(analyzer), promise]() mutable {
        analyzer.reset();
        promise->finish();
    });
    co_await released;
}

QCoro::Task<SpeechTranscription> WhisperSpeechService::stop()
{
    if (!m_generation || !m_engine || !m_pipelineDone || !m_startedAt) {
        restoreOutputMute();
        throw SovriError::emptyTranscription();
    }
    const QUuid generation = *m_generation;
    const std::optional<QString> deviceUID = m_engineDeviceUID;
    QPointer<WhisperSpeechService> self(this);
    disableEndpointEvents(generation);

    m_stopRequested = true;
    m_engine->stop();
    // The dictated time ends here, not after the final decode.
    const double duration = timeInterval(MonotonicClock::now() - *m_startedAt);
    m_raw->finish();
    m_raw.reset();

    std::optional<QString> recording = m_recordingPath;
    if (const auto writer = std::exchange(m_recordingWriter, nullptr)) {
        writer->close();
        if (writer->hasWriteFailure()) {
            m_audio->deleteRecording(*m_recordingPath);
            m_recordingPath.reset();
            recording.reset();
        }
    }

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
        const std::shared_ptr<Completion> pipeline = m_pipelineDone;
        co_await pipeline->wait();
    } catch (...) {
        fail(std::current_exception());
    }
    if (!self || !isCurrent(generation)) {
        if (self)
            restoreOutputMute();
        throw CancellationError();
    }
    if (!m_analyzer || !m_resultsDone) {
        std::unique_ptr<SpeechAudioEngine> engine = std::move(m_engine);
        restoreOutputMute();
        discardRecording();
        resetSession(generation);
        m_warmEngine = std::move(engine);
        m_warmEngineDeviceUID = deviceUID;
        throw SovriError::emptyTranscription();
    }

    try {
        const std::shared_ptr<Completion> results = m_resultsDone;
        co_await results->wait();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self && !isCurrent(generation)) {
            restoreOutputMute();
            throw CancellationError();
        }
        fail(error);
    }
    if (!self || !isCurrent(generation)) {
        if (self)
            restoreOutputMute();
        throw CancellationError();
    }

    const QString text = TranscriptSpacing::normalize(m_ledger.transcript());
    std::unique_ptr<SpeechAudioEngine> engine = std::move(m_engine);
    std::shared_ptr<WhisperAnalyzer> analyzer = std::exchange(m_analyzer, nullptr);
    if (text.isEmpty()) {
        if (m_events)
            m_events->finish();
        restoreOutputMute();
        discardRecording();
        resetSession(generation);
        m_warmEngine = std::move(engine);
        m_warmEngineDeviceUID = deviceUID;
        release(std::move(analyzer));
        throw SovriError::emptyTranscription();
    }
    if (m_events) {
        m_events->push(SpeechEvent::finalTranscript(text));
        m_events->finish();
    }
    restoreOutputMute();
    SpeechTranscription transcription{text, m_localeIdentifier, duration, recording};
    m_recordingPath.reset(); // the file stays
    resetSession(generation);
    m_warmEngine = std::move(engine);
    m_warmEngineDeviceUID = deviceUID;
    release(std::move(analyzer));
    co_return transcription;
}

QCoro::Task<> WhisperSpeechService::cancel()
{
    const std::optional<QUuid> generation = m_generation;
    std::shared_ptr<WhisperAnalyzer> analyzer = m_analyzer;
    std::unique_ptr<SpeechAudioEngine> engine = std::move(m_engine);
    const std::optional<QString> deviceUID = m_engineDeviceUID;

    if (m_pipelineToken)
        m_pipelineToken->cancel();
    disableEndpointEvents(generation);
    if (engine)
        engine->stop();
    if (m_raw)
        m_raw->finish();
    if (analyzer)
        analyzer->cancel();
    if (m_events)
        m_events->finish(std::make_exception_ptr(SovriError::cancelled()));
    restoreOutputMute();
    discardRecording();
    resetSession(generation);
    if (engine) {
        m_warmEngine = std::move(engine);
        m_warmEngineDeviceUID = deviceUID;
    }
    if (analyzer)
        co_await release(std::move(analyzer));
}

QCoro::Task<LanguageResourceStatus> WhisperSpeechService::resourceStatus(QString localeIdentifier)
{
    co_return m_resources->status(localeIdentifier);
}

QCoro::Task<LanguageResourceStatus> WhisperSpeechService::prepareResources(QString localeIdentifier)
{
    auto preparing = m_resources->prepare(std::move(localeIdentifier));
    co_return co_await std::move(preparing);
}

} // namespace sovri
