// The program's cost while nothing happens: the real sovri in a headless desktop (Xvfb, openbox,
// session and accessibility buses, a sound server, a tray host twin), over a temporary home with
// random-weight speech models and the onboarding done. Measured over --seconds each: idle with the
// main window shown, then closed to the tray before any capture, then in the tray after one capture
// (the default shortcut, Ctrl tapped, through XTest, with speech fed to the microphone), and last
// once the speech model's idle unload has come (the program told to unload it --unload-delay
// seconds after the capture instead of 300). Per phase:
// CPU time from /proc/<pid>/stat as a share of one core, wake-ups as the context switches of all
// its threads (/proc/<pid>/task/*/status) per second, the threads that woke most, and the resident
// memory with its largest parts (/proc/<pid>/smaps). The load average is printed beside each
// figure, and the resident memory of every phase once more at the end. Goal: <= 0.1 % of a core,
// no periodic timer faster than 1 Hz, <= 120 MB resident (release build, no model). With
// --local-model the capture is polished by the default local model, a random-weight file of its
// architecture (scaled down, or at full size: 2.7 GB), which stays loaded for the idle unload's
// 300 s, so the phases after the capture show it loaded.
//
//     bench_idle [--seconds N] [--settle N] [--binary PATH] [--speech-model tiny|base|turbo]
//                [--local-model none|scaled|full] [--backend software|default|opengl]
//                [--unload-delay N] [--no-capture]
//
// --backend software (the default) renders as the program tests do (QT_QUICK_BACKEND=software);
// default leaves the renderer to the program (software where there is no GPU, as here); opengl
// makes Qt Quick draw through OpenGL even so (QSG_RHI_BACKEND=opengl: Mesa's llvmpipe on Xvfb).
// --unload-delay defaults to the two phases before it plus 20 s, so that they see the model loaded.

#include "tests/app/CloseRequest.h"
#include "tests/app/StatusNotifierWatcherTwin.h"

#include "HeadlessDesktop.h"
#include "TestAudio.h"
#include "TestQwen35Model.h"
#include "TestVadModel.h"
#include "TestWhisperModel.h"
#include "core/storage/ApplicationIdentity.h"
#include "core/model/preferences/UserPreferences.h"
#include "core/storage/ApplicationPaths.h"
#include "intelligence/hub/ModelIdentifier.h"
#include "intelligence/local/LocalModelCache.h"
#include "linux/desktop/X11ClientList.h"
#include "linux/speech/WhisperSpeechResources.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <unistd.h>

using namespace sovri;
using namespace std::chrono;

namespace {

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("load ?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QStringLiteral("load %1 %2 %3").arg(QString::fromLatin1(fields.value(0)), QString::fromLatin1(fields.value(1)),
                                              QString::fromLatin1(fields.value(2)));
}

QByteArray readProc(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A "Name:   value kB" line of a status-like file.
qint64 field(const QByteArray& text, const QByteArray& name)
{
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct ThreadSample {
    QString name;
    qint64 switches = 0;
    qint64 runNanoseconds = 0;
};

struct Sample {
    steady_clock::time_point at;
    qint64 ticks = 0;  // user and system time of the whole process, threads that ended included
    QMap<int, ThreadSample> threads;
};

Sample sample(qint64 pid)
{
    Sample s;
    s.at = steady_clock::now();
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    const QByteArray stat = readProc(base + QStringLiteral("/stat"));
    // The fields after the command name, which may hold spaces: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    s.ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    for (const QString& tid : QDir(base + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString task = base + QStringLiteral("/task/") + tid;
        const QByteArray status = readProc(task + QStringLiteral("/status"));
        if (status.isEmpty())
            continue;
        ThreadSample thread;
        thread.name = QString::fromUtf8(readProc(task + QStringLiteral("/comm")).trimmed());
        thread.switches = field(status, "voluntary_ctxt_switches") + field(status, "nonvoluntary_ctxt_switches");
        thread.runNanoseconds = readProc(task + QStringLiteral("/schedstat")).split(' ').value(0).toLongLong();
        s.threads.insert(tid.toInt(), thread);
    }
    return s;
}

struct Figures {
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
    double residentMegabytes = 0;
};

Figures report(const Sample& from, const Sample& to)
{
    const double seconds = duration<double>(to.at - from.at).count();
    const double tick = double(sysconf(_SC_CLK_TCK));
    Figures figures;
    figures.cpuPercent = 100.0 * double(to.ticks - from.ticks) / tick / seconds;
    struct Row {
        QString name;
        int threads = 0;
        qint64 switches = 0;
        qint64 runNanoseconds = 0;
    };
    QMap<QString, Row> byName;
    qint64 switches = 0;
    qint64 runNanoseconds = 0;
    for (auto it = to.threads.cbegin(); it != to.threads.cend(); ++it) {
        const ThreadSample before = from.threads.value(it.key());
        Row& row = byName[it->name];
        row.name = it->name;
        ++row.threads;
        row.switches += it->switches - before.switches;
        row.runNanoseconds += it->runNanoseconds - before.runNanoseconds;
        switches += it->switches - before.switches;
        runNanoseconds += it->runNanoseconds - before.runNanoseconds;
    }
    figures.wakeupsPerSecond = double(switches) / seconds;
    std::printf("  %.1f s: CPU %.3f %% of a core (on-CPU time of the threads %.3f %%), %.1f wake-ups/s, %lld threads "
                "(%lld at the start), %s\n",
                seconds, figures.cpuPercent, 100.0 * double(runNanoseconds) / 1e9 / seconds, figures.wakeupsPerSecond,
                static_cast<long long>(to.threads.size()), static_cast<long long>(from.threads.size()),
                qPrintable(loadAverage()));
    QList<Row> rows = byName.values();
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.switches > b.switches; });
    std::printf("  %-18s %8s %12s %12s\n", "thread", "count", "wake-ups/s", "CPU ms");
    for (const Row& row : rows.mid(0, 12)) {
        if (row.switches == 0 && row.runNanoseconds == 0)
            continue;
        std::printf("  %-18s %8d %12.2f %12.1f\n", qPrintable(row.name), row.threads, double(row.switches) / seconds,
                    double(row.runNanoseconds) / 1e6);
    }
    return figures;
}

