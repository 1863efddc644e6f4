/*
 * Offers two kinds of text comparison. standardCompare() sorts for display by the rules of the
 * current locale, through a collator cached per thread. The search and caseInsensitiveCompare()
 * instead fold case with ICU's default mapping and work on canonical forms, so their results do
 * not change with the locale.
 */
#include "core/text/LocalizedText.h"

#include "core/text/UnicodeText.h"

#include <QCollator>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace sovri {

QLocale LocalizedText::collationLocale()
{
    // The C locale has no language rules for sorting, so US English stands in for it.
    const QLocale current;
    if (current.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return current;
}

int LocalizedText::standardCompare(const QString &a, const QString &b)
{
    // QCollator initialises itself lazily and is not safe to share between threads; each thread
    // keeps its own and rebuilds it when the locale changes.
    struct Cached {
        QString localeName;
        QCollator collator;
    };
    thread_local Cached cached{QString(), QCollator(QLocale::c())};
    const QLocale locale = collationLocale();
    const QString name = locale.bcp47Name();
    // The name starts empty, so the first call on each thread builds the collator; later calls
    // rebuild it only after a locale change.
    if (cached.localeName != name || cached.localeName.isEmpty()) {
        cached.collator = QCollator(locale);
        // Sorts "file 9" before "file 10".
        cached.collator.setNumericMode(true);
        cached.collator.setCaseSensitivity(Qt::CaseInsensitive);
        cached.localeName = name;
    }
    return cached.collator.compare(a, b);
}

QString LocalizedText::caseFolded(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Sized for the common case where folding keeps the length.
    QString result(text.size(), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strFoldCase(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()),
                                   reinterpret_cast<const UChar *>(text.constData()), int32_t(text.size()),
                                   U_FOLD_CASE_DEFAULT, &status);
    // Folding can lengthen the text: "ß" becomes "ss", so one unit overflows and ICU reports that
    // 2 are needed.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(length);
        // ICU functions return at once when the status already holds an error, so the second call
        // needs a fresh one.
        status = U_ZERO_ERROR;
        length = u_strFoldCase(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()),
                               reinterpret_cast<const UChar *>(text.constData()), int32_t(text.size()),
                               U_FOLD_CASE_DEFAULT, &status);
    }
    if (U_FAILURE(status))
        return text.toCaseFolded();
    // Cuts off unused units when the folded text is shorter than the buffer.
    result.resize(length);
    return result;
}

QString LocalizedText::caseInsensitiveSearchKey(const QString &text)
{
    // The first pass gives equivalent spellings the same input to fold; the second restores the
    // canonical form that folding may break. "É" and "e" with U+0301 thus get the same key.
    return UnicodeText::canonical(caseFolded(UnicodeText::canonical(text)));
}

bool LocalizedText::containsCaseInsensitive(const QString &haystack, const QString &needle)
{
    if (needle.isEmpty())
        return true;
    return caseInsensitiveSearchKey(haystack).contains(caseInsensitiveSearchKey(needle));
}

int LocalizedText::caseInsensitiveCompare(const QString &a, const QString &b)
{
    // Returns 0 for "Straße" and "STRASSE", since both fold to "strasse".
    return UnicodeText::canonicalCompare(caseFolded(a), caseFolded(b));
}

} // namespace sovri
