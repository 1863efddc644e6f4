/*
 * Records the server's key and button events and tells which of them our own requests caused. The
 * constructor opens both connections, creates the recording context on the control one and enables
 * it on the data one. process() then drains the control connection and has Xlib pass each recorded
 * datum to record(), which fills a batch that goes to the sink afterwards. State queries and the
 * raw input selection use the control connection. A loss noted by either guard, or the end of the
 * recording, makes process() answer false from then on.
 */
#include "linux/hotkeys/X11KeyObserver.h"

#include "linux/hotkeys/X11ConnectionGuard.h"
#include "linux/hotkeys/X11KeyTable.h"
#include "linux/input/InjectedKeyLedger.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#include <X11/extensions/xtestproto.h>

#include <csignal>
#include <ctime>
#include <pthread.h>
#include <utility>

namespace sovri {

namespace {

// XCloseDisplay syncs first; over a connection whose server end has gone that write raises
// SIGPIPE, which would end the process. The signal is this thread's, so it is held back here and
// discarded.
void closeDisplay(Display* display)
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t before;
    // Remembers whether a SIGPIPE was pending already, so that only one raised by the close is
    // discarded below.
    sigpending(&before);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    XCloseDisplay(display);
    sigset_t after;
    sigpending(&after);
    if (sigismember(&after, SIGPIPE) && !sigismember(&before, SIGPIPE)) {
        const timespec now{0, 0};
        // The zero timeout takes the pending signal without waiting. It must be gone before the
        // old mask returns, or it would be delivered then.
        sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

struct X11KeyObserverRecording {
    static void intercept(XPointer closure, XRecordInterceptData* datum)
    {
        // The datum is freed right after this call, so record() copies out what it keeps.
        reinterpret_cast<X11KeyObserver*>(closure)->record(datum);
        XRecordFreeData(datum);
    }
};

namespace {

// Allocates a resource id only to read the connection's base from its high bits: with a mask of
// 0x1fe00000, the id 0x2400001 gives 0x2400000.
quint32 connectionId(Display* display) { return quint32(XAllocID(display) & XRecordIdBaseMask(display)); }

Display* openDisplay(const QByteArray& name)
{
    Display* display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!display)
        throw X11KeyObserver::Error("the X display cannot be opened");
    return display;
}

}  // namespace

X11KeyObserver::X11KeyObserver(const QByteArray& displayName, const InjectedKeyLedger& ledger) : m_ledger(ledger)
{
    try {
        m_control = openDisplay(displayName);
        // Each guard is made right after its display opens, so that the requests that follow
        // cannot end the process when the server goes away.
        m_controlGuard = std::make_unique<X11ConnectionGuard>(m_control);
        m_data = openDisplay(displayName);
        m_dataGuard = std::make_unique<X11ConnectionGuard>(m_data);

        int firstEvent = 0;
        int firstError = 0;
        if (!XQueryExtension(m_control, "XTEST", &m_xtestMajor, &firstEvent, &firstError))
            throw Error("the X server has no XTEST extension");
        int major = 0;
        int minor = 0;
        if (!XRecordQueryVersion(m_control, &major, &minor))
            throw Error("the X server has no RECORD extension");
        m_idBaseMask = quint32(XRecordIdBaseMask(m_control));
        m_controlId = connectionId(m_control);
        m_dataId = connectionId(m_data);

        XRecordRange* devices = XRecordAllocRange();
        XRecordRange* requests = XRecordAllocRange();
        if (!devices || !requests)
            throw Error("out of memory");
        // Keys, and the pointer's buttons that make Ctrl+click a click rather than Ctrl alone.
        devices->device_events.first = KeyPress;
        // The range includes both ends: key press and release, button press and release, which X
        // numbers 2 to 5.
        devices->device_events.last = ButtonRelease;
        requests->ext_requests.ext_major.first = quint8(m_xtestMajor);
        requests->ext_requests.ext_major.last = quint8(m_xtestMajor);
        requests->ext_requests.ext_minor.first = X_XTestFakeInput;
        requests->ext_requests.ext_minor.last = X_XTestFakeInput;
        XRecordRange* ranges[] = {devices, requests};
        XRecordClientSpec clients = XRecordAllClients;
        m_context = XRecordCreateContext(m_control, 0, &clients, 1, ranges, 2);
        XFree(devices);
        XFree(requests);
        if (!m_context)
            throw Error("the X server refused a recording context");
        // The context is created on one connection and enabled on the other. The server must have
        // handled the creation first, or the enabling request could name a context it does not
        // know yet.
        XSync(m_control, False);
        // The asynchronous form returns at once and leaves the replies to process(); the plain
        // form would block here until the recording ends.
        if (!XRecordEnableContextAsync(m_data, m_context, &X11KeyObserverRecording::intercept,
                                       reinterpret_cast<XPointer>(this)))
            throw Error("the X server refused to record");
        XFlush(m_data);
        m_wakesOnInput = selectRawInput();
        readModifierMap();
        if (!alive())
            throw Error("the X connection was lost while observing began");
    } catch (...) {
        // A constructor that throws gets no destructor call, so whatever was opened so far is
        // closed here.
        close();
        throw;
    }
}

X11KeyObserver::~X11KeyObserver() { close(); }

void X11KeyObserver::close()
{
    // The recording ends first: the data connection's reply stream stops, so closing it can sync.
    if (m_control && m_context && m_controlGuard && !m_controlGuard->lost()) {
        XRecordDisableContext(m_control, m_context);
        XRecordFreeContext(m_control, m_context);
        XSync(m_control, False);
    }
    m_context = 0;
    if (m_data)
        closeDisplay(m_data);
    m_data = nullptr;
    if (m_control)
        closeDisplay(m_control);
    m_control = nullptr;
    // The guards outlive their displays, because closing a display can itself meet the broken
    // connection.
    m_dataGuard.reset();
    m_controlGuard.reset();
}

int X11KeyObserver::fileDescriptor() const { return ConnectionNumber(m_data); }

int X11KeyObserver::controlFileDescriptor() const { return ConnectionNumber(m_control); }

bool X11KeyObserver::selectRawInput()
{
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    if (!XQueryExtension(m_control, "XInputExtension", &opcode, &firstEvent, &firstError))
        return false;
    // Raw events reach a grabbing client's peers only from 2.1 on.
    int major = 2;
    int minor = 1;
    // The call writes the version the server supports into major and minor, so the numbers
    // compared are its answer, not the 2.1 asked for.
    if (XIQueryVersion(m_control, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
        return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (const int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease})
        XISetMask(bits, type);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(m_control, DefaultRootWindow(m_control), &mask, 1);
    // Waits until the server has handled the selection, so that a connection lost on the way shows
    // in the result.
    XSync(m_control, False);
    return !m_controlGuard->lost();
}

// The raw events only wake the thread; what they say comes through the recording.
void X11KeyObserver::drainControl()
{
    // XPending also reads what has arrived on the socket. Without this the descriptor would stay
    // readable and a thread polling it would wake again at once.
    while (!m_controlGuard->lost() && XPending(m_control) > 0) {
        XEvent event;
        XNextEvent(m_control, &event);
    }
}

bool X11KeyObserver::alive() const { return !m_ended && !m_controlGuard->lost() && !m_dataGuard->lost(); }

bool X11KeyObserver::process(const Sink& sink)
{
    if (!alive())
        return false;
    drainControl();
    // Runs record() for each datum that has arrived, which may set m_ended as well as fill
    // m_batch.
    XRecordProcessReplies(m_data);

    // Handed over once Xlib is done with the replies: the sink may close this observer's owner.
    for (const Key& key : std::exchange(m_batch, {}))
        sink(key);
    return alive();
}

// Pairs a fake input request with the device event after it. If one of our connections asks for a
// press (type 2) of key code 38, m_pending becomes {2, 38}, and the next recorded event is ours
// only if it is that same press.
void X11KeyObserver::record(const void* datum)
{
    const auto& data = *static_cast<const XRecordInterceptData*>(datum);
    switch (data.category) {
    case XRecordFromClient: {
        // data_len counts units of four bytes, hence the multiplication; a datum too short for the
        // request is not read.
        if (data.data_len * 4 < sz_xXTestFakeInputReq)
            return;
        const auto* request = reinterpret_cast<const xXTestFakeInputReq*>(data.data);
        if (request->reqType != m_xtestMajor || request->xtReqType != X_XTestFakeInput)
            return;
        // A new request replaces the mark of the one before, so another client's request leaves no
        // mark of ours standing.
        m_pending.reset();
        if (m_ledger.isOwnPoster(quint32(data.id_base) & m_idBaseMask))
            m_pending = Pending{request->type, request->detail};
        return;
    }
    case XRecordFromServer: {
        if (!data.data || data.data_len * 4 < 8)
            return;
        // The top bit of an event's type marks it as sent by a client; without it the plain type
        // remains for the range check.
        const quint8 type = data.data[0] & 0x7f;
        if (type < KeyPress || type > ButtonRelease)
            return;
        Key key;
        key.xKeycode = data.data[1];
        key.press = type == KeyPress || type == ButtonPress;
        key.button = type == ButtonPress || type == ButtonRelease;
        key.ours = m_pending && m_pending->type == type && m_pending->keycode == key.xKeycode;
        // Cleared even when the event did not match, so a mark reaches no further than one event
        // and cannot claim a later real key press.
        m_pending.reset();
        m_batch.append(key);
        return;
    }
    case XRecordEndOfData: m_ended = true; return;
    default: return;
    }
}

void X11KeyObserver::flushServer()
{
    if (!m_controlGuard->lost())
        XSync(m_control, False);
}

std::bitset<256> X11KeyObserver::heldKeys()
{
    std::bitset<256> held;
    if (m_controlGuard->lost())
        return held;
    char keys[32] = {};
    XQueryKeymap(m_control, keys);
    for (int x = 0; x < 256; ++x) {
        // The server packs 256 keys into 32 bytes, lowest bit first: key code 38 is bit 6 of byte
        // 4.
        if (keys[x / 8] & (1 << (x % 8)))
            held.set(std::size_t(x));
    }
    return held;
}

quint64 X11KeyObserver::heldModifierFlags()
{
    if (m_controlGuard->lost())
        return 0;
    XkbStateRec state{};
    if (XkbGetState(m_control, XkbUseCoreKbd, &state) != Success)
        return 0;
    // The base modifiers are those held down by keys; latched and locked ones are kept apart, so
    // an active Caps Lock adds nothing here.
    return X11KeyTable::flags(state.base_mods);
}

void X11KeyObserver::readModifierMap()
{
    static constexpr int indexes[] = {ShiftMapIndex, ControlMapIndex, Mod1MapIndex, Mod4MapIndex};
    XModifierKeymap* map = XGetModifierMapping(m_control);
    if (!map)
        return;
    for (const int index : indexes) {
        // A map index is also the bit number in an X state mask: Mod4 has index 6, so its mask is
        // 64, which flags() turns into the command flag.
        const quint64 flag = X11KeyTable::flags(1u << index);
        for (int i = 0; i < map->max_keypermod; ++i) {
            // The map is one row of max_keypermod slots for each modifier. With four slots, the
            // row of index 6 starts at 24; a slot holding 0 is empty.
            const KeyCode key = map->modifiermap[index * map->max_keypermod + i];
            // Added rather than assigned, since a key listed under two modifiers carries both
            // flags.
            if (key)
                m_modifierMap[key] |= flag;
        }
    }
    XFreeModifiermap(map);
}

}  // namespace sovri
