#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace sovri {

// A compiled ICU regular expression applied to a QString's UTF-16 data. The text pipeline's patterns
// are written for ICU's dialect (Unicode \b and \s), which QRegularExpression does not speak.
// A compiled expression is immutable and may be shared between threads.
class IcuRegex {
public:
    // Compiles `pattern` with ICU flags (UREGEX_*); an invalid pattern gives an invalid expression.
    explicit IcuRegex(const QString& pattern, uint32_t flags = 0);
    ~IcuRegex();
    IcuRegex(IcuRegex&&) noexcept;
    IcuRegex& operator=(IcuRegex&&) noexcept;

    bool isValid() const { return m_pattern != nullptr; }

    // Replace-all, leftmost and non-overlapping, each match replaced by the text of capture `group`;
    // a group the pattern lacks, or one that took no part in the match, inserts nothing.
    QString replaceWithGroup(const QString& text, int group) const;
    // Replace-all with `replacement` inserted as it stands ("$1" stays "$1").
    QString replaceLiterally(const QString& text, const QString& replacement) const;

    // The text as a pattern that matches it literally.
    static QString escapedPattern(const QString& text);

private:
    enum class Mode { group, literal };
    QString replace(const QString& text, Mode mode, int group, const QString& replacement) const;

    std::unique_ptr<icu::RegexPattern> m_pattern;
};

}  // namespace sovri
