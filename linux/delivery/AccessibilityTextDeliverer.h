#pragma once

#include "core/contracts/TextDelivering.h"
#include "linux/clipboard/PasteboardTransactions.h"
#include "linux/delivery/DeliveryFocusSnapshot.h"
#include "linux/input/KeystrokePosting.h"

#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sovri {

class NativeWindows;

// Writes a result into the field where the capture began, as a user would paste it: the focus is
// checked (and the captured application brought back when allowed), the text goes on the
// clipboard, Ctrl+V is posted, and the user's clipboard is put back once the target has taken the
// text. One transaction at a time. Lives on the user-interface thread and never blocks it: focus
// readings go to the accessibility worker, waits are timers.
class AccessibilityTextDeliverer final : public TextDelivering {
public:
    // What the deliverer needs of the desktop; the live set is `Platform::live()`.
    struct Platform {
        std::function<QCoro::Task<bool>(CapturedContext)> activateTarget;
        std::function<QCoro::Task<DeliveryFocusSnapshot>()> focusSnapshot;
        // Synchronous, on the user-interface thread: the active window belongs to that process (and
        // application, when given).
        std::function<bool(qint32, std::optional<QString>)> isFrontmost;
        // Whether key input is secure now (a locked screen, a password field): at once, any thread.
        std::function<bool()> secureInput;
        std::shared_ptr<Pasteboard> pasteboard;
        std::shared_ptr<KeystrokePosting> keystrokes;
        // Whether the target has taken what we put on the clipboard.
        std::function<bool()> clipboardFetched;
        // The focused element's text events so far and (when asked) its value, to see the paste land.
        struct PasteProbe {
            bool sameElement = false;
            quint64 textChanges = 0;
            std::optional<qint64> valueFingerprint;
        };
        std::function<QCoro::Task<PasteProbe>(AccessibleElementIdentity, std::optional<qint32>, bool)> probe;
        // Counts the element's text events from now while the handle lives (absent: no events).
        std::function<std::shared_ptr<void>(AccessibleElementIdentity)> watchTextChanges;

        // How text reaches a window of the compositor's own (a native Wayland one, which X11 reaches
        // neither with keys nor with its clipboard). Absent: such a target gets the recovery copy.
        // Live, a route without a pasteboard takes X11's.
        struct NativeRoute {
            std::shared_ptr<Pasteboard> pasteboard;
            std::shared_ptr<KeystrokePosting> keystrokes;
            std::function<bool()> clipboardFetched;
        };
        std::optional<NativeRoute> native;
        // Whether the compositor has taken up what we wrote to a clipboard it hands on to native
        // windows (GNOME reads X11's from us first); absent: the write itself is enough.
        std::function<bool()> nativeClipboardBridged;

        // The desktop's, with `secureInput` asked before each reading of the focus and before the
        // keys. In a Wayland session: `native` for native windows, and `windows` (where the
        // compositor shows them) to bring one back.
        static Platform live(std::function<bool()> secureInput, std::optional<NativeRoute> native = std::nullopt,
                             std::shared_ptr<NativeWindows> windows = nullptr);
    };

    // When the last delivery's steps ended, in CLOCK_MONOTONIC nanoseconds (0: the step did not
    // run), for the benchmarks.
    struct Timings {
        qint64 startedAt = 0;
        qint64 targetCheckedAt = 0;    // the focus read and matched against the capture
        qint64 activatedAt = 0;        // the captured application brought back, where it had to be
        qint64 keysPreparedAt = 0;     // what the route's keys need first (a consent dialog)
        qint64 clipboardSavedAt = 0;   // the user's clipboard read
        qint64 focusValidatedAt = 0;   // the reading before our clipboard write
        qint64 clipboardWrittenAt = 0;
        qint64 pasteWatchedAt = 0;     // the paste's watch set up
        qint64 lastFocusReadAt = 0;    // the last reading before the keys
        qint64 keystrokePostedAt = 0;
        qint64 pasteConfirmedAt = 0;  // 0: not confirmed before the restore
        qint64 restoredAt = 0;
    };

    // The live deliverer; `secureInput` as for Platform::live.
    explicit AccessibilityTextDeliverer(std::function<bool()> secureInput);
    explicit AccessibilityTextDeliverer(Platform platform);
    ~AccessibilityTextDeliverer() override;

    // Reads the user's clipboard ahead for the delivery that follows; skipped while one runs.
    void prepare(const CapturedContext& to) override;

    using TextDelivering::deliver;
    QCoro::Task<TextDeliveryReceipt> deliver(QString text, CapturedContext to, bool replacingSelection,
                                             TextDeliveryTargetPolicy targetPolicy,
                                             std::function<void()> onCommit) override;

