#pragma once

#include "core/model/Hashing.h"

#include <QDateTime>

namespace sovri {

// Words dictated in completed entries created on one calendar day.
struct DailyWordCount {
    QDateTime day; // the start of the day
    qint64 words = 0;

    friend bool operator==(const DailyWordCount &, const DailyWordCount &) = default;
};

inline size_t qHash(const DailyWordCount &value, size_t seed = 0)
{
    return hashing::all(seed, value.day, value.words);
}

} // namespace sovri
