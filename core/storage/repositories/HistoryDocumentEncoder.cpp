#include "core/storage/repositories/HistoryDocumentEncoder.h"

namespace sovri {

QByteArray HistoryDocumentEncoder::encode(const QList<HistoryEntry>& entries)
{
    QHash<QUuid, Encoded> encoded;
    encoded.reserve(entries.size());
    QList<QByteArray> parts;
    parts.reserve(entries.size());
    qsizetype size = 2;
    for (const HistoryEntry& entry : entries) {
        const auto kept = m_encoded.constFind(entry.id);
        QByteArray bytes = kept != m_encoded.cend() && kept->entry == entry
                               ? kept->bytes
                               : json::toCompactBytes(json::encode(entry));
        size += bytes.size() + 1;
        parts.append(bytes);
        // Two entries with one id (only a hand-edited file has them) keep the form of the last.
        encoded.insert(entry.id, Encoded{entry, std::move(bytes)});
    }
    QByteArray document;
    document.reserve(size);
    document.append('[');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            document.append(',');
        document.append(parts.at(i));
    }
    document.append(']');
    m_encoded = std::move(encoded);
    return document;
}

}  // namespace sovri
