#include "tests/support/capture/ControllerFixture.h"

namespace sovri {

void ControllerFixture::make(bool recordings, std::optional<QString> startupStorageError,
                             const std::function<void(AppDependencies&)>& adjust)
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

ControllerFixture::~ControllerFixture()
{
    reset();
}

void ControllerFixture::reset()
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

CapturedContext ControllerFixture::textField()
{
    CapturedContext context;
    context.applicationName = QStringLiteral("Editor");
    context.bundleIdentifier = QStringLiteral("org.example.editor");
    return context;
}

void ControllerFixture::settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::usleep(100);
    }
    QCoreApplication::processEvents();
}

void ControllerFixture::advance(std::chrono::milliseconds by)
{
    settle();
    clock->advance(by);
    settle();
}

bool ControllerFixture::startListening(CaptureMode mode)
{
    session->toggleCapture(mode);
    settle();
    return session->phase() == CapturePhase::listening && session->activeSession().has_value();
}

void ControllerFixture::push(const SpeechEvent& event)
{
    twins->speech->events->push(event);
    settle();
}

QString ControllerFixture::recording(const QString& name) const
{
    return QDir(ApplicationPaths(folder->path()).audioDirectory()).filePath(name);
}

void ControllerFixture::writeRecording(const QString& name) const
{
    QFile file(recording(name));
    file.open(QIODevice::WriteOnly);
    file.write("caf");
    file.flush();
    // Written while the user spoke, seconds before any clean-up: one stamped in the clean-up's own
    // clock tick counts as a capture still in flight and is kept.
    file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-5), QFileDevice::FileModificationTime);
}

bool ControllerFixture::hasRecording(const QString& name) const
{
    return QFile::exists(recording(name));
}

}  // namespace sovri