// The resident memory, and its largest parts by mapping.
double memory(qint64 pid)
{
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    const QByteArray status = readProc(base + QStringLiteral("/status"));
    const QByteArray rollup = readProc(base + QStringLiteral("/smaps_rollup"));
    const double rss = double(field(status, "VmRSS")) / 1024.0;
    std::printf("  resident %.1f MB (anonymous %.1f, file %.1f, shared memory %.1f; proportional %.1f MB), %s\n", rss,
                double(field(status, "RssAnon")) / 1024.0, double(field(status, "RssFile")) / 1024.0,
                double(field(status, "RssShmem")) / 1024.0, double(field(rollup, "Pss")) / 1024.0,
                qPrintable(loadAverage()));
    // Anonymous mappings are told apart by size only; the heap and stacks are named by the kernel.
    QMap<QString, qint64> parts;
    QString current;
    for (const QByteArray& line : readProc(base + QStringLiteral("/smaps")).split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        // A mapping's first line: range, permissions, offset, device, inode and the name, if any.
        if (words.size() >= 5 && words.at(0).contains('-') && !words.at(0).endsWith(':') && words.at(1).size() == 4) {
            current = words.size() >= 6 ? QString::fromUtf8(words.mid(5).join(' ')) : QStringLiteral("[anonymous]");
            if (current.startsWith(u'/'))
                current = current.section(u'/', -1);
        } else if (line.startsWith("Rss:")) {
            parts[current] += words.value(1).toLongLong();
        }
    }
    QList<std::pair<QString, qint64>> sorted;
    for (auto it = parts.cbegin(); it != parts.cend(); ++it)
        sorted.append({it.key(), it.value()});
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::printf("  largest parts:");
    for (const auto& [name, kilobytes] : sorted.mid(0, 14))
        std::printf(" %s %.1f;", qPrintable(name), double(kilobytes) / 1024.0);
    std::printf("\n");
    return rss;
}

