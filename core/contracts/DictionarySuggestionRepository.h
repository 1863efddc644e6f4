#pragma once

#include "core/model/dictionary/DictionarySuggestionState.h"

#include <qcoro/qcorotask.h>

namespace sovri {

// The learned suggestions document (held as `dictionarySuggestions`); read and written whole.
// Storage errors pass through unchanged.
class DictionarySuggestionRepository {
public:
    virtual ~DictionarySuggestionRepository() = default;

    // The empty state while no document exists.
    virtual QCoro::Task<DictionarySuggestionState> load() = 0;
    virtual QCoro::Task<> save(DictionarySuggestionState state) = 0;
};

}  // namespace sovri
