#pragma once

#include "core/async/CancellationToken.h"
#include "core/async/SerialExecutor.h"
#include "core/contracts/SpeechTranscribing.h"
#include "intelligence/local/SuspendAwareTimer.h"
#include "linux/speech/SpeechAudioInput.h"
#include "linux/speech/SpeechEndpointMonitor.h"
#include "linux/speech/SpeechEngineLoading.h"
#include "linux/speech/TranscriptLedger.h"
#include "linux/speech/WhisperAnalyzer.h"
#include "linux/speech/WhisperSpeechResources.h"

#include <QFuture>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sovri {

// The speech engine's hundreds of megabytes go back to the system once no capture has run for
// `delay`, as the local language model's do; the next capture loads the engine again (as the
// first one after launch does), its audio buffered meanwhile.
struct SpeechIdleUnload {
    static constexpr std::chrono::milliseconds defaultDelay{std::chrono::seconds(300)};

    std::chrono::milliseconds delay = defaultDelay;
    // The timer that counts it; none: one on the boot clock, which counts a suspend too.
    std::function<std::unique_ptr<SuspendAwareTimer>()> makeTimer;
};

// The speech service over whisper: one capture at a time, from the microphone through the
// analyser to live and final transcripts, with endpoint events, the output mute and a recording.
// It lives on the thread that calls it (which runs a Qt event loop, usually the window's) and
// touches its state only there, so its operations interleave only at their waits; every wait is
// followed by a check of the capture's generation. Nothing that blocks runs there: decoding runs
// on the analyser's threads, locale and engine loading on a loading thread, and every call into
// the audio layer (binding, starting and stopping the input, the mute, the recording files) on an
// audio thread of its own, in order. Milestones are reported on the caller's thread, except the
// first audio buffer, which the tap reports.
class WhisperSpeechService : public QObject, public SpeechTranscribing {
    Q_OBJECT

public:
    WhisperSpeechService(std::shared_ptr<SpeechAudioBackend> audio, std::shared_ptr<WhisperSpeechResources> resources,
                         std::shared_ptr<SpeechEngineLoading> engines, WhisperAnalyzerOptions analyzerOptions = {},
                         SpeechIdleUnload idleUnload = {}, QObject *parent = nullptr);
    ~WhisperSpeechService() override;

    QCoro::Task<QList<AudioInputDevice>> availableInputDevices() override;
    QCoro::Task<EventStream<SpeechEvent>> start(QString localeIdentifier, std::optional<QString> microphoneDeviceUID,
                                                bool muteOtherAudio, bool saveAudio, bool detectSpeechEndpoint,
                                                MilestoneCallback milestones) override;
    QCoro::Task<SpeechTranscription> stop() override;
    QCoro::Task<> cancel() override;
    QCoro::Task<LanguageResourceStatus> resourceStatus(QString localeIdentifier) override;
    QCoro::Task<LanguageResourceStatus> prepareResources(QString localeIdentifier) override;
    QCoro::Task<> prewarmAudioInput(std::optional<QString> microphoneDeviceUID) override;

    // For tests, between calls: whether a capture is under way, and whether a warm engine waits.
    bool hasSession() const { return m_generation.has_value(); }
    bool hasWarmEngine() const { return m_audio->hasWarmEngine(); }
    // For benchmarks: where the last stop's time went in the analyser.
    std::optional<WhisperAnalyzerTail> lastTail() const { return m_lastTail; }

private:
    struct Completion; // the outcome of a background task, awaited by stop
    struct OpenedInput; // what the audio thread made for a start

