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
              const std::function<void(AppDependencies&)>& adjust = {});
    ~ControllerFixture();

    void reset();

    AppSession& s() const { return *session; }
    CaptureController& capture() const { return session->capture(); }
    const QStringList& calls() const { return twins->log->calls(); }

    static CapturedContext textField();

    // Lets the event loop run the resumptions that are due, without moving the clock; the
    // recordings folder works on a thread of its own, so real time passes too.
    static void settle();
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
    void advance(std::chrono::milliseconds by);

    // A toggle start that reaches listening.
    bool startListening(CaptureMode mode = CaptureMode::dictation);
    void push(const SpeechEvent& event);

    // The recordings folder.
    QString recording(const QString& name) const;
    void writeRecording(const QString& name) const;
    bool hasRecording(const QString& name) const;
};

}  // namespace sovri
