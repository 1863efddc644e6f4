/*
 * Records from one source and hands the samples to a tap in blocks of a set size. Three threads
 * take part: the owner binds, starts and stops; the connection's main loop runs onRead() and
 * onStreamState(); the delivery thread runs deliver(). Samples pass from onRead() through the ring
 * to the tap, and a stream's error takes a parallel way through m_streamFailure. installTap() has
 * to come before start(), because the ring supplies the format and block size of the stream. A
 * second watch on the server notes when the bound source changes.
 */
#include "linux/pulseaudio/PulseAudioInputEngine.h"

#include "core/model/SovriError.h"
#include "linux/audio/AudioTexts.h"
#include "linux/pulseaudio/PulseAudioHardware.h"
#include "linux/pulseaudio/PulseAudioQueries.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include <QCoreApplication>

#include <poll.h>

namespace sovri {

namespace {

// Blocks the ring holds while the delivery thread is busy: seconds of audio, not a backlog limit
// of the capture (the tap's own queues have that).
constexpr qsizetype ringBlocks = 128;

}  // namespace

// m_code is declared before m_what and so is set first, which errorDescription() relies on here.
// The text is kept as a member so that the pointer what() returns stays valid as long as the
// exception.
PulseAudioError::PulseAudioError(int code) : m_code(code), m_what(errorDescription().toUtf8()) {}

QString PulseAudioError::errorDescription() const
{
    return QCoreApplication::translate("Localizable", "无法启动麦克风录音（%1）").arg(QString::fromUtf8(pa_strerror(m_code)));
}

PulseAudioInputEngine::PulseAudioInputEngine()
    : m_connection(std::make_unique<PulseAudioConnection>(QStringLiteral("Sovri microphone")))
{
}

PulseAudioInputEngine::~PulseAudioInputEngine()
{
    // The order matters: first the stream and the delivery thread end, then the subscription,
    // whose handler holds `this`. The connection is reset by hand because it is the first member
    // declared and would otherwise be destroyed last, after the state its callbacks use.
    removeTap();
    {
        PulseAudioConnection::Lock lock(*m_connection);
        m_connection->subscribe(PA_SUBSCRIPTION_MASK_NULL, {});
    }
    m_connection.reset();
}

// The lookup of `uid` runs on the hardware object's connection, the binding on the engine's own.
// That is why the connection is checked again here, with its own error text.
void PulseAudioInputEngine::bindInputDevice(const std::optional<QString>& uid, PulseAudioHardware& hardware)
{
    // Cleared first, so an unknown `uid` or a refused source leaves the engine on the default
    // source.
    m_source.reset();
    if (uid && hardware.hasInputDevice(*uid)) {
        if (!isConnected())
            throw SovriError::speechUnavailable(audiotext::cannotConnectMicrophone());
        if (const int status = selectSource(*uid); status != 0)
            throw SovriError::speechUnavailable(audiotext::cannotUseMicrophone(status));
        return;
    }
    watchConfiguration();
}

bool PulseAudioInputEngine::isConnected()
{
    return m_connection->ensureConnected();
}

int PulseAudioInputEngine::selectSource(const QString& name)
{
    int error = 0;
    // Zero means success to the caller, so a lookup that fails without an error code is reported
    // as a missing entity instead.
    if (!pulseaudio::source(*m_connection, name.toUtf8(), &error))
        return error != 0 ? error : int(PA_ERR_NOENTITY);
    m_source = name;
    watchConfiguration();
    return 0;
}

AudioFormat PulseAudioInputEngine::inputFormat()
{
    if (!m_connection->ensureConnected())
        return {};
    const QByteArray name = m_source ? m_source->toUtf8() : QByteArrayLiteral("@DEFAULT_SOURCE@");
    const std::optional<PulseAudioSource> source = pulseaudio::source(*m_connection, name);
    return source ? source->format : AudioFormat{};
}

// Records the index and format of the bound source as they are now and subscribes to changes. It
// runs after m_source is set, because that decides which source is looked up and whether a new
// default matters.
void PulseAudioInputEngine::watchConfiguration()
{
    if (!m_connection->ensureConnected())
        return;
    const QByteArray name = m_source ? m_source->toUtf8() : QByteArrayLiteral("@DEFAULT_SOURCE@");
    const std::optional<PulseAudioSource> source = pulseaudio::source(*m_connection, name);
    // Taken only after the query, which locks for itself. The watched values and the handler
    // change under one lock, so the handler cannot see a half-updated set.
    PulseAudioConnection::Lock lock(*m_connection);
    m_watchedIndex = source ? std::optional(source->index) : std::nullopt;
    m_watchedFormat = source ? std::optional(source->format) : std::nullopt;
    m_watchingDefault = !m_source;
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    // On the main loop's thread: only looks, and asks the server again when something may differ.
    m_connection->subscribe(mask, [this](pa_subscription_event_type_t type, uint32_t index) {
        // One value carries both what the event concerns and what happened to it; the two masks
        // take them apart.
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        pa_context* context = m_connection->context();
        // Captures nothing, so that it converts to the C function pointer libpulse expects; the
        // engine comes in through `self`. With index 3 at 48000 Hz and 2 channels watched, an
        // answer with index 5, or with 44100 Hz, sets the flag. A source that only changed its
        // volume compares equal and leaves it alone. If no source was found at binding, the first
        // one reported counts as a change.
        auto compare = [](pa_context*, const pa_source_info* info, int eol, void* self) {
            auto* engine = static_cast<PulseAudioInputEngine*>(self);
            if (eol != 0)
                return;
            if (!info || !engine->m_watchedIndex || info->index != *engine->m_watchedIndex
                || !engine->m_watchedFormat
                || !(AudioFormat::float32(double(info->sample_spec.rate), int(info->sample_spec.channels))
                     == *engine->m_watchedFormat))
                engine->m_configurationChanged = true;
        };
        // A removed source cannot be asked about any more, so its removal sets the flag directly.
        // A change is only a hint and is checked with a new request.
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && m_watchedIndex && index == *m_watchedIndex) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
                m_configurationChanged = true;
            else if (kind == PA_SUBSCRIPTION_EVENT_CHANGE && context)
                pa_operation_unref(pa_context_get_source_info_by_index(context, index, compare, this));
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER && m_watchingDefault && context) {
            // The default source may be another one now.
            pa_operation_unref(pa_context_get_source_info_by_name(context, "@DEFAULT_SOURCE@", compare, this));
        }
    });
}

