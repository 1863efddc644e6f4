#pragma once

// Memberwise hashing for records, so that equal values hash alike (qHash has no overload for
// std::optional or scoped enumerations in Qt 6.4).

#include <QHashFunctions>

#include <cstddef>
#include <optional>
#include <type_traits>

namespace sovri::hashing {

inline size_t mix(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template<typename T> size_t combine(size_t seed, const T& value)
{
    if constexpr (std::is_enum_v<T>) {
        return mix(seed, ::qHash(static_cast<std::underlying_type_t<T>>(value)));
    } else if constexpr (std::is_floating_point_v<T>) {
        // +0.0 and -0.0 compare equal, so they must hash alike.
        return mix(seed, ::qHash(double(value) + 0.0));
    } else {
        using ::qHash;
        return mix(seed, qHash(value));
    }
}

template<typename T> size_t combine(size_t seed, const std::optional<T>& value)
{
    return value ? combine(mix(seed, 1), *value) : mix(seed, 0);
}

template<typename... Fields> size_t all(size_t seed, const Fields&... fields)
{
    ((seed = combine(seed, fields)), ...);
    return seed;
}

}  // namespace sovri::hashing
