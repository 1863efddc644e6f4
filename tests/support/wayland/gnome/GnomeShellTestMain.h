#pragma once

#include "HeadlessGnomeShell.h"

#include <QCoreApplication>
#include <QTest>

namespace sovri {

// The main() of a test program against its own GNOME session: the session starts before anything
// reads the environment (the buses, dconf and the folders are the session's; GLib keeps the first
// it sees), then the test class runs. `shell` and `started` tell the test where it is and whether
// it started (a session that did not start is the test's failure to report, never a skip).
template <typename Test>
int runGnomeShellTests(int argc, char* argv[], HeadlessGnomeShell** shell, bool* started)
{
    HeadlessGnomeShell session;
    *shell = &session;
    *started = session.start();
    QCoreApplication application(argc, argv);
    Test test;
    const int result = QTest::qExec(&test, argc, argv);
    session.stop();
    *shell = nullptr;
    return result;
}

}  // namespace sovri
