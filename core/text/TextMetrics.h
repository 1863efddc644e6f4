#pragma once

#include <QString>

namespace sovri {

// Word counts for the dashboard: every CJK ideograph is a word, and so is every token of other
// letters or digits between white space and punctuation.
class TextMetrics {
public:
    static qint64 countWords(const QString &text);

    // U+3400..U+4DBF, U+4E00..U+9FFF and U+F900..U+FAFF; the later extension blocks are not counted.
    static bool isIdeographScalar(char32_t scalar);
};

} // namespace sovri
