/*
 * Hashes a screen rectangle and carries it to and from JSON as an object of four numbers. The
 * hash, the writer and the reader each name the four fields by hand, while the equality operator
 * is generated, so a new field has to be added to all three.
 */
#include "core/model/capture/ScreenRect.h"

#include "core/model/Hashing.h"

namespace sovri {

size_t qHash(const ScreenRect& value, size_t seed)
{
    return hashing::all(seed, value.x, value.y, value.width, value.height);
}

namespace json {

template<> QJsonValue encode(const ScreenRect& value)
{
    return ObjectWriter()
        .set(QStringLiteral("x"), value.x)
        .set(QStringLiteral("y"), value.y)
        .set(QStringLiteral("width"), value.width)
        .set(QStringLiteral("height"), value.height);
}

template<> ScreenRect decode<ScreenRect>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    ScreenRect rect;
    rect.x = reader.required<double>(QStringLiteral("x"));
    rect.y = reader.required<double>(QStringLiteral("y"));
    rect.width = reader.required<double>(QStringLiteral("width"));
    rect.height = reader.required<double>(QStringLiteral("height"));
    return rect;
}

}  // namespace json
}  // namespace sovri
