#include "app/hud/HUDWaveformModel.h"

namespace sovri {

HUDWaveformModel::HUDWaveformModel(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(sampleIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        sample();
        // A new deadline after each sample: a late wake-up does not catch up.
        if (m_running && !m_reduceMotion)
            m_timer.start();
    });
}

HUDWaveformModel::HUDWaveformModel(std::uint64_t seed, QObject* parent)
    : HUDWaveformModel(parent)
{
    m_response = HUDWaveformResponse(seed);
}

void HUDWaveformModel::setLevel(float value)
{
    // NaN never equals itself: compare bit for bit so that a NaN level is stored once.
    if (value == m_level || (value != value && m_level != m_level))
        return;
    m_level = value;
    emit levelChanged();
    // Under reduced motion the bars follow the level at once; otherwise only the next sample reads it.
    if (m_running && m_reduceMotion)
        sample();
}

void HUDWaveformModel::setReduceMotion(bool value)
{
    if (value == m_reduceMotion)
        return;
    m_reduceMotion = value;
    emit reduceMotionChanged();
    restartSampling();
}

void HUDWaveformModel::setRunning(bool value)
{
    if (value == m_running)
        return;
    m_running = value;
    emit runningChanged();
    restartSampling();
}

void HUDWaveformModel::setSeed(quint64 value)
{
    if (value != 0 && value == m_response.seed())
        return;
    store(value == 0 ? HUDWaveformResponse() : HUDWaveformResponse(value));
    emit seedChanged();
}

QList<qreal> HUDWaveformModel::bars() const
{
    return QList<qreal>(m_response.normalizedBars.begin(), m_response.normalizedBars.end());
}

void HUDWaveformModel::sample()
{
    HUDWaveformResponse next = m_response;
    ++next.frame;
    const double level = HUDWaveformResponse::clampedLevel(m_level);
    if (m_reduceMotion)
        next.applyStaticLevel(level);
    else
        next.advance(level);
    store(next);
}

void HUDWaveformModel::restartSampling()
{
    m_timer.stop();
    if (!m_running)
        return;
    // A (re)start takes one sample in the new mode; reduced motion then waits for level changes.
    sample();
    if (!m_reduceMotion)
        m_timer.start();
}

void HUDWaveformModel::store(const HUDWaveformResponse& response)
{
    const bool barsMoved = response.normalizedBars != m_response.normalizedBars;
    m_response = response;
    if (barsMoved)
        emit barsChanged();
}

}  // namespace sovri
