/*
 * Builds a text range from raw offsets, hashes it and converts it to and from JSON.
 */
#include "core/model/capture/UTF16TextRange.h"

#include "core/model/Hashing.h"

#include <algorithm>

namespace sovri {

// The two values are raised separately: location -2 with length 5 becomes 0 and 5, so the range's
// end moves from 3 to 5.
UTF16TextRange::UTF16TextRange(qint64 location, qint64 length)
    : location(std::max<qint64>(location, 0)), length(std::max<qint64>(length, 0))
{
}

size_t qHash(const UTF16TextRange& value, size_t seed) { return hashing::all(seed, value.location, value.length); }

namespace json {

template<> QJsonValue encode(const UTF16TextRange& value)
{
    return ObjectWriter()
        .set(QStringLiteral("location"), value.location)
        .set(QStringLiteral("length"), value.length);
}

template<> UTF16TextRange decode<UTF16TextRange>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    // Filling a default range field by field bypasses the clamping constructor, so a stored -3
    // stays -3.
    UTF16TextRange range;
    range.location = reader.required<qint64>(QStringLiteral("location"));
    range.length = reader.required<qint64>(QStringLiteral("length"));
    return range;
}

}  // namespace json
}  // namespace sovri