// Ctrl tapped alone: the default dictation shortcut, a toggle.
void tapControl()
{
    constexpr quint8 controlKey = 37;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_test_fake_input(connection, XCB_KEY_PRESS, controlKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, controlKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

std::optional<X11Client> mainWindowOf(qint64 pid)
{
    for (const X11Client& client : X11ClientList::read())
        if (client.pid == pid && client.title == QLatin1String("Sovri"))
            return client;
    return std::nullopt;
}

QProcessEnvironment programEnvironment(const QString& home, const QString& backend, int unloadDelay)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.insert(QString::fromLatin1(name), home + QLatin1Char('/') + QString::fromLatin1(name).toLower());
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    environment.remove(QStringLiteral("QSG_RHI_BACKEND"));
    if (backend == u"software")
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    else if (backend == u"opengl")
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    environment.insert(QStringLiteral("SOVRI_SPEECH_IDLE_UNLOAD_SECONDS"), QString::number(unloadDelay));
    return environment;
}

bool writeSpeechModels(const QProcessEnvironment& environment, const QString& shape)
{
    const ApplicationPaths paths = ApplicationPaths::live(ApplicationIdentity::bundleIdentifier, environment);
    const WhisperSpeechResources::Files files =
        WhisperSpeechResources(paths.modelsDirectory() + QStringLiteral("/speech"), QUrl()).files();
    if (files.speechModel.isEmpty() || !QDir().mkpath(QFileInfo(files.speechModel).path())
        || !QDir().mkpath(QFileInfo(files.voiceActivityModel).path()))
        return false;
    try {
        TestWhisperModel::Shape whisper;
        if (shape == u"base")
            whisper = TestWhisperModel::Shape::baseQ5_1();
        else if (shape == u"turbo")
            whisper = TestWhisperModel::Shape::largeV3TurboQ5_0();
        TestWhisperModel::write(files.speechModel.toStdString(), whisper);
        TestVadModel::write(files.voiceActivityModel.toStdString(), TestVadModel::Verdict::alwaysSpeech);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the speech models could not be written: %s\n", error.what());
        return false;
    }
    return true;
}

// The default local model as if downloaded and loaded once: a random-weight file of its
// architecture (`shape` scaled or full) under the name the hub gives it, and the readiness marker.
bool writeLocalModel(const QProcessEnvironment& environment, const QString& shape)
{
    const ApplicationPaths paths = ApplicationPaths::live(ApplicationIdentity::bundleIdentifier, environment);
    const QString identifier = UserPreferences::defaultLocalModelIdentifier();
    const std::optional<ModelIdentifier> parsed = ModelIdentifier::parse(identifier);
    if (!parsed)
        return false;
    const QString folder = paths.modelsDirectory() + u'/' + parsed->cacheFolderName();
    const QString file = folder + QStringLiteral("/Qwen3.5-4B-%1.gguf").arg(parsed->quantisation);
    if (!QDir().mkpath(folder))
        return false;
    try {
        TestQwen35Model::write(file.toStdString(), shape == u"full" ? Qwen35Shape::qwen35_4B() : Qwen35Shape::scaledDown());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the local model could not be written: %s\n", error.what());
        return false;
    }
    QFile marker(paths.modelsDirectory() + u'/' + LocalModelCache::markerName(identifier));
    return marker.open(QIODevice::WriteOnly) && LocalModelCache(paths.modelsDirectory()).isModelReady(identifier);
}

bool writePreferences(const QProcessEnvironment& environment, bool localModel)
{
    const ApplicationPaths paths = ApplicationPaths::live(ApplicationIdentity::bundleIdentifier, environment);
    if (!QDir().mkpath(QFileInfo(paths.preferencesFile()).path()))
        return false;
    QFile file(paths.preferencesFile());
    const QByteArray document = localModel
        ? QByteArrayLiteral(R"({"hasApprovedModelDownload":true,"hasCompletedOnboarding":true,"intelligenceMode":"local"})")
        : QByteArrayLiteral(R"({"hasCompletedOnboarding":true})");
    return file.open(QIODevice::WriteOnly) && file.write(document) > 0;
}

Figures measurePhase(const char* title, qint64 pid, int seconds)
{
    std::printf("%s\n", title);
    const Sample from = sample(pid);
    QTest::qWait(seconds * 1000);
    Figures figures = report(from, sample(pid));
    figures.residentMegabytes = memory(pid);
    std::fflush(stdout);
    return figures;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Line by line, so that one can look at the program while a phase runs.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    HeadlessDesktop desktop(HeadlessDesktop::Options{.pulseAudio = true, .x11 = true, .windowManager = true,
                                                     .dbus = true, .atspi = true, .busActivation = false});
    if (!desktop.start()) {
        std::fprintf(stderr, "headless desktop: %s\n", qPrintable(desktop.failure()));
        return 1;
    }
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("length of each idle measurement"), QStringLiteral("s"),
                      QStringLiteral("60")});
    parser.addOption({QStringLiteral("settle"), QStringLiteral("wait before each measurement"), QStringLiteral("s"),
                      QStringLiteral("15")});
    parser.addOption({QStringLiteral("binary"), QStringLiteral("the program to measure"), QStringLiteral("path"),
                      QStringLiteral(SOVRI_BINARY)});
    parser.addOption({QStringLiteral("speech-model"), QStringLiteral("shape of the speech model"),
                      QStringLiteral("tiny|base|turbo"), QStringLiteral("tiny")});
    parser.addOption({QStringLiteral("backend"), QStringLiteral("Qt Quick's renderer"),
                      QStringLiteral("software|default|opengl"), QStringLiteral("software")});
    parser.addOption({QStringLiteral("unload-delay"), QStringLiteral("the speech model's idle unload after a capture"),
                      QStringLiteral("s")});
    parser.addOption({QStringLiteral("local-model"), QStringLiteral("polish the capture with a local model"),
                      QStringLiteral("none|scaled|full"), QStringLiteral("none")});
    parser.addOption({QStringLiteral("no-capture"), QStringLiteral("measure idle only")});
    parser.process(application);
    const int seconds = std::max(1, parser.value(QStringLiteral("seconds")).toInt());
    const int settle = std::max(0, parser.value(QStringLiteral("settle")).toInt());

    StatusNotifierWatcherTwin trayHost;
    QTemporaryDir home;
    const QString backend = parser.value(QStringLiteral("backend"));
    const int unloadDelay = parser.isSet(QStringLiteral("unload-delay"))
        ? std::max(1, parser.value(QStringLiteral("unload-delay")).toInt())
        : settle + seconds + 20;
    const QProcessEnvironment environment = programEnvironment(home.path(), backend, unloadDelay);
    const QString localModel = parser.value(QStringLiteral("local-model"));
    const bool polishes = localModel != u"none";
    if (!writeSpeechModels(environment, parser.value(QStringLiteral("speech-model")))
        || (polishes && !writeLocalModel(environment, localModel)) || !writePreferences(environment, polishes))
        return 1;

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    program.start(parser.value(QStringLiteral("binary")), {});
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "the program did not start: %s\n", qPrintable(program.errorString()));
        return 1;
    }
    const qint64 pid = program.processId();
    std::printf("%s (pid %lld), speech model %s, local model %s, %s rendering, %s\n",
                qPrintable(parser.value(QStringLiteral("binary"))), static_cast<long long>(pid),
                qPrintable(parser.value(QStringLiteral("speech-model"))), qPrintable(localModel), qPrintable(backend),
                qPrintable(loadAverage()));
    if (!QTest::qWaitFor([&] { return mainWindowOf(pid).has_value() && !trayHost.items().isEmpty(); }, 60000)) {
        std::fprintf(stderr, "no main window and tray item within 60 s\n");
        return 1;
    }
    QTest::qWait(settle * 1000);
    QList<std::pair<const char*, double>> resident;
    resident.append({"main window shown", measurePhase("idle with the main window shown:", pid, seconds).residentMegabytes});
    // To the tray, asked again until it goes: a request before the window manager took the window
    // over is dropped.
    const unsigned long window = mainWindowOf(pid)->window;
    if (!QTest::qWaitFor([&] {
            askToClose(window);
            QTest::qWait(500);
            return !mainWindowOf(pid).has_value();
        }, 30000)) {
        std::fprintf(stderr, "the main window did not close\n");
        return 1;
    }
    QTest::qWait(settle * 1000);
    resident.append({"in the tray", measurePhase("idle in the tray, no capture yet:", pid, seconds).residentMegabytes});

    if (!parser.isSet(QStringLiteral("no-capture"))) {
        const HeadlessDesktop::Microphone microphone = desktop.microphones().constFirst();
        {
            MicrophoneFeed feed(microphone.fifoPath);
            feed.write(TestAudio::speech(QStringLiteral("This is a short dictation for the idle benchmark."),
                                         microphone.sampleRate, microphone.channels, 4.0));
            tapControl();
            QTest::qWait(3000);
            tapControl();
            feed.finishWriting();
        }
        const auto captured = steady_clock::now();
        std::printf("one capture made (Ctrl tapped, 3 s, tapped again), %s\n", qPrintable(loadAverage()));
        QTest::qWait(settle * 1000);
        resident.append(
            {"after one capture", measurePhase("idle in the tray after one capture:", pid, seconds).residentMegabytes});
        // The delay counts from the capture's end, a little after the second tap.
        const auto unloaded = captured + std::chrono::seconds(unloadDelay + settle);
        if (const auto now = steady_clock::now(); now < unloaded)
            QTest::qWait(int(duration_cast<milliseconds>(unloaded - now).count()));
        std::printf("the speech model's idle unload (%d s after the capture) has come\n", unloadDelay);
        resident.append({"after the unload", measurePhase("idle in the tray after the speech model's idle unload:", pid,
                                                          seconds).residentMegabytes});
    }
    std::printf("resident memory (%s rendering):", qPrintable(backend));
    for (const auto& [phase, megabytes] : resident)
        std::printf(" %s %.1f MB;", phase, megabytes);
    std::printf(" %s\n", qPrintable(loadAverage()));

    program.terminate();
    if (!program.waitForFinished(15000))
        program.kill();
    return 0;
}
