#pragma once

#include <QSet>
#include <QString>

namespace sovri {

// Tidies the blanks a recogniser leaves in a transcript: runs of spaces and tabs become one space,
// and vanish at the ends and next to full-width CJK punctuation. Never inserts a space, and leaves
// Chinese next to Western text as it is.
class TranscriptSpacing {
public:
    static QString normalize(const QString &text);

    // Full-width punctuation that no blank may touch.
    static const QSet<char32_t> &tightPunctuation();
};

} // namespace sovri
