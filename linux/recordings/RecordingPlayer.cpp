#include "linux/recordings/RecordingPlayer.h"

#include <sndfile.h>

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>

#include <algorithm>

namespace sovri {

// The audio player of one loaded recording: the whole file decoded to float samples, fed to an
// audio sink. Its position runs on a monotonic clock while it plays.
class RecordingPlayer::Playback {
public:
    // None when the file cannot be opened or decoded.
    static std::unique_ptr<Playback> open(const QString& path)
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        if (!file)
            return nullptr;
        auto playback = std::unique_ptr<Playback>(new Playback);
        bool decoded = info.channels > 0 && info.samplerate > 0 && info.frames >= 0;
        if (decoded) {
            playback->m_samples.resize(qsizetype(info.frames) * info.channels * qsizetype(sizeof(float)));
            const sf_count_t read = sf_readf_float(file, reinterpret_cast<float*>(playback->m_samples.data()), info.frames);
            decoded = read == info.frames;
        }
        sf_close(file);
        if (!decoded)
            return nullptr;
        playback->m_format.setSampleRate(info.samplerate);
        playback->m_format.setChannelCount(info.channels);
        playback->m_format.setSampleFormat(QAudioFormat::Float);
        playback->m_duration = double(info.frames) / double(info.samplerate);
        return playback;
    }

    double duration() const { return m_duration; }

    double currentTime() const
    {
        const double running = m_clock.isValid() ? double(m_clock.nsecsElapsed()) / 1e9 : 0;
        return std::min(m_played + running, m_duration);
    }

    void prepareToPlay()
    {
        m_buffer.setData(m_samples);
        m_buffer.open(QIODevice::ReadOnly);
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (!output.isNull())
            m_sink = std::make_unique<QAudioSink>(output, m_format);
    }

    // False when it refuses: no output, the output does not start, or nothing is left to play.
    bool play()
    {
        if (!m_sink || currentTime() >= m_duration)
            return false;
        if (m_sink->state() == QAudio::SuspendedState)
            m_sink->resume();
        else
            m_sink->start(&m_buffer);
        if (m_sink->state() == QAudio::StoppedState)
            return false;
        m_clock.start();
        return true;
    }

    void pause()
    {
        if (m_sink)
            m_sink->suspend();
        m_played = currentTime();
        m_clock.invalidate();
    }

    // Playing: started, not paused or failed, and not yet at the end.
    bool isPlaying() const
    {
        if (!m_sink || !m_clock.isValid())
            return false;
        const QAudio::State state = m_sink->state();
        return (state == QAudio::ActiveState || state == QAudio::IdleState) && currentTime() < m_duration;
    }

    void stop()
    {
        if (m_sink)
            m_sink->stop();
        m_clock.invalidate();
    }

private:
    Playback() = default;

    QByteArray m_samples;
    QAudioFormat m_format;
    double m_duration = 0;
    QBuffer m_buffer;
    std::unique_ptr<QAudioSink> m_sink;
    QElapsedTimer m_clock;
    double m_played = 0;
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
    stop();
    std::unique_ptr<Playback> player = url.isLocalFile() ? Playback::open(url.toLocalFile()) : nullptr;
    if (!player)
        return;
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
    if (m_player && m_player->isPlaying())
        updateProgress();
    else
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
