// A launch of the program as far as its single-instance guard: exits 0 when another instance was
// asked to come forward (or handed the action argument), 2 when its action argument was refused,
// 3 when this one took the name, 4 when it runs unguarded; the last two print "primary" or
// "unguarded", then the name of the action this launch would perform itself. The guard's
// activation timeout (ms) may be given in SOVRI_TEST_ACTIVATION_TIMEOUT.

#include "app/platform/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    sovri::SingleInstance guard;
    const int timeout = qEnvironmentVariableIntValue("SOVRI_TEST_ACTIVATION_TIMEOUT");
    const sovri::SingleInstance::Claim claim = guard.claim(QProcessEnvironment::systemEnvironment(), application.arguments(),
                                                           std::chrono::milliseconds(timeout > 0 ? timeout : 1000));
    if (claim == sovri::SingleInstance::Claim::forwarded)
        return 0;
    if (claim == sovri::SingleInstance::Claim::refused)
        return 2;
    const bool primary = claim == sovri::SingleInstance::Claim::primary;
    std::puts(primary ? "primary" : "unguarded");
    if (const std::optional<sovri::ApplicationAction> action = guard.launchAction())
        std::puts(qPrintable(sovri::applicationActionName(*action)));
    return primary ? 3 : 4;
}
