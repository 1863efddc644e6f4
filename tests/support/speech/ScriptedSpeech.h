#pragma once

#include "core/model/SovriError.h"
#include "linux/speech/SpeechAudioInput.h"
#include "linux/speech/SpeechEngineLoading.h"
#include "linux/speech/SpeechRecognizing.h"

#include "tests/support/Settle.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace sovri {

// Scripted twins of the speech layer's engines and audio, for tests without a microphone.

// Loud samples are speech: the detector says so where any sample of a frame exceeds 0.05.
inline std::vector<float> tone(double seconds, float level = 0.5f)
{
    return std::vector<float>(static_cast<std::size_t>(seconds * 16000), level);
}

// Noise at a tenth of full scale, the same for the same seed.
inline std::vector<float> noise(double seconds, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (float &sample : samples)
        sample = normal(random);
    return samples;
}

// Every value of a stream until it ends; its error, if any, goes to `error`.
template<typename T> QList<T> collect(EventStream<T> &stream, std::exception_ptr *error = nullptr)
{
    QList<T> values;
    for (;;) {
        auto next = settle(stream.next());
        if (next.error) {
            if (error)
                *error = next.error;
            return values;
        }
        if (!next.value || !*next.value)
            return values;
        values.append(**next.value);
    }
}

class ScriptedVoiceActivity : public VoiceActivityDetecting {
public:
    std::vector<float> process(const float *samples, std::size_t count) override
    {
        std::vector<float> result;
        for (std::size_t begin = 0; begin < count; begin += 512) {
            float loudest = 0;
            for (std::size_t i = begin; i < std::min(count, begin + 512); ++i)
                loudest = std::max(loudest, std::abs(samples[i]));
            result.push_back(loudest > 0.05f ? 0.99f : 0.01f);
        }
        return result;
    }
};

// Answers every decode with one segment over the whole input, "w<n>" for the n-th decode (or the
// scripted texts). A gate holds decodes until opened; each decode polls the abort check.
class ScriptedRecognizer : public SpeechRecognizing {
public:
    std::optional<std::vector<WhisperSegment>> decode(const std::vector<float> &samples, const WhisperLanguage &,
                                                      const std::function<bool()> &shouldAbort) override
    {
        const int n = ++decodes;
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        while (closed && !(shouldAbort && shouldAbort()))
            changed.wait_for(lock, std::chrono::milliseconds(2));
        --waiting;
        if (shouldAbort && shouldAbort()) {
            aborted = true;
            return std::nullopt;
        }
        decodedSeconds.push_back(double(samples.size()) / 16000.0);
        WhisperSegment segment;
        segment.text = texts.isEmpty() ? " w" + std::to_string(n) : texts.value((n - 1) % texts.size()).toStdString();
        segment.startSeconds = 0;
        segment.endSeconds = double(samples.size()) / 16000.0;
        segment.noSpeechProbability = noSpeechProbability;
        return std::vector<WhisperSegment>{segment};
    }

    void close()
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    void open()
    {
        std::lock_guard lock(mutex);
        closed = false;
        changed.notify_all();
    }
    bool isWaiting()
    {
        std::lock_guard lock(mutex);
        return waiting > 0;
    }
    // Waits until a decode waits at the closed gate (for threads that need no event loop).
    bool awaitWaiting(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [this] { return waiting > 0; });
    }

    std::atomic<int> decodes{0};
    std::atomic<bool> aborted{false};
    QStringList texts;
    float noSpeechProbability = 0.01f;
    std::vector<double> decodedSeconds; // under the mutex

    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    int waiting = 0;
};

class ScriptedEngines : public SpeechEngineLoading {
public:
    std::shared_ptr<SpeechRecognizing> recognizer(const QString &) override
    {
        ++loads;
        return sharedRecognizer;
    }
    std::unique_ptr<VoiceActivityDetecting> detector(const QString &) override
    {
        return std::make_unique<ScriptedVoiceActivity>();
    }
    void unload() override { ++unloads; }

    std::shared_ptr<ScriptedRecognizer> sharedRecognizer = std::make_shared<ScriptedRecognizer>();
    std::atomic<int> loads{0};
    std::atomic<int> unloads{0};
};

// The analyser's listening thread held before it takes its input, as a machine busy with other
// work keeps it waiting, until released; give `hook()` to the analyser's options.
class HeldListener {
public:
    std::function<void()> hook()
    {
        return [this] {
            std::unique_lock lock(m_mutex);
            ++m_waits;
            m_changed.notify_all();
            // Bounded, so that a failed case cannot leave the analyser's threads held for good.
            m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_held; });
        };
    }
    // Once the listener waits here.
    bool awaitWaiting(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_waits > 0; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = true;
    int m_waits = 0;
};

