#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace sovri {

// Everything a clipboard held, item by item (an X11 clipboard holds at most one item), each with
// its types in the order the owner lists them.
struct PasteboardSnapshot {
    struct Representation {
        QString rawType;
        QByteArray data;
        friend bool operator==(const Representation&, const Representation&) = default;
    };
    struct Item {
        QList<Representation> representations;
        friend bool operator==(const Item&, const Item&) = default;
    };
    QList<Item> items;
    friend bool operator==(const PasteboardSnapshot&, const PasteboardSnapshot&) = default;
};

// The shared clipboard as the paste transaction sees it. Main thread only.
//
// The change count stands for "who wrote last": it moves whenever another client takes the
// clipboard and whenever we clear it; our write after our own clear keeps it. Equal counts mean
// nobody else wrote in between.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual QString name() const = 0;
    // Reads ahead, without holding up this thread, what `itemTypes` and `data` are asked next
    // (another owner may take its time over each type), so that they answer at once while the
    // clipboard stays as it was; what an earlier call read is kept while it still is. Nothing to
    // read ahead by default.
    virtual QCoro::Task<> readAhead() { co_return; }
    virtual qint64 changeCount() = 0;
    // The type lists of the items; absent when the clipboard cannot be read at all.
    virtual std::optional<QList<QStringList>> itemTypes() = 0;
    // The data of `type` of item `item`; absent when the owner cannot give it (within a short time).
    virtual std::optional<QByteArray> data(qsizetype item, const QString& type) = 0;
    // Empties the clipboard; returns the change count after it. `localOnly`: the contents that
    // follow are not for other machines (and not for clipboard managers' history).
    virtual qint64 clearContents(bool localOnly) = 0;
    // The writer: puts `items` on the clipboard as one write; false when refused.
    virtual bool write(const QList<PasteboardSnapshot::Item>& items) = 0;
};

}  // namespace sovri
