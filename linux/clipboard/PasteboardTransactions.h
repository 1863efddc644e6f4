#pragma once

#include "linux/clipboard/Pasteboard.h"

#include <functional>

namespace sovri {

// The state of a verified delivery write: what to put back, and how to tell it is still ours.
struct PasteboardTransaction {
    PasteboardSnapshot snapshot;
    qint64 expectedChangeCount = 0;
    QString expectedText;
    QString sessionIdentifier;
    QString pasteboardName;
};

// The state of a plain delivery write (current-focus deliveries and receipt actions).
struct CurrentFocusPasteboardTransaction {
    PasteboardSnapshot snapshot;
    QString pasteboardName;
};

// Saving the user's clipboard, writing one delivery item and putting the saved contents back, only
// while the clipboard still holds exactly what the delivery wrote. Every failure is
// SovriError::insertionFailed with a text that says whether the earlier contents may be lost.
// Main thread only.
class PasteboardTransactions {
public:
    using Writer = std::function<bool(Pasteboard&, const QList<PasteboardSnapshot::Item>&)>;

    static constexpr auto plainTextType = "text/plain";
    static constexpr auto sessionType = "app.sovri.mac.paste-session";
    static constexpr auto transientType = "org.nspasteboard.TransientType";
    // Clipboard managers on Linux leave items with this hint out of their history.
    static constexpr auto passwordManagerHintType = "x-kde-passwordManagerHint";

    // `pasteboard` by name: the live one, or a scripted twin registered for tests.
    explicit PasteboardTransactions(Pasteboard& pasteboard, Writer writer = liveWriter());

    static Writer liveWriter();

    PasteboardSnapshot captureSnapshot();         // strict
    PasteboardSnapshot captureLenientSnapshot();  // never fails
    bool matches(const PasteboardSnapshot& snapshot);
    bool isStillOwned(const PasteboardTransaction& transaction);
    // True when put back and verified, false when the clipboard is no longer ours to restore.
    bool restoreSnapshot(const PasteboardSnapshot& snapshot, qint64 expectedChangeCount);

    PasteboardTransaction begin(const QString& text, const QString& sessionIdentifier);
    // Whether the saved contents were put back (false: skipped, the clipboard is someone else's).
    bool finish(const PasteboardTransaction& transaction);
    CurrentFocusPasteboardTransaction beginCurrentFocus(const QString& text);
    void restoreCurrentFocus(const CurrentFocusPasteboardTransaction& transaction);

private:
    Pasteboard& m_pasteboard;
    Writer m_writer;
};

}  // namespace sovri
