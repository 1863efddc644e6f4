#include "core/storage/repositories/HistoryDocumentEncoder.h"

namespace sovri {

QByteArray HistoryDocumentEncoder::encode(const QList<HistoryEntry>& entries)
{
    QHash<QUuid, Encoded> encoded;
    encoded.reserve(entries.size());
    QByteArray document;
    document.append('[');
    for (const HistoryEntry& entry : entries) {
        const auto kept = m_encoded.constFind(entry.id);
        QByteArray bytes = kept != m_encoded.cend() && kept->entry == entry
                               ? kept->bytes
                               : json::toCompactBytes(json::encode(entry));
        if (document.size() > 1)
            document.append(',');
        document.append(bytes);
        // Two entries with one id (only a hand-edited file has them) keep the form of the last.
        encoded.insert(entry.id, Encoded{entry, std::move(bytes)});
    }
    document.append(']');
    m_encoded = std::move(encoded);
    return document;
}

}  // namespace sovri