    // Ctrl+Z in the field a receipt names, if it still holds what the delivery left; fails when the
    // field's value does not change (a field without undo, a GTK 3 entry).
    QCoro::Task<> undo(TextDeliveryReceipt receipt);
    // Ctrl+Z, then, once the field's value shows the undo, pastes `text` there; the receipt of the
    // corrected field. A field the undo leaves as it was gets no paste (it would add the text).
    QCoro::Task<TextDeliveryReceipt> correct(QString text, TextDeliveryReceipt receipt);

    Timings lastTimings() const { return m_timings; }

    int activationPollAttempts = 25;
    std::chrono::milliseconds activationPollInterval {40};
    // How long the keys may wait for a bridged clipboard to be taken up (then they go all the same).
    std::chrono::milliseconds bridgeDeadline {40};
    // How long a field may take to show an undo in its value, read this often.
    std::chrono::milliseconds undoDeadline {500};
    std::chrono::milliseconds undoPollInterval {20};
    // How long the focus may take to come back from a consent dialog.
    std::chrono::milliseconds dialogFocusReturn {3000};
    // The clipboard is put back this long after the keystroke, and not before the target took the
    // text, but at the latest after `restoreDeadline`.
    std::chrono::milliseconds restoreDelay {500};
    std::chrono::milliseconds restoreDeadline {2000};

private:
    struct Target {
        qint32 processIdentifier;
        std::optional<QString> bundleIdentifier;
        bool native = false;
        DeliveryFocusSnapshot snapshot;  // the reading that found it
    };
    // The clipboard and the keys that reach one kind of window.
    struct Route {
        PasteboardTransactions* transactions = nullptr;
        Pasteboard* pasteboard = nullptr;
        KeystrokePosting* keystrokes = nullptr;
        std::function<bool()> clipboardFetched;
        std::function<bool()> clipboardBridged;
        bool native = false;
    };
    // The route of a native window fails (into the recovery copy) where the session has none.
    Route routeFor(bool native);
    // Awaits what the route's keys need first (GNOME's consent dialog), and after a dialog the focus
    // back where `backOnTarget` says (for a bounded time: the checks that follow judge it).
    QCoro::Task<> prepareKeys(const Route& route, std::function<bool(const DeliveryFocusSnapshot&)> backOnTarget);
    // A clipboard the compositor bridges reaches the native window only once it has read it from us:
    // waits for that, at most `bridgeDeadline`.
    QCoro::Task<> awaitBridge(Route route);

    QCoro::Task<TextDeliveryReceipt> deliverOrdinary(QString text, CapturedContext context, bool replacingSelection,
                                                     TextDeliveryTargetPolicy policy, std::function<void()> onCommit,
                                                     const char*& stage);
    QCoro::Task<TextDeliveryReceipt> deliverCurrentFocus(QString text, CapturedContext context,
                                                         std::function<void()> onCommit, const char*& stage);
    QCoro::Task<Target> resolveDeliveryTarget(const CapturedContext& context, bool replacingSelection,
                                              TextDeliveryTargetPolicy policy);
    QCoro::Task<> activateCapturedApplication(const CapturedContext& context);
    QCoro::Task<DeliveryFocusSnapshot> prepareReceiptTarget(const TextDeliveryReceipt& receipt);
    QCoro::Task<DeliveryFocusSnapshot> undoInField(const Route& route, const TextDeliveryReceipt& receipt);
    QCoro::Task<TextDeliveryReceipt> makeReceipt(const CapturedContext& context,
                                                 const std::optional<TextDeliveryReceipt>& previous);
    // Waits out the pause after the keystroke: `restoreDelay`, and until the paste is confirmed.
    struct PasteWatch {
        std::function<bool()> clipboardFetched;
        std::optional<AccessibleElementIdentity> element;
        std::optional<qint32> processIdentifier;
        std::optional<qint64> valueBefore;
        quint64 textChangesBefore = 0;
        std::shared_ptr<void> textEvents;
    };
    // Taken by value: a delivery that fails meanwhile leaves it to finish on its own.
    QCoro::Task<PasteWatch> watchPaste(DeliveryFocusSnapshot snapshot, Route route);
    QCoro::Task<> awaitPaste(PasteWatch watch);
    AccessibleElementIdentity requireSafeFocusedElement(const DeliveryFocusSnapshot& snapshot,
                                                        const CapturedContext& context);
    // The checks and the transaction of undo and correct.
    QUuid beginReceiptAction(const TextDeliveryReceipt& receipt);
    void finishTransaction(const QUuid& identifier);

    Platform m_platform;
    PasteboardTransactions m_transactions;
    std::unique_ptr<PasteboardTransactions> m_nativeTransactions;
    std::optional<QUuid> m_activeTransaction;
    Timings m_timings;
    std::shared_ptr<bool> m_alive;
};

}  // namespace sovri
