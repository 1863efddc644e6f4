// A launch of the program as far as its single-instance guard: exits 0 when another instance was
// asked to come forward, 3 when this one took the name, 4 when it runs unguarded. The guard's
// activation timeout (ms) may be given in SOVRI_TEST_ACTIVATION_TIMEOUT.

#include "app/platform/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    sovri::SingleInstance guard;
    const int timeout = qEnvironmentVariableIntValue("SOVRI_TEST_ACTIVATION_TIMEOUT");
    switch (guard.claim(QProcessEnvironment::systemEnvironment(), application.arguments(),
                        std::chrono::milliseconds(timeout > 0 ? timeout : 1000))) {
    case sovri::SingleInstance::Claim::forwarded: return 0;
    case sovri::SingleInstance::Claim::primary: std::puts("primary"); return 3;
    case sovri::SingleInstance::Claim::unguarded: std::puts("unguarded"); return 4;
    }
    return 1;
}
