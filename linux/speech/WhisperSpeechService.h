#pragma once

#include "core/async/CancellationToken.h"
#include "core/async/SerialExecutor.h"
#include "core/contracts/SpeechTranscribing.h"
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

#include <memory>
#include <optional>

namespace sovri {

// The speech service over whisper: one capture at a time, from the microphone through the
// analyser to live and final transcripts, with endpoint events, the output mute and a recording.
// It lives on the thread that calls it (which runs a Qt event loop) and touches its state only
// there, so its operations interleave only at their waits; every wait is followed by a check of
// the capture's generation. Decoding runs on the analyser's threads, loading on a thread of its own.
class WhisperSpeechService : public QObject, public SpeechTranscribing {
    Q_OBJECT

public:
    WhisperSpeechService(std::shared_ptr<SpeechAudioBackend> audio, std::shared_ptr<WhisperSpeechResources> resources,
                         std::shared_ptr<SpeechEngineLoading> engines, WhisperAnalyzerOptions analyzerOptions = {},
                         QObject *parent = nullptr);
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

    // For tests: whether a capture is under way, and whether a warm engine waits.
    bool hasSession() const { return m_generation.has_value(); }
    bool hasWarmEngine() const { return m_warmEngine != nullptr; }

private:
    struct Completion; // the outcome of a background task, awaited by stop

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

    std::unique_ptr<SpeechAudioEngine> m_warmEngine;
    std::optional<QString> m_warmEngineDeviceUID;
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
};

} // namespace sovri
