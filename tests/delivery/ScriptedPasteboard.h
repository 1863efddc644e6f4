/*
 * Keeps clipboard items and a change count in memory so that code written against Pasteboard can
 * be tested without a display. A replacement goes through clearContents, which raises the count,
 * and then write, which stores the items and leaves the count alone; a copy by another client
 * changes both at once. Comparing counts therefore tells a writer whether someone else has copied
 * since. The public fields script failures, and a test sets them before the call they should
 * affect.
 */
#pragma once

#include "linux/clipboard/Pasteboard.h"

#include <functional>

namespace sovri {

// A clipboard in memory with the change-count rules of the live one, and hooks for another
// client's writes and for owners that refuse or reorder.
class ScriptedPasteboard final : public Pasteboard {
public:
    QString name() const override { return QStringLiteral("scripted"); }
    qint64 changeCount() override { return m_count; }
    std::optional<QList<QStringList>> itemTypes() override
    {
        if (unreadable)
            return std::nullopt;
        QList<QStringList> types;
        for (const auto& item : m_items) {
            QStringList list;
            for (const auto& representation : item.representations)
                list.append(representation.rawType);
            types.append(list);
        }
        return types;
    }
    std::optional<QByteArray> data(qsizetype item, const QString& type) override
    {
        // A refused type is still listed by itemTypes, so a reader meets a type that is offered
        // but yields no data.
        if (item < 0 || item >= m_items.size() || refusedTypes.contains(type))
            return std::nullopt;
        for (const auto& representation : m_items.at(item).representations) {
            if (representation.rawType == type)
                return representation.data;
        }
        return std::nullopt;
    }
    qint64 clearContents(bool) override
    {
        m_items.clear();
        return ++m_count;
    }
    bool write(const QList<PasteboardSnapshot::Item>& items) override
    {
        // Counted before the refusal, so zero writes means that none was even tried.
        ++writes;
        if (refuseWrites > 0) {
            --refuseWrites;
            return false;
        }
        m_items = items;
        // Reversal shows only with two or more representations in an item.
        if (reorderOnWrite > 0) {
            --reorderOnWrite;
            for (auto& item : m_items)
                std::reverse(item.representations.begin(), item.representations.end());
        }
        // Runs once the items are stored but before the writer gets its result, so a copy made
        // here overtakes the write.
        if (afterWrite)
            afterWrite();
        return true;
    }

    // Another client copies: new contents and a new count.
    void copyByOtherClient(const QList<PasteboardSnapshot::Item>& items)
    {
        m_items = items;
        ++m_count;
    }
    const QList<PasteboardSnapshot::Item>& items() const { return m_items; }

    bool unreadable = false;
    QStringList refusedTypes;
    int refuseWrites = 0;
    int reorderOnWrite = 0;
    int writes = 0;
    std::function<void()> afterWrite;

private:
    QList<PasteboardSnapshot::Item> m_items;
    qint64 m_count = 1;
};

}  // namespace sovri
