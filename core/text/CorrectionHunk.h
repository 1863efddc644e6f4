#pragma once

#include <QString>

namespace sovri {

// A small correction found between a raw transcript and its final text, with the final text
// around it.
struct CorrectionHunk {
    QString original;      // the raw side of the changed run, trimmed; 1 to 20 characters
    QString corrected;     // the final side, trimmed; 1 to 20 characters
    QString contextBefore; // up to 40 characters of the final text before the run
    QString contextAfter;  // up to 40 characters of the final text after the run

    friend bool operator==(const CorrectionHunk &, const CorrectionHunk &) = default;
};

} // namespace sovri
