/*
 * Turns queued samples into live guesses and final pieces on two threads. push() fills a queue
 * under m_inputMutex; listen() drains it, judges each frame and appends audio and verdicts under
 * m_mutex; decodeLoop() waits on m_changed, decodes from m_commit onward and pushes results.
 * Positions are sample indexes from the start of the capture, and nothing is removed from m_audio,
 * so they stay valid while the buffer grows. Decodes run with no lock held, so listening goes on
 * meanwhile. A run is start(), pushes, then finishInput() or cancel().
 */
#include "linux/speech/WhisperAnalyzer.h"

#include "core/async/CancellationError.h"
#include "core/text/UnicodeText.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace sovri {

namespace {

constexpr std::size_t frame = WhisperVoiceActivityDetector::frameSamples;
constexpr double sampleRate = WhisperEngine::sampleRate;

double seconds(std::size_t samples)
{
    return static_cast<double>(samples) / sampleRate;
}

std::size_t samples(double seconds)
{
    // Negative times count as 0, since converting a negative double to an unsigned type is
    // undefined; fractions of a sample are cut off.
    return static_cast<std::size_t>(std::max(0.0, seconds) * sampleRate);
}

// A final piece is never zero-length.
constexpr double shortestFinal = 0.01;

} // namespace

WhisperAnalyzer::WhisperAnalyzer(std::shared_ptr<SpeechRecognizing> recognizer,
                                 std::unique_ptr<VoiceActivityDetecting> detector, WhisperLanguage language,
                                 WhisperAnalyzerOptions options)
    : m_recognizer(std::move(recognizer)), m_detector(std::move(detector)), m_language(std::move(language)),
      m_options(options)
{
    if (m_language.simplifiedChinese)
        m_simplified = std::make_unique<SimplifiedChineseConverter>();
    auto [results, resultsProducer] = EventStream<AnalyzerResult>::make(EventStreamBuffering::unbounded());
    auto [detections, detectionsProducer] = EventStream<bool>::make(EventStreamBuffering::unbounded());
    m_resultsStream.emplace(std::move(results));
    m_detectionsStream.emplace(std::move(detections));
    m_results.emplace(std::move(resultsProducer));
    m_detections.emplace(std::move(detectionsProducer));
}

WhisperAnalyzer::~WhisperAnalyzer()
{
    cancel();
    // A thread is not joinable when start() was never called.
    if (m_listener.joinable())
        m_listener.join();
    if (m_decoder.joinable())
        m_decoder.join();
}

EventStream<AnalyzerResult> WhisperAnalyzer::takeResults()
{
    EventStream<AnalyzerResult> stream = std::move(*m_resultsStream);
    m_resultsStream.reset();
    return stream;
}

EventStream<bool> WhisperAnalyzer::takeDetections()
{
    EventStream<bool> stream = std::move(*m_detectionsStream);
    m_detectionsStream.reset();
    return stream;
}

void WhisperAnalyzer::start()
{
    m_listener = std::thread([this] { listen(); });
    m_decoder = std::thread([this] { decodeLoop(); });
}

EventStreamPush WhisperAnalyzer::push(std::vector<float> samples)
{
    {
        std::lock_guard lock(m_inputMutex);
        if (m_inputFinished || m_cancelled)
            return EventStreamPush::terminated;
        // A chunk that does not fit is refused whole. The count covers only what still waits,
        // because listen() sets it back to 0 when it takes the queue.
        if (m_inputSamples + samples.size() > WhisperAnalyzerOptions::inputLimit)
            return EventStreamPush::dropped;
        m_inputSamples += samples.size();
        m_input.push_back(std::move(samples));
    }
    m_inputReady.notify_one();
    return EventStreamPush::enqueued;
}

void WhisperAnalyzer::finishInput()
{
    {
        std::lock_guard lock(m_inputMutex);
        m_inputFinished = true;
    }
    {
        std::lock_guard lock(m_mutex);
        // Stored before m_inputEnded is raised, so that the decoding thread, once it sees the
        // flag, has a start for the tail times.
        m_inputEndedAt = std::chrono::steady_clock::now();
    }
    // A live guess still decoding would be replaced by the tail's finals at once.
    m_inputEnded = true;
    m_inputReady.notify_one();
}

void WhisperAnalyzer::cancel()
{
    if (m_cancelled.exchange(true))
        return;
    {
        std::lock_guard lock(m_inputMutex);
        // The listener's wait tests m_inputFinished and not m_cancelled, so without this an idle
        // listener would sleep on and the destructor's join would hang.
        m_inputFinished = true;
    }
    m_inputReady.notify_one();
    {
        // The empty lock prevents a lost wake-up. m_cancelled changes outside m_mutex, so the
        // decoder could test it, find it false and go to sleep just after the notification; once
        // this lock was held, the decoder either sees the flag or is already waiting.
        std::lock_guard lock(m_mutex);
    }
    m_changed.notify_all();
}