    QCoro::Task<SpeechTranscription> stopCapture();
    // Stops the engine on the audio thread, then keeps it warm for the microphone or releases it.
    void retireEngine(std::unique_ptr<SpeechAudioEngine> engine, bool keepWarm,
                      const std::optional<QString> &deviceUID);
    // Undoes what the audio thread made for a start that was replaced meanwhile.
    void abandonInput(OpenedInput input, EventStreamProducer<SpeechSamples> raw);
    // Completes once everything queued on the audio thread so far has run.
    QCoro::Task<> settleAudio();
    // Ends the capture that runs or is starting, at once; answers its analyser, still to release.
    std::shared_ptr<WhisperAnalyzer> endCapture();
    // Releases the ended capture's analyser and waits for its audio to settle.
    QCoro::Task<> settleEnded(std::shared_ptr<WhisperAnalyzer> analyzer);

    QCoro::Task<> runPipeline(WhisperLanguage language, EventStream<SpeechSamples> raw, bool detectSpeechEndpoint,
                              QUuid generation, CancellationToken token, std::shared_ptr<Completion> done);
    QCoro::Task<> readResults(EventStream<AnalyzerResult> results, QUuid generation, CancellationToken token,
                              std::shared_ptr<Completion> done);
    QCoro::Task<> readDetections(EventStream<bool> detections, QUuid generation, CancellationToken token);

    void handleResult(const AnalyzerResult &result, const QUuid &generation);
    void handleDetection(bool speechDetected, const QUuid &generation);
    void armSilenceTimer();
    void silenceTimerFired();
    void disableEndpointEvents(const std::optional<QUuid> &generation);
    void failSession(std::exception_ptr error, const QUuid &generation);
    void resetSession(const std::optional<QUuid> &generation);
    void restoreOutputMute();
    void discardRecording();
    // Counts the idle delay again from now; a capture under way when it ends keeps the engine.
    void scheduleIdleUnload();
    void unloadIfIdle();
    bool isCurrent(const std::optional<QUuid> &generation) const { return m_generation == generation; }
    void ensureCurrent(const QUuid &generation) const;
    void report(CaptureMilestone milestone) const;
    // Destroys the analyser off this thread: its destructor waits for an aborted decode.
    QCoro::Task<> release(std::shared_ptr<WhisperAnalyzer> analyzer);

    std::shared_ptr<SpeechAudioBackend> m_audio;
    std::shared_ptr<WhisperSpeechResources> m_resources;
    std::shared_ptr<SpeechEngineLoading> m_engines;
    WhisperAnalyzerOptions m_analyzerOptions;
    SerialExecutor m_loader{QStringLiteral("speech-loader")};
    SpeechIdleUnload m_idleUnload;
    std::unique_ptr<SuspendAwareTimer> m_idleTimer;

    std::optional<OutputMuteSnapshot> m_outputMuteSnapshot;
    QString m_localeIdentifier;

    // The session.
    std::optional<QUuid> m_generation;
    std::unique_ptr<SpeechAudioEngine> m_engine;
    std::optional<QString> m_engineDeviceUID;
    std::shared_ptr<WhisperAnalyzer> m_analyzer;
    std::optional<EventStreamProducer<SpeechSamples>> m_raw;
    std::optional<EventStreamProducer<SpeechEvent>> m_events;
    std::optional<CancellationToken> m_pipelineToken;
    std::optional<CancellationToken> m_readersToken;
    std::shared_ptr<Completion> m_pipelineDone;
    std::shared_ptr<Completion> m_resultsDone;
    bool m_stopRequested = false;
    std::shared_ptr<SpeechRecordingWriter> m_recordingWriter;
    std::optional<QString> m_recordingPath;
    std::optional<MonotonicInstant> m_startedAt;
    MilestoneCallback m_milestones;
    TranscriptLedger m_ledger;
    bool m_reportedFirstPartial = false;
    SpeechEndpointMonitor m_endpoints;
    QTimer m_silenceTimer;
    std::optional<WhisperAnalyzerTail> m_lastTail;

    // Last, so destroyed first: it runs what is still queued (an engine to stop, a mute to
    // restore, a file to delete) before the rest goes.
    SerialExecutor m_audioWorker{QStringLiteral("speech-audio")};
};

} // namespace sovri
