/*
 * Implements the scalar-level text operations on top of two cursor functions, nextScalar and
 * previousScalar, which decode UTF-16 and move an index. Comparison, trimming, filtering and the
 * scalar lists are loops over these cursors. Canonical comparisons first bring both sides to NFC,
 * and lower-casing goes to ICU.
 */
#include "core/text/UnicodeText.h"

#include "core/text/CharacterProperties.h"
#include "core/text/GraphemeClusters.h"

#include <unicode/ustring.h>

namespace sovri {

QString UnicodeText::canonical(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Identical strings are settled without normalising either one.
bool UnicodeText::canonicallyEqual(const QString &a, const QString &b)
{
    return a == b || canonical(a) == canonical(b);
}

int UnicodeText::canonicalCompare(const QString &a, const QString &b)
{
    return codePointCompare(canonical(a), canonical(b));
}

int UnicodeText::codePointCompare(QStringView x, QStringView y)
{
    // UTF-16 order differs from code-point order when surrogates meet U+E000..U+FFFF, so compare
    // scalars rather than units.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < x.size() && j < y.size()) {
        const char32_t p = nextScalar(x, i);
        const char32_t q = nextScalar(y, j);
        // U+FF01 sorts before U+1F600 here, although the first UTF-16 unit of the latter, D83D, is
        // the smaller number.
        if (p != q)
            return p < q ? -1 : 1;
    }
    // With a common beginning, the text that still has scalars left sorts last.
    if (i < x.size())
        return 1;
    if (j < y.size())
        return -1;
    return 0;
}

QString UnicodeText::trimmed(const QString &text)
{
    QStringView view(text);
    qsizetype start = 0;
    qsizetype end = view.size();
    while (start < end) {
        // The cursor moves even past a scalar that must stay, so a copy is advanced and `start`
        // follows only after the test.
        qsizetype next = start;
        if (!CharacterProperties::isWhiteSpaceOrNewline(nextScalar(view, next)))
            break;
        start = next;
    }
    while (end > start) {
        qsizetype previous = end;
        if (!CharacterProperties::isWhiteSpaceOrNewline(previousScalar(view, previous)))
            break;
        end = previous;
    }
    // With nothing to trim, the shared string is returned without copying its characters.
    if (start == 0 && end == text.size())
        return text;
    return text.mid(start, end - start);
}

QString UnicodeText::removingWhiteSpace(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const char32_t scalar = nextScalar(text, i);
        // Scalars are decoded and encoded again, so a lone surrogate in the input comes out as
        // U+FFFD.
        if (!CharacterProperties::isWhiteSpaceOrNewline(scalar))
            appendScalar(result, scalar);
    }
    return result;
}

QString UnicodeText::lowercased(const QString &text)
{
    if (text.isEmpty())
        return text;
    // The root locale "" gives the default mapping, without Turkish or Lithuanian rules.
    QString result(text.size(), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToLower(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()),
                                  reinterpret_cast<const UChar *>(text.constData()), int32_t(text.size()), "",
                                  &status);
    // Lower-casing can lengthen a text: "İ" is one unit and becomes two. ICU then reports the
    // length it needs. The status must be reset before the second call, because ICU functions
    // return at once when handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(length);
        status = U_ZERO_ERROR;
        length = u_strToLower(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()),
                              reinterpret_cast<const UChar *>(text.constData()), int32_t(text.size()), "", &status);
    }
    if (U_FAILURE(status))
        return text.toLower();
    // The result may also be shorter than the buffer. An exact fit leaves only a warning about the
    // missing terminator, which U_FAILURE does not count.
    result.resize(length);
    return result;
}

QList<char32_t> UnicodeText::scalars(QStringView text)
{
    QList<char32_t> result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();)
        result.append(nextScalar(text, i));
    return result;
}

QSet<char32_t> UnicodeText::scalarSet(QStringView text)
{
    QSet<char32_t> result;
    for (qsizetype i = 0; i < text.size();)
        result.insert(nextScalar(text, i));
    return result;
}

std::optional<char32_t> UnicodeText::firstScalar(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    return nextScalar(text, i);
}

std::optional<char32_t> UnicodeText::lastScalar(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = text.size();
    return previousScalar(text, i);
}

std::optional<QString> UnicodeText::lastCharacter(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return GraphemeClusters::last(text, 1);
}

// The index must be below the size of the text. It moves by two for a surrogate pair and by one
// otherwise, so loops over it always end.
char32_t UnicodeText::nextScalar(QStringView text, qsizetype &index)
{
    const QChar unit = text[index++];
    if (unit.isHighSurrogate() && index < text.size() && text[index].isLowSurrogate())
        return QChar::surrogateToUcs4(unit, text[index++]);
    if (unit.isSurrogate())
        return 0xFFFD;
    return unit.unicode();
}

// The index must be above zero; it mirrors nextScalar, so both directions find the same pairs.
char32_t UnicodeText::previousScalar(QStringView text, qsizetype &index)
{
    const QChar unit = text[--index];
    if (unit.isLowSurrogate() && index > 0 && text[index - 1].isHighSurrogate()) {
        --index;
        return QChar::surrogateToUcs4(text[index], unit);
    }
    if (unit.isSurrogate())
        return 0xFFFD;
    return unit.unicode();
}

void UnicodeText::appendScalar(QString &text, char32_t scalar)
{
    if (QChar::requiresSurrogates(scalar)) {
        text.append(QChar::highSurrogate(scalar));
        text.append(QChar::lowSurrogate(scalar));
    } else {
        text.append(QChar(char16_t(scalar)));
    }
}

} // namespace sovri
