#pragma once

#include "linux/clipboard/Pasteboard.h"
#include "linux/clipboard/X11SelectionReader.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

class QMimeData;

namespace sovri {

class SerialExecutor;

// The X11 CLIPBOARD selection through QClipboard. Who owns it is asked of the server (the selection
// owner) at each test, so that another client's copy counts at once, not when Qt gets round to its
// event; our own clears count through a write generation of ours. X bookkeeping targets and Qt's
// synthetic image type are not contents and are left out of every listing. A target another owner
// does not convert within a short budget is read as absent. Another owner's contents are read
// ahead on a worker thread over a connection of its own, and served from there while that owner
// holds on; only a miss (the owner changed since) reads through QClipboard on this thread.
class QtClipboardPasteboard final : public QObject, public Pasteboard {
public:
    // Needs a QGuiApplication on the xcb platform.
    QtClipboardPasteboard();
    ~QtClipboardPasteboard() override;

    QString name() const override { return QStringLiteral("CLIPBOARD"); }
    // Keeps what was read before while the owner it came from still holds the clipboard.
    QCoro::Task<> readAhead() override;
    qint64 changeCount() override;
    std::optional<QList<QStringList>> itemTypes() override;
    std::optional<QByteArray> data(qsizetype item, const QString& type) override;
    qint64 clearContents(bool localOnly) override;
    bool write(const QList<PasteboardSnapshot::Item>& items) override;

    // Whether another client has fetched what we last wrote (the target reading our paste), and
    // when (CLOCK_MONOTONIC milliseconds).
    std::optional<qint64> lastFetchedAt() const;
    // Whether another client has asked what we last wrote holds (its types), and when: GNOME does so
    // before it hands the clipboard on to native windows.
    std::optional<qint64> lastOfferedAt() const;

private:
    enum class Owner { us, nobody, other };
    Owner owner(quint32* window = nullptr) const;
    enum class Probe { converts, refuses, silent };
    // Asks another owner for `type` over a connection of our own, waiting at most the conversion
    // budget: Qt's own request would wait 5 s for each target an owner lists but never converts.
    Probe probe(const QString& type);
    // What was read ahead, while the owner it was read from still holds the clipboard.
    const X11SelectionReader::Contents* readAheadContents();

    static constexpr int conversionBudgetMs = 300;
    X11SelectionReader m_probeReader;  // this thread's

    struct ReadAhead {
        quint32 owner = 0;
        qint64 foreignChanges = 0;
        X11SelectionReader::Contents contents;
    };
    std::optional<ReadAhead> m_readAhead;
    int m_readsUnderWay = 0;
    std::shared_ptr<X11SelectionReader> m_reader;
    std::shared_ptr<SerialExecutor> m_readerThread;

    qint64 m_generation = 1;
    qint64 m_foreignChanges = 0;
    bool m_clearedByUs = false;
    quint32 m_clearedOverWindow = 0;
    qint64 m_foreignChangesAtClear = 0;
    std::shared_ptr<std::atomic<qint64>> m_fetchedAt;
    std::shared_ptr<std::atomic<qint64>> m_offeredAt;
    std::shared_ptr<std::atomic<bool>> m_readingOurselves;
};

}  // namespace sovri
