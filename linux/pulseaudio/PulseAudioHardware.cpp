/*
 * Turns the sound server's sources into a sorted microphone list, and mutes the default output for
 * a capture so that the mute can be undone even after a crash. The list calls go through
 * microphones(), which drops the monitors. muteDefaultOutput() returns a snapshot that the caller
 * hands back to restoreOutputMute(); in between, a small JSON file holds the same facts. The
 * constructor reads that file, so a leftover mute is undone along the same path as a live one.
 */
#include "linux/pulseaudio/PulseAudioHardware.h"

#include "core/storage/FileSystemError.h"
#include "core/storage/PosixFileSystem.h"
#include "core/text/LocalizedText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>

namespace sovri {

Q_LOGGING_CATEGORY(outputMuteLog, "app.sovri.mac.output-mute")

namespace {

// Must stay the same between releases: a marker left under another name would not be found at the
// next start.
const char* const markerFileName = "OutputMutedBySovri.json";

}  // namespace

// The marker path is built from the member, not the parameter, which has been moved from by then.
// The restore comes last because it needs both the path and the connection.
PulseAudioHardware::PulseAudioHardware(QString markerDirectory)
    : m_markerDirectory(std::move(markerDirectory)),
      m_markerFile(m_markerDirectory + u'/' + QLatin1String(markerFileName)),
      m_connection(std::make_unique<PulseAudioConnection>(QStringLiteral("Sovri")))
{
    restoreFromMarker();
}

PulseAudioHardware::~PulseAudioHardware() = default;

QList<PulseAudioSource> PulseAudioHardware::microphones()
{
    if (!m_connection->ensureConnected())
        return {};
    QList<PulseAudioSource> all = pulseaudio::sources(*m_connection);
    // A monitor plays back an output; it is no microphone.
    all.removeIf([](const PulseAudioSource& source) { return source.isMonitor; });
    return all;
}

std::optional<QString> PulseAudioHardware::defaultDevice(bool sink)
{
    if (!m_connection->ensureConnected())
        return std::nullopt;
    return pulseaudio::defaultDevice(*m_connection, sink);
}

// The sources and the default are two separate requests. When the default cannot be read, or is a
// monitor and so filtered out, no entry is flagged as default.
QList<AudioInputDevice> PulseAudioHardware::inputDevices()
{
    const QList<PulseAudioSource> all = microphones();
    const std::optional<QString> defaultName = defaultDevice(false);
    QList<AudioInputDevice> devices;
    devices.reserve(all.size());
    for (const PulseAudioSource& source : all)
        devices.append(AudioInputDevice(source.name, source.description, defaultName && *defaultName == source.name));
    // Natural order, as the desktop's own lists show names: runs of digits compare by value.
    std::stable_sort(devices.begin(), devices.end(), [&](const AudioInputDevice& a, const AudioInputDevice& b) {
        // The default wins over any name: with "Mic 2" and a default "Mic 10", "Mic 10" comes
        // first. Equal names keep the server's order, as the sort is stable.
        if (a.isDefault() != b.isDefault())
            return a.isDefault();
        return LocalizedText::standardCompare(a.name(), b.name()) < 0;
    });
    return devices;
}

// False also when the server cannot be reached, since the list is empty then.
bool PulseAudioHardware::hasInputDevice(const QString& uid)
{
    const QList<PulseAudioSource> all = microphones();
    return std::any_of(all.begin(), all.end(), [&](const PulseAudioSource& source) { return source.name == uid; });
}

std::optional<QString> PulseAudioHardware::defaultInputDevice()
{
    return defaultDevice(false);
}

std::optional<bool> PulseAudioHardware::sinkMute(const QString& sinkName)
{
    if (!m_connection->ensureConnected())
        return std::nullopt;
    return pulseaudio::sinkMute(*m_connection, sinkName);
}

bool PulseAudioHardware::setSinkMute(const QString& sinkName, bool mute)
{
    return m_connection->ensureConnected() && pulseaudio::setSinkMute(*m_connection, sinkName, mute);
}

// The sink's name is read once and used for every later step, so a change of the default meanwhile
// cannot split the work over two outputs.
std::optional<PulseAudioHardware::OutputMuteSnapshot> PulseAudioHardware::muteDefaultOutput()
{
    const std::optional<QString> sink = defaultDevice(true);
    if (!sink)
        return std::nullopt;
    const std::optional<bool> muted = sinkMute(*sink);
    if (!muted)
        return std::nullopt;
    // An unmuted sink gives previousValue false and changedByUs true. One that is already muted
    // gives true and false, and restoring it later does nothing.
    OutputMuteSnapshot snapshot{*sink, *muted, !*muted};
    if (snapshot.changedByUs) {
        // The marker goes first: a crash between the two steps then finds the output unmuted and
        // only removes the marker.
        writeMarker(snapshot);
        if (!setSinkMute(*sink, true)) {
            // Nothing was muted as far as is known, so the next start must not find a marker and
            // undo a mute the user sets later.
            removeMarker();
            return std::nullopt;
        }
    }
    return snapshot;
}

void PulseAudioHardware::restoreOutputMute(const OutputMuteSnapshot& snapshot)
{
    if (!snapshot.changedByUs)
        return;
    // The marker goes only once the output is known to be put back: a server that cannot be
    // reached now leaves it for the next start.
    const std::optional<bool> muted = sinkMute(snapshot.sinkName);
    // An unmuted sink skips the set call and goes straight to removing the marker. Only a sink
    // that is still muted gets its previous value written back.
    if (!muted || (*muted && !setSinkMute(snapshot.sinkName, snapshot.previousValue))) {
        qCWarning(outputMuteLog, "Cannot restore the output mute now; the marker stays for the next start");
        return;
    }
    removeMarker();
}

void PulseAudioHardware::writeMarker(const OutputMuteSnapshot& snapshot)
{
    const QJsonObject object{{QStringLiteral("previousValue"), snapshot.previousValue},
                             {QStringLiteral("sinkName"), snapshot.sinkName}};
    try {
        PosixFileSystem& files = PosixFileSystem::shared();
        files.createDirectory(m_markerDirectory, true, 0700);
        // Written as a whole or not at all, so a crash here leaves no half-written marker for the
        // next start to parse.
        files.writeAtomically(m_markerFile, QJsonDocument(object).toJson(QJsonDocument::Compact));
    } catch (const FileSystemError& error) {
        qCWarning(outputMuteLog, "Cannot write the output mute marker: %s", error.what());
    }
}

void PulseAudioHardware::removeMarker()
{
    try {
        PosixFileSystem& files = PosixFileSystem::shared();
        if (files.exists(m_markerFile))
            files.removeItem(m_markerFile);
    } catch (const FileSystemError& error) {
        qCWarning(outputMuteLog, "Cannot remove the output mute marker: %s", error.what());
    }
}

void PulseAudioHardware::restoreFromMarker()
{
    PosixFileSystem& files = PosixFileSystem::shared();
    QByteArray bytes;
    try {
        if (!files.exists(m_markerFile))
            return;
        bytes = files.readFile(m_markerFile);
    } catch (const FileSystemError&) {
        return;
    }
    // Bytes that are not JSON give an empty object, whose values are undefined. The type checks
    // below therefore catch a damaged file too.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    const QJsonValue sink = object.value(QStringLiteral("sinkName"));
    const QJsonValue previous = object.value(QStringLiteral("previousValue"));
    if (!sink.isString() || sink.toString().isEmpty() || !previous.isBool()) {
        removeMarker();  // unreadable: nothing it says can be trusted
        return;
    }
    const std::optional<bool> muted = sinkMute(sink.toString());
    if (!muted)
        return;  // the server or that sink is away: try again next time
    qCInfo(outputMuteLog, "Restoring the output mute left by an earlier run");
    // A marker is written only for a mute made here, so changedByUs is true; with false the
    // restore would return at once.
    restoreOutputMute({sink.toString(), previous.toBool(), true});
}

}  // namespace sovri
