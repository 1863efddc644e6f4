#pragma once

#include <QLocale>
#include <QString>

namespace sovri {

// Locale-aware comparisons of the user's current locale (QLocale(), the system locale unless the
// application set another). Under the C locale Qt's collator ignores numeric mode, so collation
// then falls back to en_US, a real locale whose rules ICU carries without any system locale data.
class LocalizedText {
public:
    // The locale whose collation rules are used.
    static QLocale collationLocale();

    // The file browser's order: case-insensitive, runs of digits by numeric value ("Item 2" before
    // "Item 10"), rules of the current locale. Negative, zero or positive.
    static int standardCompare(const QString &a, const QString &b);

    // Case-insensitive substring test (full case folding of the NFC forms); an empty needle is
    // contained everywhere.
    static bool containsCaseInsensitive(const QString &haystack, const QString &needle);
    // The form that test compares: a haystack's key contains a needle's key exactly when the
    // test holds, so a caller searching one text many times builds its key once.
    static QString caseInsensitiveSearchKey(const QString &text);

    // Case-insensitive comparison without locale: code-point order of the case-folded forms.
    static int caseInsensitiveCompare(const QString &a, const QString &b);

    // Full default case folding, independent of the locale.
    static QString caseFolded(const QString &text);
};

} // namespace sovri
