#pragma once

#include "app/hud/HUDWaveformResponse.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace sovri {

// The live waveform's state behind the view: the view writes `level` as often as levels arrive and
// draws `bars`; the bars move only on a 50 ms timer restarted after each sample (no catch-up), so at
// most 20 times a second whatever the level rate. Each model starts from the initial response with
// a fresh seed, so every new listening row rises from zero. User-interface thread only.
class HUDWaveformModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The session's audio level, nominally 0...1.
    Q_PROPERTY(float level READ level WRITE setLevel NOTIFY levelChanged)
    // The still form: the static profile at one of three heights, changed with the level only.
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    // Sampling runs while true (false at first): the view binds it to being shown. Starting takes
    // one sample at once.
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    // Nine heights 0...1, left to right.
    Q_PROPERTY(QList<qreal> bars READ bars NOTIFY barsChanged)
    // The noise seed (never 0); writing one starts the response afresh with it, and 0 draws a new
    // seed from the system's generator. Pictures fix it and take samples by hand.
    Q_PROPERTY(quint64 seed READ seed WRITE setSeed NOTIFY seedChanged)

public:
    static constexpr int sampleIntervalMs = 50;

    explicit HUDWaveformModel(QObject* parent = nullptr);
    // A fixed seed, for tests.
    HUDWaveformModel(std::uint64_t seed, QObject* parent);

    float level() const { return m_level; }
    void setLevel(float value);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool value);
    bool running() const { return m_running; }
    void setRunning(bool value);
    QList<qreal> bars() const;
    quint64 seed() const { return m_response.seed(); }
    void setSeed(quint64 value);

    const HUDWaveformResponse& response() const { return m_response; }
    // Samples taken so far.
    qint64 sampleCount() const { return m_response.frame; }
    bool isSamplingScheduled() const { return m_timer.isActive(); }

    // One sample of the current level now, in the current mode, exactly as the timer takes one.
    Q_INVOKABLE void sample();

signals:
    void levelChanged();
    void reduceMotionChanged();
    void runningChanged();
    void barsChanged();
    void seedChanged();

private:
    void restartSampling();
    void store(const HUDWaveformResponse& response);

    HUDWaveformResponse m_response;
    float m_level = 0;
    bool m_reduceMotion = false;
    bool m_running = false;
    QTimer m_timer;
};

}  // namespace sovri
