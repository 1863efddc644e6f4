/*
 * Borrows the clipboard for one delivery: saves its contents, clears it, writes the delivery item,
 * and later puts the saved contents back. The verified pair, begin and finish, compares change
 * counts around each step and reads the item back, so another client's write is noticed instead of
 * overwritten. The current-focus pair does the same exchange without those checks. Writes go
 * through the injected writer, while clearing, counting and reading go straight to the pasteboard.
 */
#include "linux/clipboard/PasteboardTransactions.h"

#include "core/model/SovriError.h"
#include "linux/delivery/TextDeliveryLog.h"

namespace sovri {

namespace {

// The reason stays a Chinese key, shown through the English table at display time; its literals
// are marked so that lupdate finds them.
[[noreturn]] void failPaste(const char* text) { throw SovriError::insertionFailed(QString::fromUtf8(text)); }

const char* const restoreFailed = QT_TRANSLATE_NOOP("Localizable", "文本可能已写入，但原剪贴板内容恢复失败");

// The markers do double duty: isStillOwned later looks for the session value and for a transient
// entry that is present and empty, so changing either here makes begin reject its own write.
// Current-focus deliveries pass no session identifier and are never checked that way.
PasteboardSnapshot::Item deliveryItem(const QString& text, const std::optional<QString>& sessionIdentifier)
{
    PasteboardSnapshot::Item item;
    item.representations.append({QString::fromLatin1(PasteboardTransactions::plainTextType), text.toUtf8()});
    if (sessionIdentifier)
        item.representations.append({QString::fromLatin1(PasteboardTransactions::sessionType), sessionIdentifier->toUtf8()});
    item.representations.append({QString::fromLatin1(PasteboardTransactions::transientType), QByteArray()});
    item.representations.append({QString::fromLatin1(PasteboardTransactions::passwordManagerHintType), QByteArrayLiteral("secret")});
    return item;
}

}  // namespace

PasteboardTransactions::PasteboardTransactions(Pasteboard& pasteboard, Writer writer)
    : m_pasteboard(pasteboard), m_writer(std::move(writer))
{
}

// A plain pass-through to the pasteboard; a caller that supplies another writer can refuse or
// alter writes without replacing the pasteboard.
PasteboardTransactions::Writer PasteboardTransactions::liveWriter()
{
    return [](Pasteboard& pasteboard, const QList<PasteboardSnapshot::Item>& items) { return pasteboard.write(items); };
}

// Strict, because begin is about to clear what is read here: an unreadable clipboard, an item
// without types, or an item none of whose types gives data throws before anything has been
// touched. With three types listed and one unconvertible, the item is saved with the other two. An
// empty clipboard gives an empty snapshot.
PasteboardSnapshot PasteboardTransactions::captureSnapshot()
{
    const auto types = m_pasteboard.itemTypes();
    if (!types)
        failPaste(QT_TRANSLATE_NOOP("Localizable", "无法读取当前剪贴板内容"));
    PasteboardSnapshot snapshot;
    for (qsizetype i = 0; i < types->size(); ++i) {
        if (types->at(i).isEmpty())
            failPaste(QT_TRANSLATE_NOOP("Localizable", "剪贴板包含无法保存的空项目"));
        PasteboardSnapshot::Item item;
        for (const QString& type : types->at(i)) {
            // X owners advertise targets they cannot convert: such a target is left out rather than
            // failing every delivery while that owner holds the clipboard.
            if (auto data = m_pasteboard.data(i, type))
                item.representations.append({type, *data});
        }
        if (item.representations.isEmpty())
            failPaste(QT_TRANSLATE_NOOP("Localizable", "剪贴板包含无法完整读取的数据类型"));
        snapshot.items.append(item);
    }
    return snapshot;
}

// Skips whatever cannot be read. An unreadable clipboard gives the same empty snapshot as an empty
// one, and an item whose types all fail is kept without representations.
PasteboardSnapshot PasteboardTransactions::captureLenientSnapshot()
{
    PasteboardSnapshot snapshot;
    const auto types = m_pasteboard.itemTypes();
    if (!types)
        return snapshot;
    for (qsizetype i = 0; i < types->size(); ++i) {
        PasteboardSnapshot::Item item;
        for (const QString& type : types->at(i)) {
            if (auto data = m_pasteboard.data(i, type))
                item.representations.append({type, *data});
        }
        snapshot.items.append(item);
    }
    return snapshot;
}

// Types must agree in number and order as well as in bytes. Data that cannot be read is an absent
// optional, which differs even from an empty byte array, so it counts as a mismatch. An empty
// snapshot matches only a clipboard with no items.
bool PasteboardTransactions::matches(const PasteboardSnapshot& snapshot)
{
    const auto types = m_pasteboard.itemTypes();
    if (!types || types->size() != snapshot.items.size())
        return false;
    for (qsizetype i = 0; i < types->size(); ++i) {
        const auto& representations = snapshot.items.at(i).representations;
        QStringList expected;
        for (const auto& representation : representations)
            expected.append(representation.rawType);
        if (types->at(i) != expected)
            return false;
        for (const auto& representation : representations) {
            if (m_pasteboard.data(i, representation.rawType) != representation.data)
                return false;
        }
    }
    return true;
}

// The change count goes first because it needs no contents. The contents are compared too, since
// an unchanged count does not prove that the clipboard holds what was handed to the writer.
bool PasteboardTransactions::isStillOwned(const PasteboardTransaction& transaction)
{
    if (m_pasteboard.changeCount() != transaction.expectedChangeCount)
        return false;
    const auto types = m_pasteboard.itemTypes();
    if (!types || types->size() != 1)
        return false;
    if (m_pasteboard.data(0, QString::fromLatin1(plainTextType)) != transaction.expectedText.toUtf8())
        return false;
    if (m_pasteboard.data(0, QString::fromLatin1(sessionType)) != transaction.sessionIdentifier.toUtf8())
        return false;
    const auto transient = m_pasteboard.data(0, QString::fromLatin1(transientType));
    return transient && transient->isEmpty();
}

bool PasteboardTransactions::restoreSnapshot(const PasteboardSnapshot& snapshot, qint64 expectedChangeCount)
{
    // Our items are plain data, so rebuilding them cannot fail: the two tests of the change count
    // around the rebuild collapse into one.
    if (m_pasteboard.changeCount() != expectedChangeCount)
        return false;
    // False is returned only above, before the clipboard is touched; once it has been cleared,
    // every failure throws. A first attempt that is refused or reads back differently leads to a
    // second clear and write, with a fresh count to compare against. A second refusal throws at
    // once, and a second mismatch falls out of the loop to the final throw.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const qint64 cleared = m_pasteboard.clearContents(false);
        if (m_pasteboard.changeCount() != cleared)
            failPaste(restoreFailed);
        bool written = true;
        // An empty snapshot needs no write: the clear alone should restore it, and matches
        // confirms that.
        if (!snapshot.items.isEmpty())
            written = m_writer(m_pasteboard, snapshot.items) && m_pasteboard.changeCount() == cleared;
        if (!written && attempt == 1)
            failPaste(restoreFailed);
        if (written && matches(snapshot))
            return true;
        // One more attempt, only while nobody else has written since our clear.
        if (m_pasteboard.changeCount() != cleared)
            failPaste(restoreFailed);
    }
    failPaste(restoreFailed);
}

