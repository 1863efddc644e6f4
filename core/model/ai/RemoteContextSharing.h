#pragma once

#include "core/model/Json.h"

namespace sovri {

// Which parts of the capture context may be sent to the remote service.
struct RemoteContextSharing {
    bool application = true;
    bool windowTitle = true;
    bool nearbyText = true;
    bool selectedText = true;
    bool dictionary = true;
    bool tone = true;

    // Everything shared: what every configuration the system creates starts with.
    static RemoteContextSharing full() { return {}; }
    // Everything but the window title.
    static RemoteContextSharing balanced() { return {true, false, true, true, true, true}; }
    static RemoteContextSharing minimal() { return {false, false, false, false, false, false}; }

    friend bool operator==(const RemoteContextSharing&, const RemoteContextSharing&) = default;
};

size_t qHash(const RemoteContextSharing& value, size_t seed = 0);

namespace json {
template<> QJsonValue encode(const RemoteContextSharing& value);
template<> RemoteContextSharing decode<RemoteContextSharing>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri
