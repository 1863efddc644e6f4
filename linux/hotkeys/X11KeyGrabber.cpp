/*
 * Holds passive grabs on the root window of the display's default screen over an XCB connection.
 * grab() clears this client's grabs, sends the new ones and collects the refusals; process() then
 * empties the event queue and tells whether the connection still stands.
 */
#include "linux/hotkeys/X11KeyGrabber.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace sovri {

namespace {

// Neither lock, Caps Lock, Num Lock, both. A combination with state 4 (Control) is thus grabbed
// with 4, 6, 20 and 22.
constexpr quint16 lockStates[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

}  // namespace

X11KeyGrabber::X11KeyGrabber(const QByteArray& displayName)
{
    int screenNumber = 0;
    m_connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        // A failed connection is still an object to release, and the destructor does not run when
        // the constructor throws.
        xcb_disconnect(m_connection);
        throw Error("the X display cannot be opened");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
}

X11KeyGrabber::~X11KeyGrabber() { xcb_disconnect(m_connection); }

QList<X11KeyGrabber::Combination> X11KeyGrabber::grab(const QList<Combination>& combinations)
{
    xcb_ungrab_key(m_connection, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
    QList<std::pair<Combination, xcb_void_cookie_t>> requests;
    // Requests are all queued before the first check, so the waiting does not grow by a round trip
    // for each grab.
    for (const Combination& combination : combinations) {
        for (const quint16 locks : lockStates) {
            requests.append({combination, xcb_grab_key_checked(m_connection, 0, m_root, combination.xState | locks,
                                                                combination.xKeycode, XCB_GRAB_MODE_ASYNC,
                                                                XCB_GRAB_MODE_ASYNC)});
        }
    }
    QList<Combination> refused;
    for (const auto& [combination, cookie] : requests) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            std::free(error);
            // One combination can fail up to four times, once for each lock state, but is answered
            // once.
            if (!refused.contains(combination))
                refused.append(combination);
        }
    }
    m_grabbed = combinations;
    xcb_flush(m_connection);
    return refused;
}

bool X11KeyGrabber::process()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
        std::free(event);
    return !xcb_connection_has_error(m_connection);
}

int X11KeyGrabber::fileDescriptor() const { return xcb_get_file_descriptor(m_connection); }

quint32 X11KeyGrabber::connectionId() const { return xcb_get_setup(m_connection)->resource_id_base; }

}  // namespace sovri
