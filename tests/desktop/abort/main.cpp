// A test program that aborts: starts a headless session with the AT-SPI bus, prints the session's
// folder and aborts, so that no destructor runs. What the session leaves behind is for the test
// that runs it to see.
#include "HeadlessDesktop.h"

#include <cstdio>
#include <cstdlib>

int main()
{
    sovri::HeadlessDesktop desktop(sovri::HeadlessDesktop::Options{.dbus = true, .atspi = true});
    if (!desktop.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(desktop.failure()));
        return 2;
    }
    std::printf("%s\n", qPrintable(desktop.folder()));
    std::fflush(stdout);
    std::abort();
}
