#pragma once

#include "core/async/EventStream.h"
#include "core/model/capture/CaptureTimeLimit.h"
#include "linux/speech/SimplifiedChineseConverter.h"
#include "linux/speech/SpeechRecognizing.h"
#include "linux/speech/TranscriptLedger.h"
#include "linux/speech/WhisperLanguage.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sovri {

struct WhisperAnalyzerOptions {
    // Samples that may wait for the listening thread: a whole take, so that a listener the
    // machine keeps waiting delays the results instead of failing the capture.
    static constexpr std::size_t inputLimit = std::size_t(captureAudioKept.count()) * 16000;

    double liveIntervalSeconds = 0.5; // new audio between two live decodes of the open window
    // The open window is committed before it grows past this, also when no pause comes: what
    // is open at the stop is decoded while the user waits, after the live decode under way.
    double maximumWindowSeconds = 6;
    float speechThreshold = 0.5f;
    int hangoverFrames = 6;           // 6 frames of 32 ms: silence is called after 192 ms
    double speechPaddingSeconds = 0.1;
    float noSpeechThreshold = 0.6f;   // segments above this are dropped: whisper invents text on silence
    // Test hook: runs on the listening thread before each take of the input, so that a test can
    // play a listener that waits for the processor.
    std::function<void()> beforeTakingInput;
};

// Where the time went from the end of the input to the end of the results.
struct WhisperAnalyzerTail {
    double waitSeconds = 0;         // until the decode under way at the end had returned
    double decodeSeconds = 0;       // the decodes after that
    double decodedAudioSeconds = 0; // of audio, in those decodes
    double totalSeconds = 0;

    bool operator==(const WhisperAnalyzerTail &) const = default;
};

// One result for the transcript: a live guess for the open window, or a final piece.
struct AnalyzerResult {
    QString text;
    TranscriptLedger::Range range;
    bool isFinal = false;

    bool operator==(const AnalyzerResult &) const = default;
};

// The recogniser of one capture over whisper. Audio comes in 16 kHz mono through `push`, up to a
// whole take waiting; a listening thread drains it at once into the analyser's own buffer and
// runs voice activity on every frame. When the machine is busy the live decodes fall behind or
// pause and the finals come later; no audio is lost. A decoding
// thread re-decodes the open window [commit point, now] after every `liveIntervalSeconds` of new
// audio and reports it as one volatile result; at a pause of the voice-activity detector, or
// before the window grows past `maximumWindowSeconds`, it reports the window's completed segments
// as finals and moves the commit point. Only the stretch the detector marks as speech is decoded.
// After `finishInput` the uncommitted tail is decoded as finals and the results stream ends;
// `cancel` aborts a running decode and ends both streams with a cancellation.
class WhisperAnalyzer {
public:
    // Without a detector all audio counts as speech and no verdicts are reported.
    WhisperAnalyzer(std::shared_ptr<SpeechRecognizing> recognizer, std::unique_ptr<VoiceActivityDetecting> detector,
                    WhisperLanguage language, WhisperAnalyzerOptions options = {});
    // Cancels and waits for both threads.
    ~WhisperAnalyzer();

    WhisperAnalyzer(const WhisperAnalyzer &) = delete;
    WhisperAnalyzer &operator=(const WhisperAnalyzer &) = delete;

    // The two streams, taken once each before `start`.
    EventStream<AnalyzerResult> takeResults();
    // The detector's verdicts (true: speech), each change once.
    EventStream<bool> takeDetections();
    void start();

    // Any thread. `dropped` when the samples waiting would pass `inputLimit`.
    EventStreamPush push(std::vector<float> samples);
    void finishInput();
    void cancel();

    // Seconds of audio received so far.
    double receivedSeconds() const;
    // Once the results have ended after `finishInput`.
    WhisperAnalyzerTail tail() const;

private:
    void listen();
    void decodeLoop();
    struct Window {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    // The speech stretch of [begin, end), padded; empty when the detector heard none.
    Window speechWithin(std::size_t begin, std::size_t end) const;
    // A live decode also stops once the input has ended.
    std::optional<std::vector<WhisperSegment>> decodeWindow(Window speech, bool live);
    // Returns the new commit point.
    std::size_t commit(Window window, bool keepLastSegment);
    // Reports the window's segments as finals; with `keepLastSegment` the last of several stays
    // open. Returns the new commit point.
    std::size_t commitSegments(Window window, std::vector<WhisperSegment> segments, bool keepLastSegment);
    // The segments of the window's speech; none without speech or when the input ended meanwhile.
    std::optional<std::vector<WhisperSegment>> decodeLive(Window window);
    void reportLive(Window window, const std::vector<WhisperSegment> &segments);
    std::size_t receivedSamples() const;
    QString cleaned(const std::string &text) const;

    const std::shared_ptr<SpeechRecognizing> m_recognizer;
    const std::unique_ptr<VoiceActivityDetecting> m_detector;
    const WhisperLanguage m_language;
    const WhisperAnalyzerOptions m_options;
    std::unique_ptr<SimplifiedChineseConverter> m_simplified;

    std::optional<EventStream<AnalyzerResult>> m_resultsStream;
    std::optional<EventStream<bool>> m_detectionsStream;
    std::optional<EventStreamProducer<AnalyzerResult>> m_results;
    std::optional<EventStreamProducer<bool>> m_detections;

    // The input queue.
    std::mutex m_inputMutex;
    std::condition_variable m_inputReady;
    std::deque<std::vector<float>> m_input;
    std::size_t m_inputSamples = 0;
    bool m_inputFinished = false;

    // The analyser's own buffer, written by the listening thread.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<float> m_audio;
    std::vector<bool> m_speechFrames; // per frame, after hangover
    std::size_t m_latestPause = 0;    // sample where the latest silence verdict fell
    bool m_listeningDone = false;

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_inputEnded{false};
    std::chrono::steady_clock::time_point m_inputEndedAt; // under m_mutex
    WhisperAnalyzerTail m_tail;                            // under m_mutex
    std::thread m_listener;
    std::thread m_decoder;

    // Decoding thread only.
    std::size_t m_commit = 0;
    std::size_t m_lastLive = 0;
    double m_lastFinalEnd = 0;
    std::size_t m_decodeLag = 0; // how long the last live decode ran, in samples of audio
    bool m_tailBegun = false;
};

} // namespace sovri
