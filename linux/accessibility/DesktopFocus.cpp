#include "linux/accessibility/DesktopFocus.h"

#include "linux/accessibility/AtSpiFocusReader.h"
#include "linux/x11/X11Desktop.h"

#include <unistd.h>

namespace sovri {

DesktopFocus DesktopFocus::read(bool readText)
{
    DesktopFocus focus;
    X11Desktop& desktop = X11Desktop::shared();
    focus.rootHeight = desktop.rootHeight();
    const auto window = desktop.activeWindow();
    if (window) {
        focus.frontmostProcess = desktop.windowProcess(*window);
        focus.frontmostApplication = desktop.applicationIdentifier(*window);
        focus.frontmostName = desktop.windowClass(*window);
    }
    if (focus.frontmostProcess && *focus.frontmostProcess == qint32(getpid())) {
        focus.ownProcess = true;
        return focus;
    }
    focus.accessible = AtSpiFocusReader::shared().read(focus.frontmostProcess, readText);
    if (focus.accessible.processIdentifier) {
        if (focus.accessible.processIdentifier == focus.frontmostProcess)
            focus.accessibleApplication = focus.frontmostApplication;
        else if (auto owned = desktop.windowOfProcess(*focus.accessible.processIdentifier))
            focus.accessibleApplication = desktop.applicationIdentifier(*owned);
    }
    return focus;
}

}  // namespace sovri