WhisperAnalyzerTail WhisperAnalyzer::tail() const
{
    std::lock_guard lock(m_mutex);
    return m_tail;
}

double WhisperAnalyzer::receivedSeconds() const
{
    std::lock_guard lock(m_mutex);
    return seconds(m_audio.size());
}

void WhisperAnalyzer::listen()
{
    std::vector<float> pending; // samples short of a whole frame
    bool speaking = false;
    int silentFrames = 0;
    bool failed = false;
    for (;;) {
        std::deque<std::vector<float>> taken;
        bool finished = false;
        if (m_options.beforeTakingInput)
            m_options.beforeTakingInput();
        {
            std::unique_lock lock(m_inputMutex);
            m_inputReady.wait(lock, [&] { return !m_input.empty() || m_inputFinished; });
            // Taking the whole queue by swap keeps the lock short, so push() hardly waits while
            // the detector runs.
            taken.swap(m_input);
            m_inputSamples = 0;
            finished = m_inputFinished;
        }
        if (m_cancelled)
            break;
        for (std::vector<float> &chunk : taken)
            pending.insert(pending.end(), chunk.begin(), chunk.end());
        // A partial frame is analysed only at the end of the input.
        const std::size_t whole = finished ? pending.size() : pending.size() / frame * frame;
        std::vector<float> probabilities;
        // A few frames at a time, so that a cancellation does not wait for a long backlog.
        constexpr std::size_t batch = 8 * frame;
        for (std::size_t begin = 0; m_detector && begin < whole && !failed && !m_cancelled; begin += batch) {
            try {
                const auto part = m_detector->process(pending.data() + begin, std::min(batch, whole - begin));
                probabilities.insert(probabilities.end(), part.begin(), part.end());
            } catch (...) {
                // Detection stops; transcription goes on with all audio counted as speech.
                failed = true;
                m_detections->finish(std::current_exception());
            }
        }
        if (m_cancelled)
            break;
        std::vector<bool> verdicts;
        const std::size_t frames = (whole + frame - 1) / frame;
        std::size_t pause = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            bool speech = true;
            // A frame without a probability keeps the verdict speech, so it is decoded rather than
            // lost.
            if (m_detector && !failed && i < probabilities.size()) {
                const bool heard = probabilities[i] >= m_options.speechThreshold;
                if (heard) {
                    silentFrames = 0;
                    if (!speaking) {
                        speaking = true;
                        m_detections->push(true);
                    }
                } else if (speaking && ++silentFrames >= m_options.hangoverFrames) {
                    speaking = false;
                    m_detections->push(false);
                    pause = i + 1;
                }
                speech = speaking || heard;
            }
            verdicts.push_back(speech);
        }
        {
            // Audio and verdicts grow under one lock, so that entry f of m_speechFrames describes
            // the samples from f * frame on whenever the decoder looks.
            std::lock_guard lock(m_mutex);
            const std::size_t firstFrame = m_speechFrames.size();
            m_audio.insert(m_audio.end(), pending.begin(), pending.begin() + std::ptrdiff_t(whole));
            m_speechFrames.insert(m_speechFrames.end(), verdicts.begin(), verdicts.end());
            // The pause was counted within this round and is shifted by the frames already stored.
            // The minimum matters for a short last frame, whose end would lie past the audio.
            if (pause > 0)
                m_latestPause = std::min(m_audio.size(), (firstFrame + pause) * frame);
            if (finished)
                m_listeningDone = true;
        }
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(whole));
        m_changed.notify_all();
        if (finished)
            break;
    }
    // After a detector failure the stream has already ended with that exception.
    if (!failed)
        m_detections->finish();
}

// Trims silence only at the two ends; pauses between the first and last speech frame stay in. With
// 512-sample frames, speech in frames 10 to 19 and 1600 samples of padding, the window 0 to 16000
// becomes 3520 to 11840.
WhisperAnalyzer::Window WhisperAnalyzer::speechWithin(std::size_t begin, std::size_t end) const
{
    std::lock_guard lock(m_mutex);
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t f = begin / frame; f * frame < end && f < m_speechFrames.size(); ++f) {
        if (!m_speechFrames[f])
            continue;
        if (!first)
            first = f;
        last = f;
    }
    if (!first)
        return {};
    const std::size_t pad = samples(m_options.speechPaddingSeconds);
    // The comparison comes before the subtraction because the unsigned result would wrap near the
    // start of the audio.
    const std::size_t from = std::max(begin, *first * frame > pad ? *first * frame - pad : 0);
    const std::size_t to = std::min(end, (last + 1) * frame + pad);
    return from < to ? Window{from, to} : Window{};
}

