#pragma once

#include "core/model/speech/AudioInputDevice.h"
#include "linux/pulseaudio/PulseAudioConnection.h"
#include "linux/pulseaudio/PulseAudioQueries.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace sovri {

// The sound server's devices as the speech side needs them: the microphones offered to the user
// (sources that are not monitors of an output), the source behind a microphone's identifier (its
// source name, stable across restarts and stored in the preferences), the default source, and the
// mute of the default output while a capture listens. Every call asks the server anew and is quiet
// on failure: an unreachable server lists nothing and mutes nothing.
//
// A capture that mutes the output leaves a "muted by us" marker in the data folder until it
// restores the output, because the server keeps a mute across restarts: when the program died
// while listening, the next PulseAudioHardware (the live set makes one at start-up) unmutes that
// output, provided it is still muted.
class PulseAudioHardware {
public:
    // What the output mute was before a capture changed it.
    struct OutputMuteSnapshot {
        QString sinkName;
        bool previousValue = false;
        bool changedByUs = false;

        friend bool operator==(const OutputMuteSnapshot&, const OutputMuteSnapshot&) = default;
    };

    // `markerDirectory`: where the "muted by us" marker lives (the data folder); created when a
    // marker is first written. Restores a mute left by an earlier run at once.
    explicit PulseAudioHardware(QString markerDirectory);
    ~PulseAudioHardware();
    PulseAudioHardware(const PulseAudioHardware&) = delete;
    PulseAudioHardware& operator=(const PulseAudioHardware&) = delete;

    // The microphones, the default first, then by name in natural order ("Mic 2" before "Mic 10").
    QList<AudioInputDevice> inputDevices();
    // True when a source that is not a monitor has this name.
    bool hasInputDevice(const QString& uid);
    // The server's default source, none when it cannot be read.
    std::optional<QString> defaultInputDevice();

    // Mutes the default sink when it is not muted yet; none when its mute cannot be read or set.
    std::optional<OutputMuteSnapshot> muteDefaultOutput();
    // Puts back what the capture changed: only when the capture muted the sink and it is still
    // muted (a user who unmuted it meanwhile keeps it that way). Always targets the recorded sink.
    // When the mute cannot be read, or put back, the marker stays for the next start.
    void restoreOutputMute(const OutputMuteSnapshot& snapshot);
    // The mute of a sink, none when it cannot be read.
    std::optional<bool> sinkMute(const QString& sinkName);

    // The marker file's path.
    QString markerFile() const { return m_markerFile; }

private:
    QList<PulseAudioSource> microphones();
    std::optional<QString> defaultDevice(bool sink);
    bool setSinkMute(const QString& sinkName, bool mute);
    void writeMarker(const OutputMuteSnapshot& snapshot);
    void removeMarker();
    void restoreFromMarker();

    const QString m_markerDirectory;
    const QString m_markerFile;
    std::unique_ptr<PulseAudioConnection> m_connection;
};

}  // namespace sovri
