#pragma once

// A session over the live services of the headless desktop (context capture, deliverer, recovery
// copier, shortcut monitor, file repositories in a temporary data folder), with a speech service
// that hears nothing and answers the transcripts it is given. For the desktop tests and benchmarks
// that write into the test tree's target windows: the including program defines SOVRI_TEST_TARGET
// (and SOVRI_TEST_GTK_TARGET for the GTK one). With the HUD, the session is the program object's,
// whose engine has the views' singletons and whose HUD panel is made as the program makes it.

#include "tests/delivery/TargetWindow.h"
#include "tests/support/Settle.h"

#include "app/SovriApplication.h"
#include "app/dependencies/AppDependencies.h"
#include "app/session/AppSession.h"
#include "app/updates/AppUpdateController.h"
#include "core/storage/repositories/FileHistoryRepository.h"
#include "intelligence/local/SuspendAwareTimer.h"  // completes a member of the program object

#include <QList>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>
#include <optional>

namespace sovri {

// Each stop answers the next queued transcript, after `finalDecode` (the recogniser's last pass
// over the tail of the audio); without one it answers an empty transcript.
class TranscriptSpeech final : public SpeechTranscribing {
public:
    QStringList transcripts;
    std::chrono::milliseconds finalDecode{0};
    int starts = 0;
    int stops = 0;
    int cancels = 0;

    QCoro::Task<QList<AudioInputDevice>> availableInputDevices() override { co_return QList<AudioInputDevice>(); }
    QCoro::Task<EventStream<SpeechEvent>> start(QString, std::optional<QString>, bool, bool, bool,
                                                MilestoneCallback) override
    {
        ++starts;
        auto [stream, producer] = EventStream<SpeechEvent>::make(EventStreamBuffering::unbounded());
        m_events.emplace(std::move(producer));
        co_return std::move(stream);
    }
    QCoro::Task<SpeechTranscription> stop() override
    {
        ++stops;
        const QString text = transcripts.isEmpty() ? QString() : transcripts.takeFirst();
        if (finalDecode.count() > 0)
            co_await QCoro::sleepFor(finalDecode);
        m_events.reset();
        co_return SpeechTranscription{.rawText = text, .localeIdentifier = QStringLiteral("zh_CN"), .duration = 5};
    }
    QCoro::Task<> cancel() override
    {
        ++cancels;
        m_events.reset();
        co_return;
    }

private:
    std::optional<EventStreamProducer<SpeechEvent>> m_events;
};

class LiveCaptureSession {
    // First in, last out: the session goes before its data folder.
    QTemporaryDir m_folder;
    QString m_historyFile;
    QString m_failure;

public:
    struct Options;
    explicit LiveCaptureSession(const Options& options);
    LiveCaptureSession();
    // The session's cancelled tasks end through posted resumptions, delivered before its folder
    // and services go.
    ~LiveCaptureSession()
    {
        session = nullptr;
        m_program.reset();
        m_ownSession.reset();
        settlePostedEvents();
    }
    LiveCaptureSession(const LiveCaptureSession&) = delete;
    LiveCaptureSession& operator=(const LiveCaptureSession&) = delete;

    // Why the session is not usable; empty when it started with its shortcut monitor.
    QString failure() const
    {
        if (!m_failure.isEmpty())
            return m_failure;
        if (!session)
            return QStringLiteral("no temporary data folder");
        if (!session->microphonePermission())
            return QStringLiteral("no microphone on the sound server");
        if (!session->accessibilityPermission())
            return QStringLiteral("the accessibility bus is off");
        if (!session->isHotkeyMonitorStarted())
            return QStringLiteral("the shortcut monitor did not start: ") + session->currentError().value_or(QString());
        return {};
    }

    // The history document as a fresh reader finds it.
    QList<HistoryEntry> storedHistory() const
    {
        FileHistoryRepository reader(m_historyFile);
        return settle(reader.entries()).value.value_or(QList<HistoryEntry>());
    }
    const QString& historyFile() const { return m_historyFile; }

    bool waitForPhase(CapturePhase phase, int milliseconds = 10000) const
    {
        return spinUntil([&] { return session->phase() == phase; }, milliseconds);
    }

    const std::shared_ptr<TranscriptSpeech> speech = std::make_shared<TranscriptSpeech>();
    // The program object's session with the HUD, else one of its own; null when it did not start.
    AppSession* session = nullptr;

private:
    std::unique_ptr<AppSession> m_ownSession;
    std::unique_ptr<AppUpdateController> m_updates;
    std::unique_ptr<SovriApp> m_program;
};

struct LiveCaptureSession::Options {
    // The HUD shown as the program shows it: the session inside a program object (its engine,
    // windows and HUD panel made at start-up, hidden), which needs a QApplication.
    bool presentsFloatingPanels = false;
    // In place of the live trace observer, which only logs.
    std::shared_ptr<CaptureTraceObserving> trace{};
    // The program GNOME's shortcuts launch (the built program); empty, this test program.
    QString shortcutProgram{};
    // The targets' desktop entries name their programs, for a desktop that names a window by its
    // process (GNOME).
    bool entriesNamePrograms = false;
};

inline LiveCaptureSession::LiveCaptureSession() : LiveCaptureSession(Options()) {}

inline LiveCaptureSession::LiveCaptureSession(const Options& options)
{
    const QString data = m_folder.filePath(QStringLiteral("data"));
    // The data folder of the session doubles as the one the context capture finds the
    // targets' desktop entry in.
    if (!m_folder.isValid() || !installTargetDesktopEntry(data, options.entriesNamePrograms))
        return;
#ifdef SOVRI_TEST_GTK_TARGET
    if (!installGtkTargetDesktopEntry(data))
        return;
#endif
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("SOVRI_FIXTURE_MODE"));
    environment.insert(QStringLiteral("HOME"), m_folder.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_folder.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), m_folder.filePath(QStringLiteral("state")));
    AppDependencies set = AppDependencies::live(environment, {}, ApplicationDataMigrator(), options.shortcutProgram);
    if (set.startupStorageError || !set.applicationPaths) {
        m_failure = set.startupStorageError.value_or(QStringLiteral("no data folder"));
        return;
    }
    m_historyFile = set.applicationPaths->historyFile();
    set.speech = speech;
    if (options.trace)
        set.captureTrace = options.trace;
    // No fixture switches and no delivery probe in the session's own environment.
    if (options.presentsFloatingPanels) {
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        m_program = std::make_unique<SovriApp>(std::move(set), QProcessEnvironment(), *m_updates);
        session = &m_program->session();
    } else {
        m_ownSession = std::make_unique<AppSession>(std::move(set), false, AppSession::Environment());
        session = m_ownSession.get();
    }
    // As the program starts it: preferences, data, permissions, then the shortcut monitor.
    settle(session->start());
}

}  // namespace sovri
