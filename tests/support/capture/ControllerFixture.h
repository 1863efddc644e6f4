#pragma once

#include "tests/support/VirtualClock.h"
#include "tests/support/capture/CaptureTwins.h"
#include "tests/support/capture/ControllerTwins.h"
#include "tests/support/session/SessionTwins.h"

#include "app/capture/CaptureController.h"
#include "app/session/AppSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

namespace sovri {

// A session whose capture controller runs over the session twins, the scripted deliverer and
// pipeline, a recording trace observer and a virtual clock; permissions are granted and the
// context is a plain text field. Remade for each case.
struct ControllerFixture {
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<SessionTwins> twins;
    std::shared_ptr<ScriptedDeliverer> deliverer;
    std::shared_ptr<ScriptedIntelligence> intelligence;
    std::shared_ptr<RecordingTraceObserver> trace;
    std::shared_ptr<VirtualClock> clock;
    std::unique_ptr<AppSession> session;

    // With `recordings`, a data folder of its own for the recordings; its store works on a
    // thread, so that what waits for it needs advanceUntil or QTRY rather than exact clock steps.
    // `adjust` may put live services in place of the twins (the folder exists by then).
    void make(bool recordings = false, std::optional<QString> startupStorageError = std::nullopt,
              const std::function<void(AppDependencies&)>& adjust = {})
    {
        reset();
        folder = std::make_unique<QTemporaryDir>();
        twins = std::make_unique<SessionTwins>();
        deliverer = std::make_shared<ScriptedDeliverer>();
        intelligence = std::make_shared<ScriptedIntelligence>();
        trace = std::make_shared<RecordingTraceObserver>();
        clock = std::make_shared<VirtualClock>();
        AppDependencies set = twins->dependencies();
        set.textDelivery = deliverer;
        set.intelligence = intelligence;
        set.captureTrace = trace;
        set.startupStorageError = std::move(startupStorageError);
        if (recordings) {
            const ApplicationPaths paths(folder->path());
            QDir().mkpath(paths.audioDirectory());
            set.applicationPaths = paths;
        }
        if (adjust)
            adjust(set);
        twins->context->contextScript.fallback = textField();
        session = std::make_unique<AppSession>(std::move(set), false, AppSession::Environment(), clock);
        session->setMicrophonePermission(true);
        session->setAccessibilityPermission(true);
    }
    ~ControllerFixture() { reset(); }

    void reset()
    {
        session.reset();
        // Tasks the session left suspended end now, while the clock still exists; so do calls
        // the case left parked at a closed gate, and sleeps nobody cancelled, as time passes on.
        Gate::openAll();
        settle();
        if (clock)
            clock->advance(std::chrono::minutes(10));
        clock.reset();
        twins.reset();
        folder.reset();
    }

    AppSession& s() const { return *session; }
    CaptureController& capture() const { return session->capture(); }
    const QStringList& calls() const { return twins->log->calls(); }

    static CapturedContext textField()
    {
        CapturedContext context;
        context.applicationName = QStringLiteral("Editor");
        context.bundleIdentifier = QStringLiteral("org.example.editor");
        return context;
    }

    // Lets the event loop run the resumptions that are due, without moving the clock; the
    // recordings folder works on a thread of its own, so real time passes too.
    static void settle()
    {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QThread::usleep(100);
        }
        QCoreApplication::processEvents();
    }
    // Moves the clock in small steps, letting threads catch up, until `done` holds (false when it
    // never did within `limit`).
    template<typename Done> bool advanceUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        for (std::chrono::milliseconds passed{0}; passed < limit; passed += std::chrono::milliseconds(10)) {
            if (done())
                return true;
            settle();
            clock->advance(std::chrono::milliseconds(10));
        }
        return done();
    }
    // Moves the clock once what is due now has run.
    void advance(std::chrono::milliseconds by)
    {
        settle();
        clock->advance(by);
        settle();
    }

    // A toggle start that reaches listening.
    bool startListening(CaptureMode mode = CaptureMode::dictation)
    {
        session->toggleCapture(mode);
        settle();
        return session->phase() == CapturePhase::listening && session->activeSession().has_value();
    }
    void push(const SpeechEvent& event)
    {
        twins->speech->events->push(event);
        settle();
    }

    // The recordings folder.
    QString recording(const QString& name) const
    {
        return QDir(ApplicationPaths(folder->path()).audioDirectory()).filePath(name);
    }
    void writeRecording(const QString& name) const
    {
        QFile file(recording(name));
        file.open(QIODevice::WriteOnly);
        file.write("caf");
    }
    bool hasRecording(const QString& name) const { return QFile::exists(recording(name)); }
};

}  // namespace sovri
