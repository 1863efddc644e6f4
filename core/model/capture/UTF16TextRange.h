#pragma once

#include "core/model/Json.h"

namespace sovri {

// A range inside the text of a focused element, in UTF-16 code units (the unit of accessibility
// text offsets). A length of 0 is a caret.
struct UTF16TextRange {
    qint64 location = 0;
    qint64 length = 0;

    UTF16TextRange() = default;
    // Raises negative values to 0. Decoding keeps stored numbers as they stand.
    UTF16TextRange(qint64 location, qint64 length);

    friend bool operator==(const UTF16TextRange&, const UTF16TextRange&) = default;
};

size_t qHash(const UTF16TextRange& value, size_t seed = 0);

namespace json {
template<> QJsonValue encode(const UTF16TextRange& value);
template<> UTF16TextRange decode<UTF16TextRange>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri
