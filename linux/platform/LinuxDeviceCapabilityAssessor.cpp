#include "linux/platform/LinuxDeviceCapabilityAssessor.h"

#include <QFile>
#include <QSysInfo>

#include <sched.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <limits>

namespace sovri {

namespace {

// The value of the first "key : value" line of /proc/cpuinfo with this key.
std::optional<QByteArray> cpuinfoValue(const QByteArray& cpuinfo, const QByteArray& key)
{
    for (const QByteArray& line : cpuinfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == key)
            return line.mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

bool hasFlag(const std::optional<QByteArray>& flags, const QByteArray& flag)
{
    return flags && flags->split(' ').contains(flag);
}

}  // namespace

LinuxDeviceCapabilityAssessor::LinuxDeviceCapabilityAssessor(QString storagePath)
    : m_storagePath(std::move(storagePath))
{
}

QCoro::Task<DeviceCapabilitySnapshot> LinuxDeviceCapabilityAssessor::snapshot()
{
    // Storage first, as the other readings cannot change it.
    const qint64 storage = availableStorageBytes(m_storagePath);
    QFile file(QStringLiteral("/proc/cpuinfo"));
    QByteArray cpuinfo;
    if (file.open(QIODevice::ReadOnly))
        cpuinfo = file.readAll();  // a proc file: its size reads as 0, so read to the end
    DeviceCapabilitySnapshot snapshot = processorFacts(cpuinfo, QSysInfo::currentCpuArchitecture());
    snapshot.physicalMemoryBytes = physicalMemoryBytes();
    snapshot.availableStorageBytes = storage;
    co_return snapshot;
}

DeviceCapabilitySnapshot LinuxDeviceCapabilityAssessor::processorFacts(const QByteArray& cpuinfo,
                                                                       const QString& architecture)
{
    DeviceCapabilitySnapshot snapshot;
    const bool x86 = architecture == QLatin1String("x86_64");
    const bool arm = architecture == QLatin1String("arm64");
    snapshot.hasSupportedProcessor = x86 || arm;
    // Every arm64 processor has NEON ("asimd"); on x86-64 the model needs AVX2.
    snapshot.supportsFastInference = arm || (x86 && hasFlag(cpuinfoValue(cpuinfo, "flags"), "avx2"));

    // arm64 kernels often print no model name; then the architecture is the best name there is.
    const auto model = cpuinfoValue(cpuinfo, "model name");
    snapshot.chipName = model && !model->isEmpty() ? QString::fromUtf8(*model) : architecture;
    return snapshot;
}

quint64 LinuxDeviceCapabilityAssessor::physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return quint64(pages) * quint64(pageSize);
}

qint64 LinuxDeviceCapabilityAssessor::availableStorageBytes(const QString& path)
{
    struct statvfs volume {};
    if (path.isEmpty() || statvfs(QFile::encodeName(path).constData(), &volume) != 0)
        return 0;
    const unsigned __int128 bytes = (unsigned __int128)volume.f_bavail * volume.f_frsize;
    return bytes > (unsigned __int128)std::numeric_limits<qint64>::max() ? std::numeric_limits<qint64>::max()
                                                                        : qint64(bytes);
}

int LinuxDeviceCapabilityAssessor::availableProcessorCount()
{
    // Like nproc: the processors this process may run on, which a container or an affinity mask
    // can make fewer than those online.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

}  // namespace sovri