void PulseAudioInputEngine::installTap(qsizetype blockFrames, const AudioFormat& format,
                                       std::shared_ptr<AudioInputTap> tap)
{
    // The delivery thread uses m_tap and m_ring without a lock, so it must have ended before
    // either is replaced. Both are set together, so a tap always comes with a ring.
    removeTap();
    m_tap = std::move(tap);
    m_ring = std::make_unique<AudioBlockRing>(format, blockFrames, ringBlocks);
}

void PulseAudioInputEngine::removeTap()
{
    stop();
    m_tap.reset();
    m_ring.reset();
}

// Does nothing when already running or without a tap. On failure, everything begun here is undone
// before the exception leaves, so start() can be tried again.
void PulseAudioInputEngine::start()
{
    if (m_stream || !m_tap)
        return;
    if (!m_connection->ensureConnected())
        throw PulseAudioError(PA_ERR_CONNECTIONREFUSED);
    const AudioFormat& format = m_ring->format();
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(format.sampleRate), uint8_t(format.channelCount)};
    // Checked before the thread exists, so there is nothing to clean up when an unusable format,
    // such as a rate of 0, is turned down.
    if (!pa_sample_spec_valid(&spec))
        throw PulseAudioError(PA_ERR_INVALID);

    // Both are left over from an earlier run: an old stop flag would end the new thread after one
    // pass, and an old failure would be reported to the tap as new.
    m_stopDelivery = false;
    m_streamFailure = 0;
    // Runs before the stream is opened, so the first block already has a reader.
    m_delivery = std::thread([this] { deliver(); });
    int error = 0;
    {
        PulseAudioConnection::Lock lock(*m_connection);
        m_stream = pa_stream_new(m_connection->context(), "Sovri microphone", &spec, nullptr);
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, &PulseAudioInputEngine::onStreamState, this);
            pa_stream_set_read_callback(m_stream, &PulseAudioInputEngine::onRead, this);
            pa_buffer_attr attributes{};
            attributes.maxlength = uint32_t(-1);
            // Asks for pieces of one block: 1024 frames of stereo float are 1024 * 8 = 8192 bytes.
            // Together with the latency flag below, this has the server tune the source's latency
            // to the block size.
            attributes.fragsize = uint32_t(m_ring->blockFrames() * qsizetype(pa_frame_size(&spec)));
            const QByteArray source = m_source.value_or(QString()).toUtf8();
            const bool connected = pa_stream_connect_record(m_stream, m_source ? source.constData() : nullptr,
                                                            &attributes, PA_STREAM_ADJUST_LATENCY)
                == 0;
            // onStreamState() signals each change of state. The condition also holds for a bad
            // state, so a refused stream ends the wait as well.
            const bool ready = connected && m_connection->awaitCondition([this] {
                const pa_stream_state_t state = pa_stream_get_state(m_stream);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            });
            if (!ready || pa_stream_get_state(m_stream) != PA_STREAM_READY)
                error = ready ? m_connection->lastError() : int(PA_ERR_TIMEOUT);
            m_streamReady = error == 0;
        } else {
            error = m_connection->lastError();
        }
    }
    if (!m_stream || error != 0) {
        // Called outside the block above because stop() takes the lock itself. It also ends the
        // delivery thread when no stream could be created.
        stop();
        throw PulseAudioError(error != 0 ? error : int(PA_ERR_UNKNOWN));
    }
}

