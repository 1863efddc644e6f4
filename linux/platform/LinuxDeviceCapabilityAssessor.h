#pragma once

#include "core/contracts/DeviceCapabilityAssessing.h"

#include <QByteArray>
#include <QString>

namespace sovri {

// What this machine offers the local model, read anew on every call: the processor's name and
// vector unit from /proc/cpuinfo, memory from sysconf, free space with statvfs of the data folder.
class LinuxDeviceCapabilityAssessor final : public DeviceCapabilityAssessing {
public:
    explicit LinuxDeviceCapabilityAssessor(QString storagePath);

    // Completes without suspending, on the caller's thread.
    QCoro::Task<DeviceCapabilitySnapshot> snapshot() override;

    // The figures behind the snapshot, for the text of /proc/cpuinfo and the processor
    // architecture given (QSysInfo's names).
    static DeviceCapabilitySnapshot processorFacts(const QByteArray& cpuinfo, const QString& architecture);
    // Installed memory in bytes (physical pages times page size).
    static quint64 physicalMemoryBytes();
    // Bytes an unprivileged user may still write on the volume holding the path; 0 when unreadable.
    static qint64 availableStorageBytes(const QString& path);
    // Processors this process may use, as nproc counts them.
    static int availableProcessorCount();

private:
    QString m_storagePath;
};

}  // namespace sovri
