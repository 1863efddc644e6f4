#pragma once

#include "core/model/history/HistoryEntry.h"

#include <QList>
#include <QString>

namespace sovri {

// Word counts for the dashboard: every CJK ideograph is a word, and so is every token of other
// letters or digits between white space and punctuation.
class TextMetrics {
public:
    static qint64 countWords(const QString &text);

    // Words, dictated time, speaking rate and time saved over the completed entries.
    static UsageSummary usageSummary(const QList<HistoryEntry> &entries);

    // The summary of `words` dictated in `seconds`: words per minute (0 without a positive
    // duration) and the time typing at 40 words per minute would have taken beyond it (never
    // negative).
    static UsageSummary summary(qint64 words, double seconds);

    // U+3400..U+4DBF, U+4E00..U+9FFF and U+F900..U+FAFF; the later extension blocks are not counted.
    static bool isIdeographScalar(char32_t scalar);
};

} // namespace sovri
