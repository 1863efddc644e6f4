#pragma once

#include "core/model/dictionary/DictionaryEntry.h"

#include <QList>
#include <QString>

#include <optional>

namespace sovri {

// Cleans a raw transcript by fixed rules, without a model: white space, Chinese and English
// fillers, immediately repeated words, the personal dictionary and the spacing around punctuation.
// Stateless; every call stands alone and may run on any thread.
class TextPipeline {
public:
    TextPipeline() = default;

    // `dictionary` in the caller's order; entries scoped to another application (or any scoped entry
    // when `applicationBundleIdentifier` is absent) are left out.
    QString clean(const QString& transcript, const QList<DictionaryEntry>& dictionary,
                  const std::optional<QString>& applicationBundleIdentifier) const;

private:
    // Rewrites `text` with the applicable entries, longest phrase first.
    static QString applyDictionary(const QString& text, const QList<DictionaryEntry>& dictionary,
                                   const std::optional<QString>& applicationBundleIdentifier);
};

}  // namespace sovri
