#pragma once

#include "core/model/dictionary/DictionaryEntry.h"

#include <QList>
#include <QString>

#include <optional>

namespace sovri {

// Decides whether a whole transcript is the trigger phrase of a manual dictionary entry (a snippet),
// whose replacement is then delivered as it stands.
namespace SnippetResolver {

// The matching entry: one scoped to the target application wins over a global one; among entries of
// the same scope the first in `entries` wins. Learned entries and entries whose replacement equals
// their phrase never match.
std::optional<DictionaryEntry> resolve(const QString& transcript, const QList<DictionaryEntry>& entries,
                                       const std::optional<QString>& applicationBundleIdentifier);

// The transcript as compared: trimmed, white-space runs made one space, lower-cased for the locale.
QString normalized(const QString& text);

}  // namespace SnippetResolver

}  // namespace sovri
