/*
 * Sends key and pointer events to KWin over a Wayland connection of its own. connect() opens the
 * display, lets global() bind the fake-input object out of the registry, then authenticates.
 * key(), tap(), moveTo() and button() use that object without checking it, so they need a
 * connect() that returned true. They flush but do not wait; sync() does.
 */
#include "KWinFakeInput.h"

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <linux/input-event-codes.h>

namespace sovri {

namespace {

constexpr uint32_t wantedVersion = 4;  // keyboard_key came with 4

}  // namespace

KWinFakeInput::~KWinFakeInput()
{
    // connect() can fail at several points, hence a check per pointer. The proxies go before the
    // display connection they belong to.
    if (m_fakeInput)
        org_kde_kwin_fake_input_destroy(m_fakeInput);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

void KWinFakeInput::global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* self = static_cast<KWinFakeInput*>(data);
    // The first match wins. An advertised version 3 is passed over, while a 5 is bound as 4.
    if (self->m_fakeInput || qstrcmp(interface, org_kde_kwin_fake_input_interface.name) != 0 || version < wantedVersion)
        return;
    self->m_fakeInput = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, wantedVersion));
}

void KWinFakeInput::globalRemove(void*, wl_registry*, uint32_t) {}

bool KWinFakeInput::connect(const QString& socketName, QString* error)
{
    m_display = wl_display_connect(socketName.toUtf8().constData());
    if (!m_display) {
        *error = QStringLiteral("cannot connect to the compositor at %1").arg(socketName);
        return false;
    }
    // Static because libwayland keeps the pointer, not a copy, for later registry events.
    static const wl_registry_listener listener = {&KWinFakeInput::global, &KWinFakeInput::globalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    // global() runs inside this round trip, so m_fakeInput still null afterwards means that no
    // announced interface matched.
    if (wl_display_roundtrip(m_display) < 0 || !m_fakeInput) {
        *error = QStringLiteral("the compositor offers no org_kde_kwin_fake_input v%1 to this program: is its desktop "
                                "file (X-KDE-Wayland-Interfaces) found?")
                     .arg(wantedVersion);
        return false;
    }
    org_kde_kwin_fake_input_authenticate(m_fakeInput, "Sovri tests", "types the tests' keys");
    tap(KEY_LEFTSHIFT);
    return sync();
}

void KWinFakeInput::key(quint32 evdevCode, bool pressed)
{
    org_kde_kwin_fake_input_keyboard_key(m_fakeInput, evdevCode,
                                         pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    wl_display_flush(m_display);
}

void KWinFakeInput::tap(quint32 evdevCode)
{
    key(evdevCode, true);
    key(evdevCode, false);
}

void KWinFakeInput::moveTo(double x, double y)
{
    // Wayland's fixed point counts in 1/256: 100.5 goes out as 25728.
    org_kde_kwin_fake_input_pointer_motion_absolute(m_fakeInput, wl_fixed_from_double(x), wl_fixed_from_double(y));
    wl_display_flush(m_display);
}

void KWinFakeInput::button(quint32 evdevCode, bool pressed)
{
    org_kde_kwin_fake_input_button(m_fakeInput, evdevCode,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    wl_display_flush(m_display);
}

bool KWinFakeInput::sync()
{
    return m_display && wl_display_roundtrip(m_display) >= 0;
}

}  // namespace sovri
