/*
 * Works out which kinds of context a capture had and which of them went to a remote provider, then
 * hashes that record and converts it to and from JSON. The forCapture function fills the captured
 * set first and derives the shared set from it, so a category can be shared only if it was
 * captured. Hashing and writing both avoid depending on QSet's iteration order, which can differ
 * between equal sets.
 */
#include "core/model/history/HistoryContextReceipt.h"

#include <algorithm>

namespace sovri {

namespace {

// An absent text and an empty one count the same. White space is content here, so a window title
// of one blank still counts as captured.
bool nonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// The switch has no default, which lets a compiler warn when a new category lacks a case. A value
// outside the enum falls through to false and is treated as not shared.
bool sharingAllows(const RemoteContextSharing& sharing, HistoryContextCategory category)
{
    switch (category) {
    case HistoryContextCategory::application: return sharing.application;
    case HistoryContextCategory::windowTitle: return sharing.windowTitle;
    case HistoryContextCategory::nearbyText: return sharing.nearbyText;
    case HistoryContextCategory::selectedText: return sharing.selectedText;
    case HistoryContextCategory::dictionary: return sharing.dictionary;
    case HistoryContextCategory::tone: return sharing.tone;
    }
    return false;
}

QJsonValue encodeSet(const QSet<HistoryContextCategory>& set)
{
    // Case order, so that equal receipts are written alike.
    QJsonArray array;
    for (HistoryContextCategory category : HistoryContextReceipt::allCategories) {
        if (set.contains(category))
            array.append(json::encode(category));
    }
    return array;
}

QSet<HistoryContextCategory> toSet(const QList<HistoryContextCategory>& list)
{
    return QSet<HistoryContextCategory>(list.begin(), list.end());
}

}  // namespace

HistoryContextReceipt HistoryContextReceipt::forCapture(const CapturedContext& context,
                                                        const QList<DictionaryEntry>& dictionary,
                                                        const std::optional<QString>& toneInstruction,
                                                        bool processedRemotely,
                                                        const std::optional<RemoteProviderConfiguration>& remoteProvider)
{
    HistoryContextReceipt receipt;
    receipt.capturedCategories.insert(HistoryContextCategory::application);
    if (nonEmpty(context.windowTitle))
        receipt.capturedCategories.insert(HistoryContextCategory::windowTitle);
    if (nonEmpty(context.cursorBefore) || nonEmpty(context.cursorAfter))
        receipt.capturedCategories.insert(HistoryContextCategory::nearbyText);
    if (nonEmpty(context.selectedText))
        receipt.capturedCategories.insert(HistoryContextCategory::selectedText);
    // One entry that is not a snippet is enough. An empty dictionary, or one made up of snippets
    // alone, leaves the category out.
    if (std::any_of(dictionary.begin(), dictionary.end(), [](const DictionaryEntry& entry) { return !entry.isSnippet(); }))
        receipt.capturedCategories.insert(HistoryContextCategory::dictionary);
    if (nonEmpty(toneInstruction))
        receipt.capturedCategories.insert(HistoryContextCategory::tone);

    // Both conditions are needed: a configured provider says nothing about where this result was
    // made. With window title and tone captured and only the tone switch on, the shared set holds
    // tone alone; for a local result it stays empty.
    if (processedRemotely && remoteProvider) {
        for (HistoryContextCategory category : allCategories) {
            if (receipt.capturedCategories.contains(category) && sharingAllows(remoteProvider->contextSharing, category))
                receipt.remoteSharedCategories.insert(category);
        }
    }
    return receipt;
}

size_t qHash(const HistoryContextReceipt& value, size_t seed)
{
    // Independent of the sets' iteration order.
    size_t captured = 0;
    for (HistoryContextCategory category : value.capturedCategories)
        captured += size_t(1) << int(category);
    size_t shared = 0;
    for (HistoryContextCategory category : value.remoteSharedCategories)
        shared += size_t(1) << int(category);
    // Each category is one bit, so six categories sum to at most 63 and multiplying by 64 keeps
    // the two sets apart. Captured application and nearbyText give 1 + 4 = 5, shared application
    // gives 1, and the mix is 5 * 64 + 1 = 321. A seventh category would need a larger factor to
    // keep them separate.
    return ::qHash(captured * 64 + shared, seed);
}

namespace json {

template<> QJsonValue encode(const HistoryContextReceipt& value)
{
    return ObjectWriter()
        .setRaw(QStringLiteral("capturedCategories"), encodeSet(value.capturedCategories))
        .setRaw(QStringLiteral("remoteSharedCategories"), encodeSet(value.remoteSharedCategories));
}

template<> HistoryContextReceipt decode<HistoryContextReceipt>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    HistoryContextReceipt receipt;
    receipt.capturedCategories = toSet(reader.required<QList<HistoryContextCategory>>(QStringLiteral("capturedCategories")));
    receipt.remoteSharedCategories =
        toSet(reader.required<QList<HistoryContextCategory>>(QStringLiteral("remoteSharedCategories")));
    return receipt;
}

}  // namespace json

}  // namespace sovri
