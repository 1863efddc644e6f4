#pragma once

#include "linux/clipboard/Pasteboard.h"
#include "linux/wayland/WaylandSideChannel.h"

#include <QObject>

#include <memory>
#include <optional>

namespace sovri {

class SerialExecutor;

// The compositor's clipboard through the side channel's data-control, for native Wayland windows:
// sway and KWin do not hand XWayland's CLIPBOARD to them. A Wayland selection is one item. The
// change count is our clears plus the other clients' writes the channel counted, so a copy
// elsewhere counts as soon as the compositor told us, without a round trip. What another client
// holds is read ahead on a worker and served from there while nobody wrote since; what we hold is
// answered from what we wrote. Text items are also offered under the types GTK and X clients ask
// for (they are not listed back).
class WaylandSelectionPasteboard final : public QObject, public Pasteboard {
public:
    explicit WaylandSelectionPasteboard(std::shared_ptr<WaylandSideChannel> channel);
    ~WaylandSelectionPasteboard() override;

    QString name() const override { return QStringLiteral("Wayland selection"); }
    QCoro::Task<> readAhead() override;
    qint64 changeCount() override;
    std::optional<QList<QStringList>> itemTypes() override;
    std::optional<QByteArray> data(qsizetype item, const QString& type) override;
    qint64 clearContents(bool localOnly) override;
    bool write(const QList<PasteboardSnapshot::Item>& items) override;

    // Whether a client has read what we last wrote (the target taking our paste).
    bool fetchedSinceWrite() const;

    // The selection served for `item`: its types, with the text aliases it lacks.
    static WaylandSelection served(const PasteboardSnapshot::Item& item);

private:
    struct Held {
        quint64 foreignChanges = 0;  // the channel's count when it was read or written
        QList<PasteboardSnapshot::Item> items;
    };
    // The contents while nobody else wrote since they were read or written; else read now.
    const QList<PasteboardSnapshot::Item>* current();

    std::shared_ptr<WaylandSideChannel> m_channel;
    std::shared_ptr<SerialExecutor> m_reader;
    qint64 m_clears = 0;
    std::optional<Held> m_ours;
    std::optional<Held> m_theirs;
    int m_readsUnderWay = 0;
    quint64 m_servedAtWrite = 0;
};

}  // namespace sovri
