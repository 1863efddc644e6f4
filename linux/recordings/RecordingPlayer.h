#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace sovri {

// Plays the kept recordings back for the history pages and publishes the playback for the view:
// which recording plays, how far it has got (0 to 1) and how long it is. One recording at a time:
// playing another stops the first. The file is decoded with libsndfile and played through the
// default audio output. The file is read off the user-interface thread: it plays, and `playingURL`
// names it, once it is read. Main thread only; failures are quiet and leave the player idle.
class RecordingPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl playingURL READ playingURL NOTIFY playingURLChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)

public:
    // How often the progress is updated, and the end of a recording noticed.
    static constexpr int tickMilliseconds = 50;

    explicit RecordingPlayer(QObject* parent = nullptr);
    ~RecordingPlayer() override;

    // The recording that plays now; empty while paused or stopped.
    QUrl playingURL() const { return m_playingURL; }
    double progress() const { return m_progress; }
    // Seconds; 0 when nothing is loaded.
    double duration() const { return m_duration; }

    // Plays `url`, pauses it when it plays, resumes it when it is paused.
    Q_INVOKABLE void toggle(const QUrl& url);
    // Stops and forgets the loaded recording.
    Q_INVOKABLE void stop();

signals:
    void playingURLChanged();
    void progressChanged();
    void durationChanged();
    // A recording played to its end: the frames the output played, of the file's.
    void playedToEnd(qint64 playedFrames, qint64 frameCount);

private:
    struct Decoded;
    class Playback;

    void begin(const std::shared_ptr<const Decoded>& decoded);
    void pause();
    void startTimer();
    void tick();
    void updateProgress();
    void setPlayingURL(const QUrl& url);
    void setProgress(double progress);
    void setDuration(double duration);

    QUrl m_playingURL;
    double m_progress = 0;
    double m_duration = 0;
    std::unique_ptr<Playback> m_player;
    QUrl m_loadedURL;
    QUrl m_loadingURL;
    QPointer<QFutureWatcher<std::shared_ptr<const Decoded>>> m_decoding;
    std::unique_ptr<QTimer> m_timer;
};

}  // namespace sovri