std::optional<std::vector<WhisperSegment>> WhisperAnalyzer::decodeWindow(Window speech, bool live)
{
    std::vector<float> audio;
    {
        std::lock_guard lock(m_mutex);
        // Decoding works on a copy, since the listener may reallocate m_audio meanwhile.
        audio.assign(m_audio.begin() + std::ptrdiff_t(speech.begin), m_audio.begin() + std::ptrdiff_t(speech.end));
    }
    const auto began = std::chrono::steady_clock::now();
    auto decoded = m_recognizer->decode(audio, m_language,
                                        [this, live] { return m_cancelled.load() || (live && m_inputEnded.load()); });
    // Only decodes begun after the loop noticed the end of the input count towards the tail; an
    // aborted one adds its time but no audio.
    if (m_tailBegun) {
        std::lock_guard lock(m_mutex);
        m_tail.decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (decoded)
            m_tail.decodedAudioSeconds += seconds(audio.size());
    }
    if (!decoded)
        return std::nullopt;
    std::vector<WhisperSegment> kept;
    for (WhisperSegment &segment : *decoded) {
        if (segment.noSpeechProbability > m_options.noSpeechThreshold)
            continue;
        // Segment times count from the first decoded sample, which is the start of the speech and
        // not of the window. A segment at 0.5 s in speech from sample 3520 (0.22 s) moves to 0.72
        // s.
        segment.startSeconds += seconds(speech.begin);
        segment.endSeconds += seconds(speech.begin);
        kept.push_back(std::move(segment));
    }
    return kept;
}

QString WhisperAnalyzer::cleaned(const std::string &text) const
{
    QString result = UnicodeText::trimmed(QString::fromStdString(text));
    if (m_simplified)
        result = m_simplified->convert(result);
    return result;
}

std::size_t WhisperAnalyzer::commit(Window window, bool keepLastSegment)
{
    std::vector<WhisperSegment> segments;
    const Window speech = speechWithin(window.begin, window.end);
    // A window without speech skips the decode but is still committed, which clears its guesses
    // and moves the commit point on.
    if (speech.end > speech.begin) {
        auto decoded = decodeWindow(speech, false);
        // A decode that is not live stops only for a cancellation.
        if (!decoded)
            throw CancellationError();
        segments = std::move(*decoded);
    }
    return commitSegments(window, std::move(segments), keepLastSegment);
}

std::size_t WhisperAnalyzer::commitSegments(Window window, std::vector<WhisperSegment> segments, bool keepLastSegment)
{
    const double windowStart = seconds(window.begin);
    const double windowEnd = seconds(window.end);
    std::size_t newCommit = window.end;
    std::optional<WhisperSegment> open;
    // A lone segment is committed whole, as holding it back would leave nothing final.
    if (keepLastSegment && segments.size() > 1) {
        // The last segment may be cut off: it stays in the next window, shown as a live guess.
        newCommit = std::clamp(samples(segments.back().startSeconds), window.begin + 1, window.end);
        open = std::move(segments.back());
        segments.pop_back();
    }
    const double commitEnd = seconds(newCommit);
    // Erases the live guesses of the window; finals before it only touch it.
    m_results->push(AnalyzerResult{QString(), {windowStart, windowEnd - windowStart}, true});
    for (const WhisperSegment &segment : segments) {
        const QString text = cleaned(segment.text);
        if (text.isEmpty())
            continue;
        // Finals must not overlap, because a later one would erase the earlier in the ledger. Each
        // therefore starts no earlier than the end of the one before and ends by the commit point,
        // unless the minimum length pushes it on.
        const double start = std::max({segment.startSeconds, windowStart, m_lastFinalEnd});
        double end = std::min(segment.endSeconds, commitEnd);
        if (end - start < shortestFinal)
            end = start + shortestFinal;
        m_results->push(AnalyzerResult{text, {start, end - start}, true});
        m_lastFinalEnd = end;
    }
    // Covers silence after the last segment too, so the next window's finals begin at or after the
    // commit point.
    m_lastFinalEnd = std::max(m_lastFinalEnd, commitEnd);
    if (open) {
        const QString text = cleaned(open->text);
        if (!text.isEmpty())
            m_results->push(AnalyzerResult{text, {commitEnd, windowEnd - commitEnd}, false});
    }
    return newCommit;
}

std::optional<std::vector<WhisperSegment>> WhisperAnalyzer::decodeLive(Window window)
{
    const Window speech = speechWithin(window.begin, window.end);
    // Silence is not decoded, and no live result is sent for it.
    if (speech.end <= speech.begin)
        return std::nullopt;
    auto decoded = decodeWindow(speech, true);
    if (!decoded && m_cancelled)
        throw CancellationError();
    return decoded; // none when the input ended: the tail's finals follow
}

