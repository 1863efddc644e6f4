#pragma once

#include "core/text/CorrectionHunk.h"

#include <QList>
#include <QSet>
#include <QString>

namespace sovri {

// Finds plausible small corrections (a few characters replaced by a few others) between a raw
// transcript and the final text, for the dictionary-suggestion scan.
class CorrectionHunkExtractor {
public:
    static constexpr qsizetype maximumSideCharacters = 20;
    static constexpr qsizetype contextCharacters = 40;

    static QList<CorrectionHunk> hunks(const QString &raw, const QString &final);

    // One-character Chinese function words; a swap between two of them is recognition noise.
    static const QSet<QString> &functionWordCharacters();
    // Trims white space, line breaks and punctuation (general category P) from both ends.
    static QString edgeTrimmed(const QString &text);
};

} // namespace sovri
