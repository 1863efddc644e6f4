#include "linux/recordings/RecordingPlayer.h"

#include <sndfile.h>

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace sovri {

// A recording decoded to float samples, off the user-interface thread.
struct RecordingPlayer::Decoded {
    QByteArray samples;
    int sampleRate = 0;
    int channels = 0;
    qint64 frames = 0;

    // None when the file cannot be opened or decoded.
    static std::shared_ptr<const Decoded> read(const QString& path)
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        if (!file)
            return nullptr;
        auto decoded = std::make_shared<Decoded>();
        bool complete = info.channels > 0 && info.samplerate > 0 && info.frames >= 0;
        if (complete) {
            decoded->samples.resize(qsizetype(info.frames) * info.channels * qsizetype(sizeof(float)));
            const sf_count_t read = sf_readf_float(file, reinterpret_cast<float*>(decoded->samples.data()), info.frames);
            complete = read == info.frames;
        }
        sf_close(file);
        if (!complete)
            return nullptr;
        decoded->sampleRate = info.samplerate;
        decoded->channels = info.channels;
        decoded->frames = info.frames;
        return decoded;
    }
};

// The audio player of one loaded recording, fed to an audio sink. Its position is what the sink
// says it has played, so that the end comes when the last frame was heard, not when the last
// bytes were handed over.
class RecordingPlayer::Playback {
public:
    // Polls of the position, one a tick.
    static constexpr int endlessPolls = 3000 / RecordingPlayer::tickMilliseconds;


    explicit Playback(std::shared_ptr<const Decoded> decoded) : m_decoded(std::move(decoded))
    {
        m_format.setSampleRate(m_decoded->sampleRate);
        m_format.setChannelCount(m_decoded->channels);
        m_format.setSampleFormat(QAudioFormat::Float);
    }

    double duration() const { return double(m_decoded->frames) / double(m_decoded->sampleRate); }
    qint64 frames() const { return m_decoded->frames; }

    qint64 playedFrames() const
    {
        if (!m_sink)
            return 0;
        return std::min(m_sink->processedUSecs() * m_decoded->sampleRate / 1'000'000, m_decoded->frames);
    }

    double currentTime() const { return double(playedFrames()) / double(m_decoded->sampleRate); }

    void prepareToPlay()
    {
        m_buffer.setData(m_decoded->samples);
        m_buffer.open(QIODevice::ReadOnly);
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (!output.isNull())
            m_sink = std::make_unique<QAudioSink>(output, m_format);
    }

    // False when it refuses: no output, the output does not start, or nothing is left to play.
    bool play()
    {
        if (!m_sink || playedFrames() >= frames())
            return false;
        if (m_sink->state() == QAudio::SuspendedState)
            m_sink->resume();
        else
            m_sink->start(&m_buffer);
        if (m_sink->state() == QAudio::StoppedState)
            return false;
        m_playing = true;
        return true;
    }

    void pause()
    {
        if (m_sink)
            m_sink->suspend();
        m_playing = false;
    }

    // Playing: started, not paused or failed, and the sink has not yet played every frame. A sink
    // that has taken every byte and then stays where it is for a few seconds has ended too.
    bool isPlaying()
    {
        if (!m_sink || !m_playing)
            return false;
        const QAudio::State state = m_sink->state();
        const qint64 played = playedFrames();
        m_unmovedPolls = m_buffer.atEnd() && played == m_lastPlayed ? m_unmovedPolls + 1 : 0;
        m_lastPlayed = played;
        return (state == QAudio::ActiveState || state == QAudio::IdleState) && played < frames()
               && m_unmovedPolls < endlessPolls;
    }

    void stop()
    {
        if (m_sink)
            m_sink->stop();
        m_playing = false;
    }

private:
    std::shared_ptr<const Decoded> m_decoded;
    QAudioFormat m_format;
    QBuffer m_buffer;
    std::unique_ptr<QAudioSink> m_sink;
    bool m_playing = false;
    qint64 m_lastPlayed = -1;
    int m_unmovedPolls = 0;
};

RecordingPlayer::RecordingPlayer(QObject* parent) : QObject(parent) {}

RecordingPlayer::~RecordingPlayer()
{
    m_timer.reset();
    if (m_player)
        m_player->stop();
}

void RecordingPlayer::toggle(const QUrl& url)
{
    if (m_loadedURL == url && m_player) {
        if (m_player->isPlaying()) {
            pause();
        } else if (m_player->play()) {
            setPlayingURL(m_loadedURL);
            startTimer();
        } else {
            stop();
        }
        return;
    }
    // A second press while the file is still read takes the play back.
    const bool wasLoading = m_decoding && m_loadingURL == url;
    stop();
    if (wasLoading || !url.isLocalFile())
        return;
    m_loadingURL = url;
    m_decoding = new QFutureWatcher<std::shared_ptr<const Decoded>>(this);
    connect(m_decoding, &QFutureWatcherBase::finished, this, [this, watcher = m_decoding] {
        if (watcher != m_decoding)
            return;
        const std::shared_ptr<const Decoded> decoded = watcher->result();
        m_decoding = nullptr;
        watcher->deleteLater();
        begin(decoded);
    });
    m_decoding->setFuture(QtConcurrent::run(&Decoded::read, url.toLocalFile()));
}

void RecordingPlayer::begin(const std::shared_ptr<const Decoded>& decoded)
{
    const QUrl url = m_loadingURL;
    m_loadingURL.clear();
    if (!decoded)
        return;
    auto player = std::make_unique<Playback>(decoded);
    player->prepareToPlay();
    m_player = std::move(player);
    m_loadedURL = url;
    setDuration(m_player->duration());
    if (m_player->play()) {
        setPlayingURL(m_loadedURL);
        startTimer();
    } else {
        stop();
    }
}

void RecordingPlayer::pause()
{
    m_player->pause();
    m_timer.reset();
    setPlayingURL({});
    updateProgress();
}

void RecordingPlayer::stop()
{
    if (m_decoding) {
        m_decoding->disconnect(this);
        m_decoding->deleteLater();  // the read runs out in the pool; its result is dropped
        m_decoding = nullptr;
    }
    m_loadingURL.clear();
    m_timer.reset();
    if (m_player) {
        m_player->stop();
        m_player.reset();
    }
    m_loadedURL.clear();
    setPlayingURL({});
    setProgress(0);
    setDuration(0);
}

void RecordingPlayer::startTimer()
{
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(tickMilliseconds);
    connect(m_timer.get(), &QTimer::timeout, this, &RecordingPlayer::tick);
    m_timer->start();
}

void RecordingPlayer::tick()
{
    if (m_player && m_player->isPlaying()) {
        updateProgress();
        return;
    }
    if (m_player && m_player->playedFrames() >= m_player->frames())
        emit playedToEnd(m_player->playedFrames(), m_player->frames());
    stop();
}

void RecordingPlayer::updateProgress()
{
    if (m_player && m_player->duration() > 0)
        setProgress(std::clamp(m_player->currentTime() / m_player->duration(), 0.0, 1.0));
    else
        setProgress(0);
}

void RecordingPlayer::setPlayingURL(const QUrl& url)
{
    if (m_playingURL == url)
        return;
    m_playingURL = url;
    emit playingURLChanged();
}

void RecordingPlayer::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

void RecordingPlayer::setDuration(double duration)
{
    if (m_duration == duration)
        return;
    m_duration = duration;
    emit durationChanged();
}

}  // namespace sovri
