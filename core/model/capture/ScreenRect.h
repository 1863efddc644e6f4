#pragma once

#include "core/model/Json.h"

namespace sovri {

// A rectangle in global screen coordinates, in points. Negative sizes are kept as given.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double midX() const { return x + width * 0.5; }
    double midY() const { return y + height * 0.5; }

    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// +0.0 and -0.0 hash alike, as they compare equal.
size_t qHash(const ScreenRect& value, size_t seed = 0);

namespace json {
template<> QJsonValue encode(const ScreenRect& value);
template<> ScreenRect decode<ScreenRect>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri
