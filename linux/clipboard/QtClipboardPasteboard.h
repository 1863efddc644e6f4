#pragma once

#include "linux/clipboard/Pasteboard.h"

#include <QObject>

#include <atomic>
#include <optional>

class QMimeData;

namespace sovri {

// The X11 CLIPBOARD selection through QClipboard. Who owns it is asked of the server (the selection
// owner) at each test, so that another client's copy counts at once, not when Qt gets round to its
// event; our own clears count through a write generation of ours. X bookkeeping targets and Qt's
// synthetic image type are not contents and are left out of every listing.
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

    qint64 m_generation = 1;
    qint64 m_foreignChanges = 0;
    bool m_clearedByUs = false;
    quint32 m_clearedOverWindow = 0;
    qint64 m_foreignChangesAtClear = 0;
    std::shared_ptr<std::atomic<qint64>> m_fetchedAt;
    std::shared_ptr<std::atomic<bool>> m_readingOurselves;
};

}  // namespace sovri
