#pragma once

#include "core/contracts/DictionarySuggestionRepository.h"
#include "core/storage/documents/JSONDocumentStore.h"

namespace sovri {

// The learned suggestions in dictionary-suggestions.json (owner-only), read and written whole.
class FileDictionarySuggestionRepository final : public DictionarySuggestionRepository {
public:
    explicit FileDictionarySuggestionRepository(QString filePath);

    // The empty state while there is no document. An undecodable document is moved aside before
    // the error is thrown (the error says where), so the next save cannot destroy it.
    QCoro::Task<DictionarySuggestionState> load() override;
    QCoro::Task<> save(DictionarySuggestionState state) override;

private:
    JSONDocumentStore<DictionarySuggestionState> m_store;
};

}  // namespace sovri