class ScriptedRecording : public SpeechRecordingWriter {
public:
    bool hasWriteFailure() const override { return failed; }
    void close() override { closed = true; }
    bool failed = false;
    bool closed = false;
};

// Stands for the waits of a real input on its sound server (starting and stopping a stream).
using BlockingCall = std::shared_ptr<std::function<void()>>;

class ScriptedAudioEngine : public SpeechAudioEngine {
public:
    void start(SpeechAudioTap given) override
    {
        if (blocking && *blocking)
            (*blocking)();
        if (failStart)
            throw SovriError::speechUnavailable(QStringLiteral("engine refused"));
        tap.emplace(std::move(given));
        running = true;
    }
    void stop() override
    {
        if (running && blocking && *blocking)
            (*blocking)();
        running = false;
        tap.reset();
    }
    // As the tap does: one buffer at a time; those the stream refused are counted.
    void feed(const std::vector<float> &samples, std::size_t buffer = 683)
    {
        for (std::size_t i = 0; tap && i < samples.size(); i += buffer)
            if (tap->audio.push(SpeechSamples{{samples.begin() + std::ptrdiff_t(i),
                                               samples.begin() + std::ptrdiff_t(std::min(samples.size(), i + buffer))}})
                == EventStreamPush::dropped)
                ++dropped;
    }
    int dropped = 0;

    bool failStart = false;
    bool running = false;
    std::optional<SpeechAudioTap> tap;
    BlockingCall blocking;
};

class ScriptedAudioBackend : public SpeechAudioBackend {
public:
    QList<AudioInputDevice> inputDevices() override
    {
        return {AudioInputDevice(QStringLiteral("mic"), QStringLiteral("Microphone"), true)};
    }
    std::unique_ptr<SpeechAudioEngine> makeEngine(const std::optional<QString> &) override
    {
        ++enginesMade;
        auto engine = std::make_unique<ScriptedAudioEngine>();
        engine->failStart = failNextStart;
        engine->blocking = blocking;
        latest = engine.get();
        return engine;
    }
    // The warm engine as the audio layer keeps it, for one microphone, dropped once the input's
    // configuration changed.
    std::unique_ptr<SpeechAudioEngine> takeWarmEngine(const std::optional<QString> &deviceUID) override
    {
        std::unique_ptr<SpeechAudioEngine> engine = std::move(warm);
        const bool serves = engine && !configurationChanged.exchange(false) && warmDeviceUID == deviceUID;
        return serves ? std::move(engine) : nullptr;
    }
    void installWarmEngine(std::unique_ptr<SpeechAudioEngine> engine, std::optional<QString> deviceUID) override
    {
        configurationChanged = false;
        warm = std::move(engine);
        warmDeviceUID = std::move(deviceUID);
    }
    void prewarm(const std::optional<QString> &deviceUID) override
    {
        if (hasWarmEngine() && warmDeviceUID == deviceUID)
            return;
        warm.reset();
        try {
            installWarmEngine(makeEngine(deviceUID), deviceUID);
        } catch (...) {
        }
    }
    bool hasWarmEngine() override
    {
        if (configurationChanged.exchange(false))
            warm.reset();
        return warm != nullptr;
    }

    std::optional<OutputMuteSnapshot> muteDefaultOutput() override
    {
        muted = true;
        return OutputMuteSnapshot{QStringLiteral("sink"), false};
    }
    void restoreOutputMute(const OutputMuteSnapshot &snapshot) override { muted = snapshot.wasMuted; }
    Recording prepareRecording(SpeechAudioEngine &) override
    {
        const QString name = QStringLiteral("rec%1.caf").arg(++recordingsMade);
        recordings.append(name);
        lastWriter = std::make_shared<ScriptedRecording>();
        return Recording{lastWriter, name};
    }
    void deleteRecording(const QString &relativePath) override { recordings.removeAll(relativePath); }

    bool failNextStart = false;
    BlockingCall blocking = std::make_shared<std::function<void()>>(); // given to every engine
    bool muted = false;
    int enginesMade = 0;
    int recordingsMade = 0;
    QStringList recordings; // the files that exist
    std::shared_ptr<ScriptedRecording> lastWriter;
    ScriptedAudioEngine *latest = nullptr; // owned by the service
    std::unique_ptr<SpeechAudioEngine> warm;
    std::optional<QString> warmDeviceUID;
    std::atomic<bool> configurationChanged{false}; // set by a test: the warm engine's input changed
};

} // namespace sovri
