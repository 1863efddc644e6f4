/*
 * Runs ICU regular expressions over Qt strings. The pattern is compiled once on construction, and
 * both public replacement methods go through one routine that rebuilds the text piece by piece
 * between matches. Any failure, in compiling or in matching, gives back the input text unchanged.
 */
#include "core/intelligence/IcuRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace sovri {

namespace {

// The result borrows the string's buffer, so the QString must outlive it and stay unmodified.
// Passing false tells ICU to rely on the given length rather than on a terminator.
icu::UnicodeString aliasOf(const QString& text)
{
    // Read-only alias: no copy of the text.
    return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

void appendRange(QString& out, const QString& text, int32_t from, int32_t to)
{
    if (to > from)
        out.append(QStringView(text).mid(from, to - from));
}

}  // namespace

IcuRegex::IcuRegex(const QString& pattern, uint32_t flags)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(aliasOf(pattern), flags, parseError, status));
    // A pattern that fails to compile leaves m_pattern empty, which replace() checks first.
    if (U_SUCCESS(status))
        m_pattern = std::move(compiled);
}

IcuRegex::~IcuRegex() = default;
IcuRegex::IcuRegex(IcuRegex&&) noexcept = default;
IcuRegex& IcuRegex::operator=(IcuRegex&&) noexcept = default;

QString IcuRegex::replaceWithGroup(const QString& text, int group) const
{
    return replace(text, Mode::group, group, QString());
}

QString IcuRegex::replaceLiterally(const QString& text, const QString& replacement) const
{
    return replace(text, Mode::literal, 0, replacement);
}

QString IcuRegex::replace(const QString& text, Mode mode, int group, const QString& replacement) const
{
    if (!m_pattern)
        return text;
    // The matcher refers to this string instead of copying it, so it needs a named variable that
    // lives as long as the matcher.
    const icu::UnicodeString input = aliasOf(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status))
        return text;
    // Group 0 is the whole match and is not included in groupCount(), hence the inclusive upper
    // bound. If the group does not exist, matches are replaced with nothing.
    const bool groupExists = mode == Mode::group && group >= 0 && group <= matcher->groupCount();

    QString out;
    int32_t copied = 0;
    bool matched = false;
    while (matcher->find(status) && U_SUCCESS(status)) {
        matched = true;
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        appendRange(out, text, copied, start);
        if (mode == Mode::literal) {
            // Appended as it stands: "$1" is not expanded here, as it would be by ICU's own
            // replacement functions.
            out.append(replacement);
        } else if (groupExists) {
            const int32_t groupStart = matcher->start(group, status);
            const int32_t groupEnd = matcher->end(group, status);
            // A group that took no part in the match starts at -1, and the match is then dropped.
            // With (a)|b and group 1, "xaby" becomes "xay".
            if (U_SUCCESS(status) && groupStart >= 0)
                appendRange(out, text, groupStart, groupEnd);
        }
        copied = end;
    }
    // An error partway discards the partial output, so callers do not get half-replaced text.
    if (U_FAILURE(status) || !matched)
        return text;
    appendRange(out, text, copied, static_cast<int32_t>(text.size()));
    return out;
}

QString IcuRegex::escapedPattern(const QString& text)
{
    // A backslash before any ASCII character that is neither a letter nor a digit quotes it; letters,
    // digits and everything beyond ASCII are literal already.
    QString out;
    out.reserve(text.size() * 2);
    // Works on UTF-16 units: both halves of a surrogate pair lie beyond ASCII and pass through
    // together. "a.b-c" becomes "a\.b\-c".
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool asciiPunctuation = u >= 0x21 && u <= 0x7E && !((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z')
                                                                   || (u >= u'a' && u <= u'z'));
        if (asciiPunctuation)
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

}  // namespace sovri
