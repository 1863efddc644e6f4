#pragma once

#include <QString>
#include <QStringView>

namespace sovri::intelligence {

// White space and line breaks: Unicode general category Z, U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(QChar c);

// `text` without leading and trailing white space and line breaks.
QString trimmed(QStringView text);

// Orders texts by Unicode scalar value (UTF-16 code-unit order differs above U+D7FF).
int compareCodePoints(QStringView a, QStringView b);

}  // namespace sovri::intelligence
