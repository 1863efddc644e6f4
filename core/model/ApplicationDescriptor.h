#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace sovri {

// One installed or running application, as the application catalogue reports it. Its identity is
// `bundleIdentifier` (on this platform the desktop-file id).
struct ApplicationDescriptor {
    QString bundleIdentifier{};
    QString name{};
    std::optional<QString> bundleURL{};    // where the application's desktop entry lives
    std::optional<QByteArray> iconData{};  // encoded icon image
    bool isRunning = false;

    const QString& id() const { return bundleIdentifier; }

    friend bool operator==(const ApplicationDescriptor&, const ApplicationDescriptor&) = default;
};

size_t qHash(const ApplicationDescriptor& value, size_t seed = 0);

}  // namespace sovri