// Can be called when nothing runs. It must not be called from within the tap, since a thread
// cannot join itself.
void PulseAudioInputEngine::stop()
{
    if (m_stream) {
        PulseAudioConnection::Lock lock(*m_connection);
        // The callbacks go first, so that the disconnect is not taken for a failure and no more
        // samples enter the ring.
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
        m_streamReady = false;
    }
    if (m_delivery.joinable()) {
        m_stopDelivery = true;
        // Ends the poll at once; without it the thread could sit out the rest of its 200 ms wait.
        m_ring->wake();
        m_delivery.join();
    }
    if (m_ring)
        m_ring->discardPartialBlock();
}

void PulseAudioInputEngine::deliver()
{
    for (;;) {
        pollfd ready{m_ring->eventDescriptor(), POLLIN, 0};
        poll(&ready, 1, 200);
        // Cleared before the ring is emptied: a block that arrives during the loop below then
        // raises a new wake-up instead of losing its own.
        m_ring->clearWakeUps();
        if (m_ring->takeOverrun())
            m_tap->overrun();
        while (const AudioPCMBuffer* block = m_ring->front()) {
            m_tap->receive(*block);
            // The slot goes back to the writer only after the tap has returned, which is why a
            // block is valid only during the call.
            m_ring->release();
        }
        // The exchange takes the code and resets it in one step, so one failure is reported once.
        if (const int failure = m_streamFailure.exchange(0); failure != 0)
            m_tap->streamFailed(failure);
        // The stream is gone before this is set, so nothing is published after the drain above.
        if (m_stopDelivery)
            return;
    }
}

// Runs on the main loop and reads until the server has nothing more. Zero bytes means an empty
// buffer, which must not be dropped; a hole has a size and must be dropped like data, or the next
// peek would return it again.
void PulseAudioInputEngine::onRead(pa_stream* stream, size_t, void* self)
{
    auto* engine = static_cast<PulseAudioInputEngine*>(self);
    const auto frameBytes = qsizetype(pa_frame_size(pa_stream_get_sample_spec(stream)));
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // A hole (no data, some bytes) is silence the server could not fill.
        engine->m_ring->write(static_cast<const float*>(data), qsizetype(bytes) / frameBytes);
        pa_stream_drop(stream);
    }
}

void PulseAudioInputEngine::onStreamState(pa_stream* stream, void* self)
{
    auto* engine = static_cast<PulseAudioInputEngine*>(self);
    // On the main loop: a ready stream that fails now (a source unplugged, a server gone) is
    // handed to the delivery thread; a failure while connecting is start()'s to report.
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (engine->m_streamReady && !PA_STREAM_IS_GOOD(state)) {
        // Cleared at once so that a further bad state of the same stream is not reported again.
        engine->m_streamReady = false;
        const int code = pa_context_errno(pa_stream_get_context(stream));
        // Zero stands for no failure, so a missing error code is replaced. The code is stored
        // before the wake-up so that the woken thread finds it.
        engine->m_streamFailure = code != 0 ? code : int(PA_ERR_UNKNOWN);
        engine->m_ring->wake();
    }
    engine->m_connection->signal();
}

}  // namespace sovri
