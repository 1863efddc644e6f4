#pragma once

#include "core/model/Json.h"

#include <QString>

namespace sovri {

// One microphone offered for selection; the preferences refer to it by `uid`.
class AudioInputDevice {
public:
    AudioInputDevice() = default;
    AudioInputDevice(QString uid, QString name, bool isDefault)
        : m_uid(std::move(uid)), m_name(std::move(name)), m_isDefault(isDefault)
    {
    }

    const QString& id() const { return m_uid; }
    const QString& uid() const { return m_uid; }
    const QString& name() const { return m_name; }
    bool isDefault() const { return m_isDefault; }  // the system's default input

    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;

private:
    QString m_uid;
    QString m_name;
    bool m_isDefault = false;
};

size_t qHash(const AudioInputDevice& value, size_t seed = 0);

namespace json {
template<> QJsonValue encode(const AudioInputDevice& value);
template<> AudioInputDevice decode<AudioInputDevice>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri
