/*
 * Lets a test drive code written against the service contracts without real audio, models, hotkeys
 * or permissions. The test shapes a twin's answers beforehand through public fields, either
 * scripts or plain flags, and afterwards reads the arguments, callbacks and stream producers that
 * calls left in other fields. One CallLog can be handed to several twins, so calls to different
 * services can be checked as a single sequence. The flags and optionals have no lock of their own,
 * so a test changes them on the thread that runs the calls.
 */
#pragma once

#include "tests/support/session/Script.h"

#include "core/contracts/Contracts.h"
#include "core/model/SovriError.h"

#include <atomic>
#include <memory>

namespace sovri {

// Call-logging twins of the service contracts, scripted per operation. Their bodies are in
// TwinServices.cpp, compiled once rather than in every test that includes them.

namespace twin {
// An absent value and an empty string arrive here as different inputs, so callers need not flatten
// the optional first.
QString optionalText(const std::optional<QString>& value);
}  // namespace twin

// A start can be held in startScript while the test calls cancel or stop, which is how overlapping
// calls are staged. The stream is made only after that script answers, so push through `events`
// once start has returned, not while it is held.
class LoggingSpeech final : public SpeechTranscribing {
public:
    explicit LoggingSpeech(std::shared_ptr<CallLog> log);
    ~LoggingSpeech() override;

    Script<QList<AudioInputDevice>> devicesScript;
    Script<SpeechTranscription> stopScript;
    // The starting value names zh_CN whatever locale a call asks for. A test that compares locales
    // must script its own status.
    Script<LanguageResourceStatus> statusScript{
        LanguageResourceStatus{LanguageResourceState::ready, QStringLiteral("zh_CN"), std::nullopt, QString()}};
    Script<LanguageResourceStatus> prepareScript{
        LanguageResourceStatus{LanguageResourceState::ready, QStringLiteral("zh_CN"), std::nullopt, QString()}};
    // Done stands in as the value type where the contract's task returns nothing, so such
    // operations can be held or failed like the others.
    Script<Done> prewarmScript;
    // Holds, answers or fails each start before its stream is made.
    Script<Done> startScript;
    // Holds a cancel (which never fails: an error scripted here is ignored).
    Script<Done> cancelScript;
    // The producer of the stream the last start handed out.
    std::optional<EventStreamProducer<SpeechEvent>> events;
    // What the last start was asked for.
    struct StartRequest {
        // Only the three flags are kept here; the locale and the microphone passed to start have
        // no field in this record.
        bool muteOtherAudio = false;
        bool saveAudio = false;
        bool detectSpeechEndpoint = false;
    };
    // Optional so that "never started" differs from a start with everything off: the first is
    // nullopt, the second a StartRequest holding false, false, false.
    std::optional<StartRequest> lastStart;
    // The milestone callback of the last start; call it from any thread.
    MilestoneCallback milestones;

    QCoro::Task<QList<AudioInputDevice>> availableInputDevices() override;
    // Arguments come by value because a coroutine may suspend: its frame then owns them while the
    // call is held, even if the caller's originals are gone. The parameter `milestones` hides the
    // field of that name, so a body that keeps the name reaches the field through `this->`.
    QCoro::Task<EventStream<SpeechEvent>> start(QString localeIdentifier, std::optional<QString> microphoneDeviceUID,
                                                bool muteOtherAudio, bool saveAudio, bool detectSpeechEndpoint,
                                                MilestoneCallback milestones) override;
    QCoro::Task<SpeechTranscription> stop() override;
    QCoro::Task<> cancel() override;
    QCoro::Task<LanguageResourceStatus> resourceStatus(QString localeIdentifier) override;
    QCoro::Task<LanguageResourceStatus> prepareResources(QString localeIdentifier) override;
    QCoro::Task<> prewarmAudioInput(std::optional<QString> microphoneDeviceUID) override;

private:
    // Shared ownership keeps the log alive for as long as the test or any twin holds it, whichever
    // is destroyed first.
    std::shared_ptr<CallLog> m_log;
};

class LoggingMicrophoneTest final : public MicrophoneLevelTesting {
public:
    explicit LoggingMicrophoneTest(std::shared_ptr<CallLog> log);
    ~LoggingMicrophoneTest() override;

    // The device list is the only scripted answer of this twin; start and stop have no script to
    // hold or fail them.
    Script<QList<AudioInputDevice>> devicesScript;
    // Empty before the first start, so check it before pushing a level. There is one slot, not one
    // per session ID.
    std::optional<EventStreamProducer<float>> levels;

    QCoro::Task<QList<AudioInputDevice>> availableInputDevices() override;
    QCoro::Task<MicrophoneLevelTestSession> start(std::optional<QString> microphoneDeviceUID) override;
    QCoro::Task<> stop(QUuid sessionID) override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingContext final : public ContextCapturing {
public:
    explicit LoggingContext(std::shared_ptr<CallLog> log);
    ~LoggingContext() override;

    Script<CapturedContext> contextScript;

    QCoro::Task<CapturedContext> captureCurrentContext() override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingTextDelivery final : public TextDelivering {
public:
    explicit LoggingTextDelivery(std::shared_ptr<CallLog> log);
    ~LoggingTextDelivery() override;

    using TextDelivering::deliver;
    Script<TextDeliveryReceipt> deliverScript;

    // Declaring this override would hide the base's other `deliver` overloads; the
    // using-declaration above keeps them callable on the twin.
    QCoro::Task<TextDeliveryReceipt> deliver(QString text, CapturedContext to, bool replacingSelection,
                                             TextDeliveryTargetPolicy targetPolicy,
                                             std::function<void()> onCommit) override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingRecoveryText final : public RecoveryTextCopying {
public:
    explicit LoggingRecoveryText(std::shared_ptr<CallLog> log);
    ~LoggingRecoveryText() override;

    Script<Done> copyScript;

    QCoro::Task<> copyForRecovery(QString text) override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingDeliveredTextObserver final : public DeliveredTextObserving {
public:
    explicit LoggingDeliveredTextObserver(std::shared_ptr<CallLog> log);
    ~LoggingDeliveredTextObserver() override;

    std::optional<EventStreamProducer<DeliveredTextEdit>> edits;  // of the latest observation
    // Zero is also the initial value, so on its own it does not prove that an observation took
    // place.
    std::chrono::milliseconds observedTimeout{0};

    QCoro::Task<EventStream<DeliveredTextEdit>> observe(QString text, TextDeliveryReceipt receipt,
                                                        std::chrono::milliseconds timeout) override;
    QCoro::Task<> stopObserving() override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingApplicationCatalog final : public ApplicationCataloging {
public:
    explicit LoggingApplicationCatalog(std::shared_ptr<CallLog> log);
    ~LoggingApplicationCatalog() override;

    Script<QList<ApplicationDescriptor>> applicationsScript;

    QCoro::Task<QList<ApplicationDescriptor>> applications() override;

private:
    std::shared_ptr<CallLog> m_log;
};

// The handler is kept so that a test can fire triggers as the monitor's thread would.
class LoggingHotkeys final : public HotkeyMonitoring {
public:
    explicit LoggingHotkeys(std::shared_ptr<CallLog> log);
    ~LoggingHotkeys() override;

    Handler handler;
    QList<HotkeyDefinition> definitions;
    // Not used up by a throw, unlike the entries of setEnabledErrors: set it back to null before a
    // start that should succeed.
    std::exception_ptr startError;  // thrown by every start while set

    void start(Handler handler) override;
    // The parameter hides the field `definitions`, as `handler` does in start; assigning one to
    // the other needs `this->`.
    void update(QList<HotkeyDefinition> definitions) override;
    void stop() override;
    void resetTransientState() override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingPermissions final : public PermissionChecking {
public:
    explicit LoggingPermissions(std::shared_ptr<CallLog> log);
    ~LoggingPermissions() override;

    // Both permissions begin as granted, so a test of a refusal must switch the flag off first.
    bool microphone = true;
    bool accessibility = true;
    bool accessibilitySwitchesOnWhenAsked = false;
    // When set, a microphone request waits for it, then answers what `microphone` says by then.
    std::shared_ptr<Gate> microphoneRequestGate;

    QCoro::Task<bool> microphoneAuthorized() override;
    // With the gate set, the answer can change during the wait: begin with `microphone` false,
    // call this, set it to true, open the gate, and the result is true.
    QCoro::Task<bool> requestMicrophone() override;
    bool accessibilityAuthorized(bool prompt) override;
    // Asks as accessibilityAuthorized(true) does, then reads back.
    QCoro::Task<bool> requestAccessibility() override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingLoginItem final : public LoginItemManaging {
public:
    explicit LoggingLoginItem(std::shared_ptr<CallLog> log);
    ~LoggingLoginItem() override;

    bool enabled = false;
    LoginItemIdentityMigrationStatus reconciliation = LoginItemIdentityMigrationStatus::completed;
    std::exception_ptr reconciliationError;
    // The outcomes of the next calls to setEnabled, one each: an error is thrown, none succeeds.
    QList<std::exception_ptr> setEnabledErrors;

    bool isEnabled() override;
    // Takes its outcome from setEnabledErrors in order: with {nullptr, error}, the first call
    // succeeds and the second throws.
    void setEnabled(bool value) override;
    LoginItemIdentityMigrationStatus reconcileAfterIdentityMigration(bool value) override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingIdentityMonitor final : public ApplicationIdentityMonitoring {
public:
    explicit LoggingIdentityMonitor(std::shared_ptr<CallLog> log);
    ~LoggingIdentityMonitor() override;

    bool legacyRunning = false;

    bool legacyApplicationIsRunning() override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingIntelligence final : public IntelligenceProcessing {
public:
    explicit LoggingIntelligence(std::shared_ptr<CallLog> log);
    ~LoggingIntelligence() override;

    // These scripts get no starting value here, in contrast to the resource scripts of
    // LoggingSpeech, so script the answers a test relies on.
    Script<LocalModelStatus> statusScript;
    Script<Done> prepareScript;
    Script<Done> pauseScript;
    Script<Done> discardScript;
    Script<RemoteConnectionTestOutcome> connectionTestScript;
    Script<IntelligenceResult> processScript;
    Script<DictionaryLearningDecision> classifyScript;
    QList<DictionaryLearningRequest> learningRequests;
    // The token of each classification, so that a test sees what its caller cancelled.
    QList<CancellationToken> learningTokens;
    // Only the requests are kept for process; its tokens have no list like learningTokens.
    QList<IntelligenceRequest> processRequests;

    // Like the runtime, ends with a cancellation once its token was cancelled meanwhile.
    QCoro::Task<> prepare(QString modelIdentifier, CancellationToken token) override;
    // Takes no token, as pausing does, so a caller cannot cancel it that way; discardScript is the
    // means to hold or fail it.
    QCoro::Task<> discardLocalModelDownload() override;
    QCoro::Task<RemoteConnectionTestOutcome> testRemoteConnection(RemoteProviderConfiguration configuration,
                                                                  CancellationToken token) override;
    QCoro::Task<> pauseLocalModelPreparation() override;
    QCoro::Task<IntelligenceResult> process(IntelligenceRequest request, CancellationToken token) override;
    QCoro::Task<DictionaryLearningDecision> classifyCorrection(DictionaryLearningRequest request,
                                                              CancellationToken token) override;
    QCoro::Task<LocalModelStatus> modelStatus() override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingDeviceCapabilities final : public DeviceCapabilityAssessing {
public:
    explicit LoggingDeviceCapabilities(std::shared_ptr<CallLog> log);
    ~LoggingDeviceCapabilities() override;

    Script<DeviceCapabilitySnapshot> snapshotScript;

    QCoro::Task<DeviceCapabilitySnapshot> snapshot() override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingCaptureTrace final : public CaptureTraceObserving {
public:
    explicit LoggingCaptureTrace(std::shared_ptr<CallLog> log);
    ~LoggingCaptureTrace() override;

    // The trace callbacks are plain void functions, not tasks, and have no script: a test cannot
    // hold them midway.
    void captureTraceDidBegin(const CaptureTrace&) override;
    void captureTrace(const QUuid&, CaptureMilestone, double) override;
    void captureTraceDidFinish(const CaptureTrace&) override;
    // The reports of classified corrections, in order.
    struct Classification {
        double duration = 0;
        qint64 candidateCount = 0;
        qint64 savedCount = 0;
    };
    QList<Classification> classifications;

    void dictionaryLearningDidClassify(double duration, qint64 candidateCount, qint64 savedCount) override;

private:
    std::shared_ptr<CallLog> m_log;
};

}  // namespace sovri
