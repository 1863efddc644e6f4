/*
 * Passes loads and saves to a JSON document store and adds one step of its own: when a read fails
 * to decode, the document is moved aside and the error is rethrown carrying the new path.
 */
#include "core/storage/repositories/FileDictionarySuggestionRepository.h"

namespace sovri {

FileDictionarySuggestionRepository::FileDictionarySuggestionRepository(QString filePath)
    : m_store(std::move(filePath), [] { return DictionarySuggestionState(); }, 0600)
{
}

QCoro::Task<DictionarySuggestionState> FileDictionarySuggestionRepository::load()
{
    // The error is carried out of the handler because C++ does not allow co_await inside a catch
    // block.
    std::optional<DocumentStoreError> failure;
    try {
        co_return co_await m_store.read();
    } catch (const DocumentStoreError& error) {
        failure = error;
    }
    if (failure->isDecodingFailure()) {
        if (const std::optional<QString> movedTo = co_await m_store.moveAsideIfUndecodable())
            failure->setMovedAsidePath(*movedTo);
    }
    throw *failure;
}

QCoro::Task<> FileDictionarySuggestionRepository::save(DictionarySuggestionState state)
{
    co_await m_store.write(std::move(state));
}

}  // namespace sovri
