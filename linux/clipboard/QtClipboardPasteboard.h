#pragma once

#include "linux/clipboard/Pasteboard.h"

#include <QObject>

#include <atomic>
#include <optional>

class QMimeData;
struct xcb_connection_t;

namespace sovri {

// The X11 CLIPBOARD selection through QClipboard. Who owns it is asked of the server (the selection
// owner) at each test, so that another client's copy counts at once, not when Qt gets round to its
// event; our own clears count through a write generation of ours. X bookkeeping targets and Qt's
// synthetic image type are not contents and are left out of every listing. A target another owner
// does not convert within a short budget is read as absent.
class QtClipboardPasteboard final : public QObject, public Pasteboard {
public:
    // Needs a QGuiApplication on the xcb platform.
    QtClipboardPasteboard();
    ~QtClipboardPasteboard() override;

    QString name() const override { return QStringLiteral("CLIPBOARD"); }
    qint64 changeCount() override;
    std::optional<QList<QStringList>> itemTypes() override;
    std::optional<QByteArray> data(qsizetype item, const QString& type) override;
    qint64 clearContents(bool localOnly) override;
    bool write(const QList<PasteboardSnapshot::Item>& items) override;

    // Whether another client has fetched what we last wrote (the target reading our paste), and
    // when (CLOCK_MONOTONIC milliseconds).
    std::optional<qint64> lastFetchedAt() const;

private:
    enum class Owner { us, nobody, other };
    Owner owner(quint32* window = nullptr) const;
    enum class Probe { converts, refuses, silent };
    // Asks another owner for `type` over a connection of our own, waiting at most the conversion
    // budget: Qt's own request would wait 5 s for each target an owner lists but never converts.
    Probe probe(const QString& type);

    static constexpr int conversionBudgetMs = 300;
    xcb_connection_t* m_probeConnection = nullptr;
    quint32 m_probeWindow = 0;

    qint64 m_generation = 1;
    qint64 m_foreignChanges = 0;
    bool m_clearedByUs = false;
    quint32 m_clearedOverWindow = 0;
    qint64 m_foreignChangesAtClear = 0;
    std::shared_ptr<std::atomic<qint64>> m_fetchedAt;
    std::shared_ptr<std::atomic<bool>> m_readingOurselves;
};

}  // namespace sovri
