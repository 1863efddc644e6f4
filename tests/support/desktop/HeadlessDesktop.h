#pragma once

#include "ChildProcess.h"
#include "SessionWatchdog.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace sovri {

// The private desktop session of one test program: only the parts the program asks for, started
// once before the application object exists (they are found through the environment), shared by
// every test case and stopped by saved pid when the program ends; a watchdog process ends them
// (and what they started) when the program ends otherwise, by an abort for one. A part that cannot
// start is reported, so that the tests needing it skip with the reason.
class HeadlessDesktop {
public:
    struct Options {
        bool pulseAudio = false;
        bool x11 = false;
        bool windowManager = false;
        bool dbus = false;
        bool atspi = false;
        // Whether the session bus starts the AT-SPI bus launcher on demand, from a service folder
        // of its own. No service installed on the machine ever starts on it (a test that needs the
        // keyring starts one with a private home); without, only what the session starts is there.
        bool busActivation = true;
        // The address of a session bus another part of the test program runs, to start AT-SPI on
        // instead of a bus of this session's own: a compositor's session whose desktop portal the
        // program reaches over the same bus as the accessibility bus.
        QString sharedBus{};
    };

    // A fake microphone: a pipe source fed from a FIFO with raw float32 little-endian samples. It
    // delivers what is written, and nothing while nobody writes.
    struct Microphone {
        QString sourceName;
        QString description;
        QString fifoPath;
        int sampleRate = 0;
        int channels = 0;
    };

    explicit HeadlessDesktop(Options options);
    ~HeadlessDesktop();
    HeadlessDesktop(const HeadlessDesktop&) = delete;
    HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;

    // Starts the parts asked for and sets the environment of this process; false when one failed
    // (see failure()). Parts that started stay up.
    bool start();
    void stop();

    // The session of this test program, once SOVRI_DESKTOP_TEST_MAIN has started it.
    static HeadlessDesktop* current();

    // Why a part asked for is not running; empty when all are.
    QString failure() const;
    const Options& options() const { return m_options; }
    // The session's temporary folder (0700).
    QString folder() const;

    // PulseAudio: the server address (also in PULSE_SERVER), the null sink that is the default
    // sink, and the two microphones; the first is the default source.
    QString pulseServer() const { return m_pulseServer; }
    QString sinkName() const { return QStringLiteral("sovri_test_speakers"); }
    const QList<Microphone>& microphones() const { return m_microphones; }
    // Runs pactl against the session's server; its exit status, with its output in `output`.
    int pactl(const QStringList& arguments, QString* output = nullptr) const;
    // Stops (SIGSTOP) or resumes (SIGCONT) the server: requests to it go unanswered meanwhile.
    bool suspendPulseAudio(bool suspended);

    // X11: the display name (also in DISPLAY), for example ":73".
    QString display() const { return m_display; }
    // The session bus, private or shared (also in DBUS_SESSION_BUS_ADDRESS).
    QString busAddress() const { return m_busAddress; }
    // The environment entries this session gives to the programs it starts and to the test process.
    QStringList environment() const { return m_environment; }

private:
    bool startPulseAudio(QString* error);
    bool startX11(QString* error);
    bool startWindowManager(QString* error);
    bool startSessionBus(QString* error);
    bool startAccessibilityBus(QString* error);
    void exportEnvironment(const QStringList& entries);
    QStringList serviceEnvironment() const;

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<SessionWatchdog> m_watchdog;
    QStringList m_failures;
    ChildProcess m_pulseAudio;
    ChildProcess m_xvfb;
    ChildProcess m_windowManager;
    ChildProcess m_sessionBus;
    ChildProcess m_accessibilityBus;
    QString m_display;
    QString m_busAddress;
    QStringList m_environment;
    QString m_pulseServer;
    QList<Microphone> m_microphones;
};

}  // namespace sovri

// Skips the current test with the reason when a part of the session it needs did not start; under
// CI, where the bootstrap installed every part, that is a failure instead.
#define SOVRI_REQUIRE_DESKTOP()                                                                  \
    do {                                                                                         \
        if (!sovri::HeadlessDesktop::current())                                                  \
            QSKIP("no headless desktop session in this test program");                          \
        if (const QString sovriDesktopFailure = sovri::HeadlessDesktop::current()->failure();   \
            !sovriDesktopFailure.isEmpty()) {                                                    \
            if (qEnvironmentVariableIsSet("CI"))                                                 \
                QFAIL(qPrintable(sovriDesktopFailure));                                          \
            QSKIP(qPrintable(sovriDesktopFailure));                                              \
        }                                                                                        \
    } while (false)

// The main function of a desktop test program: starts the session with the given options, then
// the application object of the linked Qt modules (as QTEST_MAIN), then the tests. For example
//     SOVRI_DESKTOP_TEST_MAIN(AudioTest, sovri::HeadlessDesktop::Options{.pulseAudio = true})
#define SOVRI_DESKTOP_TEST_MAIN(TestObject, ...)                                  \
    int main(int argc, char* argv[])                                              \
    {                                                                             \
        sovri::HeadlessDesktop sovriDesktop(__VA_ARGS__);                         \
        if (!sovriDesktop.start())                                                \
            qWarning("headless desktop: %s", qPrintable(sovriDesktop.failure())); \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();        \
        QTEST_MAIN_SETUP()                                                        \
        TestObject tc;                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                \
        return QTest::qExec(&tc, argc, argv);                                     \
    }