PasteboardTransaction PasteboardTransactions::begin(const QString& text, const QString& sessionIdentifier)
{
    const QList<PasteboardSnapshot::Item> items {deliveryItem(text, sessionIdentifier)};
    // Reading can take a while, so the count is taken on both sides of it. If it moved, the
    // snapshot may mix two owners' contents and must not be restored later; nothing has been
    // cleared yet at that point.
    const qint64 before = m_pasteboard.changeCount();
    PasteboardSnapshot snapshot = captureSnapshot();
    if (m_pasteboard.changeCount() != before)
        failPaste(QT_TRANSLATE_NOOP("Localizable", "读取期间剪贴板已被其他应用更新"));
    const qint64 cleared = m_pasteboard.clearContents(true);
    if (m_pasteboard.changeCount() != cleared)
        failPaste(QT_TRANSLATE_NOOP("Localizable", "剪贴板状态在写入前发生变化"));
    const bool accepted = m_writer(m_pasteboard, items);
    // Our write keeps the count of our clear, so a different value after an accepted write means
    // that someone else wrote. Restoring would then destroy their contents, hence the throw
    // without an attempt.
    const qint64 afterWrite = m_pasteboard.changeCount();
    if (accepted && afterWrite != cleared)
        failPaste(QT_TRANSLATE_NOOP("Localizable", "临时剪贴板写入后所有权发生变化，原剪贴板内容可能未恢复"));
    if (accepted) {
        PasteboardTransaction transaction {snapshot, afterWrite, text, sessionIdentifier, m_pasteboard.name()};
        if (isStillOwned(transaction))
            return transaction;
        // Verification failed but the count still stands, so the earlier contents can go back.
        // This path throws even when the restore succeeds, as the delivery text never became
        // usable; the message tells the two outcomes apart. restoreSnapshot may also throw its own
        // reason first.
        if (m_pasteboard.changeCount() == transaction.expectedChangeCount) {
            if (restoreSnapshot(snapshot, transaction.expectedChangeCount))
                failPaste(QT_TRANSLATE_NOOP("Localizable", "无法验证临时剪贴板内容"));
            failPaste(QT_TRANSLATE_NOOP("Localizable", "临时剪贴板验证失败，原剪贴板内容可能未恢复"));
        }
        failPaste(QT_TRANSLATE_NOOP("Localizable", "临时剪贴板验证期间所有权发生变化，原剪贴板内容可能未恢复"));
    }
    // Refused: our clear is the last write when the count still reads as it did after it.
    if (afterWrite == cleared) {
        if (restoreSnapshot(snapshot, cleared))
            failPaste(QT_TRANSLATE_NOOP("Localizable", "无法写入临时剪贴板内容"));
    }
    failPaste(QT_TRANSLATE_NOOP("Localizable", "临时剪贴板写入失败，原剪贴板内容可能未恢复"));
}