void WhisperAnalyzer::reportLive(Window window, const std::vector<WhisperSegment> &segments)
{
    QStringList texts;
    for (const WhisperSegment &segment : segments) {
        const QString text = cleaned(segment.text);
        if (!text.isEmpty())
            texts.append(text);
    }
    TranscriptLedger joined;
    // The ledger is borrowed for its spacing rules. Each text gets its own unit range, 0 to 1,
    // then 1 to 2, so none replaces another and their order holds.
    for (qsizetype i = 0; i < texts.size(); ++i)
        joined.apply(texts[i], {double(i), 1}, true);
    const double start = seconds(window.begin);
    // One volatile result spans the whole window and so replaces the previous guess; with no text
    // left it only erases it.
    m_results->push(AnalyzerResult{joined.transcript(), {start, seconds(window.end) - start}, false});
}

std::size_t WhisperAnalyzer::receivedSamples() const
{
    std::lock_guard lock(m_mutex);
    return m_audio.size();
}

void WhisperAnalyzer::decodeLoop()
{
    // At least 1, because with an interval of 0 the wait below would always be satisfied and the
    // loop would spin.
    const std::size_t liveInterval = std::max<std::size_t>(1, samples(m_options.liveIntervalSeconds));
    const std::size_t maximumWindow = samples(m_options.maximumWindowSeconds);
    try {
        for (;;) {
            std::size_t end = 0;
            std::size_t pause = 0;
            bool done = false;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_cancelled || m_listeningDone || m_audio.size() >= m_lastLive + liveInterval
                        || m_latestPause > m_commit;
                });
                if (m_cancelled)
                    throw CancellationError();
                // The round works from these copies; audio that arrives during a decode is seen in
                // the next round.
                end = m_audio.size();
                pause = m_latestPause;
                done = m_listeningDone;
                if (m_inputEnded && !m_tailBegun) {
                    m_tailBegun = true;
                    m_tail.waitSeconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_inputEndedAt).count();
                }
            }
            // Windows the decodes fell behind on are committed in pieces within the bound, each
            // cut at its last segment so that no word is split at a piece's end.
            const auto commitWithinBound = [&](std::size_t until) {
                // Each piece moves m_commit by at least one sample, and the last call ends exactly
                // at the requested position.
                while (until - m_commit > maximumWindow)
                    m_commit = commit({m_commit, m_commit + maximumWindow}, true);
                m_commit = commit({m_commit, until}, false);
            };
            // A pause commits its window first, also when the input has ended meanwhile.
            if (pause > m_commit) {
                commitWithinBound(pause);
                m_lastLive = std::max(m_lastLive, pause);
                continue;
            }
            // Tested after the pause, so a last pause still cuts its own window. The listener has
            // ended by now, so this end is the end of all audio.
            if (done) {
                if (end > m_commit)
                    commitWithinBound(end);
                {
                    std::lock_guard lock(m_mutex);
                    m_tail.totalSeconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_inputEndedAt).count();
                }
                m_results->finish();
                return;
            }
            // A window is committed before it passes its bound, also while the decodes fall
            // behind the voice: what may come before the next decode ends is the live interval,
            // or as much audio as the last decode took to run.
            const std::size_t margin = std::max(liveInterval, m_decodeLag);
            // The decode that would take the window past its bound commits it instead of
            // guessing: one decode, not a guess and then the same audio again for the finals.
            if (end - m_commit + margin > maximumWindow && end >= m_lastLive + liveInterval) {
                const std::size_t bound = std::min(end, m_commit + maximumWindow);
                m_commit = commit({m_commit, bound}, true);
                // Audio beyond the bound still counts as new and can trigger the next decode at
                // once.
                m_lastLive = bound;
                continue;
            }
            if (end >= m_lastLive + liveInterval) {
                // Set before the decode, so that a silent or aborted window also waits for new
                // audio instead of being tried again immediately.
                m_lastLive = end;
                const Window window{m_commit, end};
                const auto began = std::chrono::steady_clock::now();
                std::optional<std::vector<WhisperSegment>> segments = decodeLive(window);
                if (!segments)
                    continue;
                m_decodeLag = samples(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
                // When the decode fell behind and the window would pass its bound before the next
                // one ends, this decode commits it: its audio is not decoded a second time.
                if (receivedSamples() - m_commit + std::max(liveInterval, m_decodeLag) > maximumWindow) {
                    m_commit = commitSegments(window, std::move(*segments), true);
                    continue;
                }
                reportLive(window, *segments);
            }
        }
    } catch (...) {
        // Cancellation and engine errors both reach the reader of the results this way; an
        // exception leaving the thread function would terminate the program.
        m_results->finish(std::current_exception());
    }
}

} // namespace sovri
