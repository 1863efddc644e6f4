#pragma once

#include "core/model/dictionary/DictionaryEntry.h"
#include "core/text/DictionaryCSVError.h"

#include <QList>
#include <QString>

namespace sovri {

// Reads the dictionary import format: an optional "phrase,replacement" header, then one entry per
// line, phrase and replacement split at the first comma, no quoting. Reads the text it is given
// and nothing else: a caller that reads a file bounds its size first.
class DictionaryCSVParser {
public:
    // New global manual entries in line order; throws DictionaryCSVError when there are none.
    static QList<DictionaryEntry> parse(const QString &text);
};

} // namespace sovri
