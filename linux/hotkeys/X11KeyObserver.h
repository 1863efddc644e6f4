#pragma once

#include "linux/hotkeys/X11ConnectionGuard.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>

struct _XDisplay;

namespace sovri {

class InjectedKeyLedger;

// Sees every key press and release, and every pointer button (wheel steps included), of the X
// server through the RECORD extension, on two
// connections of its own (one that controls the recording, one that receives it), driven by the
// thread that calls process(). Observing takes nothing away from other clients. The XTEST FakeInput
// requests are recorded too: a request from one of our own posting connections (the ledger) marks
// the key event that it causes, which the server records right after it, as ours.
class X11KeyObserver {
public:
    using Error = X11ConnectionError;

    struct Key {
        quint8 xKeycode = 0;  // the button's number when `button`
        bool press = false;
        bool ours = false;
        bool button = false;
    };
    using Sink = std::function<void(const Key&)>;

    // Empty display name: $DISPLAY. Throws Error with the cause when the server cannot be observed.
    X11KeyObserver(const QByteArray& displayName, const InjectedKeyLedger& ledger);
    ~X11KeyObserver();
    X11KeyObserver(const X11KeyObserver&) = delete;
    X11KeyObserver& operator=(const X11KeyObserver&) = delete;

    // Readable when recorded data has arrived, and when the other connection has news (its raw
    // input events, or its end): both are watched.
    int fileDescriptor() const;
    int controlFileDescriptor() const;
    // Hands every key and button recorded since the last call to the sink, in order (the server's autorepeat
    // shows as presses of a key already down); false once a connection
    // is lost or the recording ended.
    bool process(const Sink& sink);

    // The server hands recorded data out only when it next writes to some client, which after a
    // key that no window listens to may be much later. The control connection therefore asks for
    // the raw key and button events of XInput 2.1: the server writes one to it at every key, and
    // flushes the recording with it. A server without them needs this round trip, made
    // periodically, instead.
    bool wakesOnInput() const { return m_wakesOnInput; }
    void flushServer();

    // What the server holds now: keys down, and the modifier flags of the keyboard's base state.
    std::bitset<256> heldKeys();
    quint64 heldModifierFlags();
    // The modifier flag each key carries in the server's modifier map (Caps Lock set to Control
    // counts), or 0.
    const std::array<quint64, 256>& modifierMap() const { return m_modifierMap; }

    // The two connections by resource-id base.
    QList<quint32> connectionIds() const { return {m_controlId, m_dataId}; }

private:
    struct Pending {
        quint8 type;
        quint8 keycode;
    };

    friend struct X11KeyObserverRecording;
    // One recorded datum (an XRecordInterceptData).
    void record(const void* datum);
    void readModifierMap();
    bool selectRawInput();
    void drainControl();
    void close();
    bool alive() const;

    const InjectedKeyLedger& m_ledger;
    _XDisplay* m_control = nullptr;
    _XDisplay* m_data = nullptr;
    std::unique_ptr<X11ConnectionGuard> m_controlGuard;
    std::unique_ptr<X11ConnectionGuard> m_dataGuard;
    unsigned long m_context = 0;
    int m_xtestMajor = 0;
    quint32 m_idBaseMask = 0;
    quint32 m_controlId = 0;
    quint32 m_dataId = 0;
    std::optional<Pending> m_pending;
    QList<Key> m_batch;
    bool m_ended = false;
    bool m_wakesOnInput = false;
    std::array<quint64, 256> m_modifierMap{};
};

}  // namespace sovri
