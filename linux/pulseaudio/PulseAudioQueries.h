#pragma once

#include "linux/audio/AudioFormat.h"
#include "linux/pulseaudio/PulseAudioConnection.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace sovri {

// A source as the server describes it.
struct PulseAudioSource {
    uint32_t index = 0;
    QString name;
    QString description;
    AudioFormat format;
    bool isMonitor = false;
};

// Synchronous requests on a connected connection, each under its lock; none or false when the
// server does not answer or refuses.
namespace pulseaudio {

QList<PulseAudioSource> sources(PulseAudioConnection& connection);
// By name; "@DEFAULT_SOURCE@" names the default source. `error` gets the server's error code.
std::optional<PulseAudioSource> source(PulseAudioConnection& connection, const QByteArray& name, int* error = nullptr);
// The server's default sink (`sink`) or source.
std::optional<QString> defaultDevice(PulseAudioConnection& connection, bool sink);
std::optional<bool> sinkMute(PulseAudioConnection& connection, const QString& sinkName);
bool setSinkMute(PulseAudioConnection& connection, const QString& sinkName, bool mute);

}  // namespace pulseaudio

}  // namespace sovri