bool PasteboardTransactions::finish(const PasteboardTransaction& transaction)
{
    // restoreSnapshot compares the count again, which covers a change made while isStillOwned was
    // reading. A restore that fails after its clear throws instead of returning false.
    if (isStillOwned(transaction) && restoreSnapshot(transaction.snapshot, transaction.expectedChangeCount)) {
        qCDebug(textDeliveryLog, "delivery-pasteboard restored");
        return true;
    }
    qCInfo(textDeliveryLog, "delivery-pasteboard restore-skipped ownership-lost");
    return false;
}

CurrentFocusPasteboardTransaction PasteboardTransactions::beginCurrentFocus(const QString& text)
{
    const QList<PasteboardSnapshot::Item> items {deliveryItem(text, std::nullopt)};
    // The snapshot must be taken before the clear below, which discards what it reads.
    CurrentFocusPasteboardTransaction transaction {captureLenientSnapshot(), m_pasteboard.name()};
    m_pasteboard.clearContents(true);
    if (m_writer(m_pasteboard, items))
        return transaction;
    // Put back what we can; whatever happens here, the write failed.
    m_pasteboard.clearContents(false);
    if (!transaction.snapshot.items.isEmpty())
        m_writer(m_pasteboard, transaction.snapshot.items);
    failPaste(QT_TRANSLATE_NOOP("Localizable", "无法写入临时剪贴板内容"));
}

void PasteboardTransactions::restoreCurrentFocus(const CurrentFocusPasteboardTransaction& transaction)
{
    // An empty snapshot leaves the clipboard cleared. The write is not read back, so only a
    // refusal by the writer throws.
    m_pasteboard.clearContents(false);
    if (transaction.snapshot.items.isEmpty())
        return;
    if (!m_writer(m_pasteboard, transaction.snapshot.items))
        failPaste(restoreFailed);
}

}  // namespace sovri
