#include "linux/accessibility/DesktopFocus.h"

#include "linux/accessibility/AtSpiFocusReader.h"
#include "linux/accessibility/AccessibleTextOffsets.h"
#include "linux/desktop/XdgApplicationIndex.h"
#include "linux/wayland/NativeWindows.h"
#include "linux/x11/X11Desktop.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QWindow>

#include <mutex>

#include <unistd.h>

namespace sovri {

namespace {

// The name the catalog shows for the same id, so that history and tones name it alike.
std::optional<QString> entryName(const std::optional<QString>& id)
{
    if (!id)
        return std::nullopt;
    return XdgApplicationIndex::shared()->snapshot()->name(*id, QLocale());
}

struct WaylandSession {
    std::mutex mutex;
    bool wayland = false;
    std::shared_ptr<NativeWindows> windows;
};

WaylandSession& waylandSession()
{
    static WaylandSession session;
    return session;
}

// The compositor's focused window when it is a native one; fills the frontmost fields from it.
bool readNativeFrontmost(DesktopFocus& focus, NativeWindows& windows)
{
    const std::optional<NativeWindow> active = windows.active();
    if (!active || active->xwayland || active->processIdentifier <= 0)
        return false;
    focus.nativeWayland = true;
    focus.frontmostProcess = active->processIdentifier;
    focus.frontmostApplication = XdgApplicationIndex::shared()->snapshot()->desktopIdOf(*active);
    // Named as X11 names a window without an entry, so that tones and history keep one key for it.
    if (!focus.frontmostApplication && !active->appId.isEmpty())
        focus.frontmostApplication = QStringLiteral("wmclass.") + active->appId.toLower();
    focus.frontmostName = active->appId;
    focus.frontmostEntryName = entryName(focus.frontmostApplication);
    return true;
}

// GNOME shows no client its windows, and XWayland's active window may be a stale X11 one: the last
// focus event's element, when its process has no X11 window, is a native window with the focus.
bool readAccessibleNativeFrontmost(DesktopFocus& focus, X11Desktop& desktop, bool readText)
{
    AccessibleFocus accessible = AtSpiFocusReader::shared().read(std::nullopt, readText);
    const auto pid = accessible.processIdentifier;
    if (!pid || *pid == qint32(getpid()) || desktop.windowOfProcess(*pid))
        return false;
    focus.nativeWayland = true;
    focus.frontmostProcess = pid;
    const NativeWindow named{*pid, {}, accessible.windowTitle.value_or(QString()), false};
    focus.frontmostApplication = XdgApplicationIndex::shared()->snapshot()->desktopIdOf(named);
    focus.frontmostName = accessible.applicationName;
    focus.frontmostEntryName = entryName(focus.frontmostApplication);
    focus.accessible = std::move(accessible);
    return true;
}

}  // namespace

void DesktopFocus::useWaylandSession(std::shared_ptr<NativeWindows> windows)
{
    WaylandSession& session = waylandSession();
    std::lock_guard lock(session.mutex);
    session.wayland = true;
    session.windows = std::move(windows);
}

std::shared_ptr<NativeWindows> DesktopFocus::waylandWindows()
{
    WaylandSession& session = waylandSession();
    std::lock_guard lock(session.mutex);
    return session.windows;
}

DesktopFocus DesktopFocus::read(bool readText)
{
    DesktopFocus focus;
    X11Desktop& desktop = X11Desktop::shared();
    focus.rootHeight = desktop.rootHeight();
    bool wayland = false;
    std::shared_ptr<NativeWindows> windows;
    {
        WaylandSession& session = waylandSession();
        std::lock_guard lock(session.mutex);
        wayland = session.wayland;
        windows = session.windows;
    }
    if (windows && readNativeFrontmost(focus, *windows)) {
        focus.accessible = AtSpiFocusReader::shared().read(focus.frontmostProcess, readText);
    } else if (wayland && !windows && readAccessibleNativeFrontmost(focus, desktop, readText)) {
        // GNOME: the focus event's element named a process without an X11 window.
    } else {
        if (const auto window = desktop.activeWindow()) {
            focus.frontmostProcess = desktop.windowProcess(*window);
            focus.frontmostApplication = desktop.applicationIdentifier(*window);
            focus.frontmostName = desktop.windowClass(*window);
            focus.frontmostEntryName = entryName(focus.frontmostApplication);
        }
        if (focus.frontmostProcess && *focus.frontmostProcess == qint32(getpid())) {
            focus.ownProcess = true;
            return focus;
        }
        focus.accessible = AtSpiFocusReader::shared().read(focus.frontmostProcess, readText);
    }
    if (focus.accessible.processIdentifier) {
        if (focus.accessible.processIdentifier == focus.frontmostProcess) {
            focus.accessibleApplication = focus.frontmostApplication;
            focus.accessibleEntryName = focus.frontmostEntryName;
        } else if (auto owned = desktop.windowOfProcess(*focus.accessible.processIdentifier)) {
            focus.accessibleApplication = desktop.applicationIdentifier(*owned);
            focus.accessibleEntryName = entryName(focus.accessibleApplication);
        }
    }
    return focus;
}

}  // namespace sovri

namespace sovri {

void DesktopFocus::readOwnFocus(bool readText)
{
    if (!ownProcess)
        return;
    accessible = {};
    accessible.applicationFound = true;
    accessible.processIdentifier = frontmostProcess;
    accessible.applicationName = QGuiApplication::applicationDisplayName();
    accessibleApplication = frontmostApplication;
    accessibleEntryName = frontmostEntryName;
    if (QWindow* window = QGuiApplication::focusWindow())
        accessible.windowTitle = window->title();
    QObject* object = QGuiApplication::focusObject();
    QAccessibleInterface* interface = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    if (!interface)
        return;
    // Our own objects are named by address: unique while they live, compared within this run only.
    accessible.element = AccessibleElementIdentity {QStringLiteral("self"), QString::number(quintptr(object), 16)};
    accessible.secure = interface->state().passwordEdit;
    accessible.role = accessible.secure ? QStringLiteral("password text") : QStringLiteral("text");
    const QRect rect = interface->rect();
    if (rect.width() > 0 && rect.height() > 0)
        accessible.frame = ScreenRect {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
    QAccessibleTextInterface* text = interface->textInterface();
    accessible.hasText = text != nullptr;
    if (!text || !readText || accessible.secure)
        return;
    accessible.value = text->text(0, text->characterCount());
    int start = text->cursorPosition();
    int end = start;
    if (text->selectionCount() > 0)
        text->selection(0, &start, &end);
    // Qt's own offsets are UTF-16 units.
    accessible.selectedRange = AccessibleTextOffsets::utf16Range(*accessible.value, start, end, true);
    accessible.selectedText = accessible.value->mid(accessible.selectedRange->location, accessible.selectedRange->length);
}

}  // namespace sovri
