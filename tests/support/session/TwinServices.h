#pragma once

#include "tests/support/session/Script.h"

#include "core/contracts/Contracts.h"
#include "core/model/SovriError.h"

#include <atomic>
#include <memory>

namespace sovri {

// Call-logging twins of the service contracts, scripted per operation.

namespace twin {
inline QString optionalText(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("nil");
}
}  // namespace twin

class LoggingSpeech final : public SpeechTranscribing {
public:
    explicit LoggingSpeech(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    Script<QList<AudioInputDevice>> devicesScript;
    Script<SpeechTranscription> stopScript;
    Script<LanguageResourceStatus> statusScript{
        LanguageResourceStatus{LanguageResourceState::ready, QStringLiteral("zh_CN"), std::nullopt, QString()}};
    Script<LanguageResourceStatus> prepareScript{
        LanguageResourceStatus{LanguageResourceState::ready, QStringLiteral("zh_CN"), std::nullopt, QString()}};
    Script<Done> prewarmScript;
    // Holds, answers or fails each start before its stream is made.
    Script<Done> startScript;
    // Holds a cancel (which never fails: an error scripted here is ignored).
    Script<Done> cancelScript;
    // The producer of the stream the last start handed out.
    std::optional<EventStreamProducer<SpeechEvent>> events;
    // What the last start was asked for.
    struct StartRequest {
        bool muteOtherAudio = false;
        bool saveAudio = false;
        bool detectSpeechEndpoint = false;
    };
    std::optional<StartRequest> lastStart;
    // The milestone callback of the last start; call it from any thread.
    MilestoneCallback milestones;

    QCoro::Task<QList<AudioInputDevice>> availableInputDevices() override
    {
        m_log->record(QStringLiteral("speech.availableInputDevices()"));
        return devicesScript.answer();
    }
    QCoro::Task<EventStream<SpeechEvent>> start(QString localeIdentifier, std::optional<QString> microphoneDeviceUID,
                                                bool muteOtherAudio, bool saveAudio, bool detectSpeechEndpoint,
                                                MilestoneCallback milestones) override
    {
        m_log->record(QStringLiteral("speech.start(%1,%2)").arg(localeIdentifier, twin::optionalText(microphoneDeviceUID)));
        lastStart = StartRequest{muteOtherAudio, saveAudio, detectSpeechEndpoint};
        this->milestones = std::move(milestones);
        co_await startScript.answer();
        auto [stream, producer] = EventStream<SpeechEvent>::make(EventStreamBuffering::unbounded());
        events.emplace(std::move(producer));
        co_return std::move(stream);
    }
    QCoro::Task<SpeechTranscription> stop() override
    {
        m_log->record(QStringLiteral("speech.stop()"));
        return stopScript.answer();
    }
    QCoro::Task<> cancel() override
    {
        m_log->record(QStringLiteral("speech.cancel()"));
        try {
            co_await cancelScript.answer();
        } catch (...) {
        }
    }
    QCoro::Task<LanguageResourceStatus> resourceStatus(QString localeIdentifier) override
    {
        m_log->record(QStringLiteral("speech.resourceStatus(%1)").arg(localeIdentifier));
        return statusScript.answer();
    }
    QCoro::Task<LanguageResourceStatus> prepareResources(QString localeIdentifier) override
    {
        m_log->record(QStringLiteral("speech.prepareResources(%1)").arg(localeIdentifier));
        return prepareScript.answer();
    }
    QCoro::Task<> prewarmAudioInput(std::optional<QString> microphoneDeviceUID) override
    {
        m_log->record(QStringLiteral("speech.prewarmAudioInput(%1)").arg(twin::optionalText(microphoneDeviceUID)));
        co_await prewarmScript.answer();
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingMicrophoneTest final : public MicrophoneLevelTesting {
public:
    explicit LoggingMicrophoneTest(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    Script<QList<AudioInputDevice>> devicesScript;
    std::optional<EventStreamProducer<float>> levels;

    QCoro::Task<QList<AudioInputDevice>> availableInputDevices() override
    {
        m_log->record(QStringLiteral("microphoneTest.availableInputDevices()"));
        return devicesScript.answer();
    }
    QCoro::Task<MicrophoneLevelTestSession> start(std::optional<QString> microphoneDeviceUID) override
    {
        m_log->record(QStringLiteral("microphoneTest.start(%1)").arg(twin::optionalText(microphoneDeviceUID)));
        auto [stream, producer] = EventStream<float>::make(EventStreamBuffering::unbounded());
        levels.emplace(std::move(producer));
        MicrophoneLevelTestSession session{QUuid::createUuid(), std::move(stream)};
        co_return std::move(session);
    }
    QCoro::Task<> stop(QUuid sessionID) override
    {
        m_log->record(QStringLiteral("microphoneTest.stop(%1)").arg(sessionID.toString(QUuid::WithoutBraces)));
        co_return;
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingContext final : public ContextCapturing {
public:
    explicit LoggingContext(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    Script<CapturedContext> contextScript;

    QCoro::Task<CapturedContext> captureCurrentContext() override
    {
        m_log->record(QStringLiteral("context.captureCurrentContext()"));
        return contextScript.answer();
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingTextDelivery final : public TextDelivering {
public:
    explicit LoggingTextDelivery(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    using TextDelivering::deliver;
    Script<TextDeliveryReceipt> deliverScript;

    QCoro::Task<TextDeliveryReceipt> deliver(QString text, CapturedContext to, bool replacingSelection,
                                             TextDeliveryTargetPolicy targetPolicy,
                                             std::function<void()> onCommit) override
    {
        m_log->record(QStringLiteral("textDelivery.deliver(%1)").arg(text));
        Q_UNUSED(to);
        Q_UNUSED(replacingSelection);
        Q_UNUSED(targetPolicy);
        TextDeliveryReceipt receipt = co_await deliverScript.answer();
        if (onCommit)
            onCommit();
        co_return receipt;
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingRecoveryText final : public RecoveryTextCopying {
public:
    explicit LoggingRecoveryText(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    Script<Done> copyScript;

    QCoro::Task<> copyForRecovery(QString text) override
    {
        m_log->record(QStringLiteral("recoveryText.copyForRecovery(%1)").arg(text));
        co_await copyScript.answer();
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingDeliveredTextObserver final : public DeliveredTextObserving {
public:
    explicit LoggingDeliveredTextObserver(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    std::optional<EventStreamProducer<DeliveredTextEdit>> edits;  // of the latest observation
    std::chrono::milliseconds observedTimeout{0};

    QCoro::Task<EventStream<DeliveredTextEdit>> observe(QString text, TextDeliveryReceipt receipt,
                                                        std::chrono::milliseconds timeout) override
    {
        m_log->record(QStringLiteral("deliveredTextObserver.observe(%1)").arg(text));
        Q_UNUSED(receipt);
        observedTimeout = timeout;
        auto [stream, producer] = EventStream<DeliveredTextEdit>::make(EventStreamBuffering::unbounded());
        edits.emplace(std::move(producer));
        co_return std::move(stream);
    }
    QCoro::Task<> stopObserving() override
    {
        m_log->record(QStringLiteral("deliveredTextObserver.stopObserving()"));
        co_return;
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingApplicationCatalog final : public ApplicationCataloging {
public:
    explicit LoggingApplicationCatalog(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    Script<QList<ApplicationDescriptor>> applicationsScript;

    QCoro::Task<QList<ApplicationDescriptor>> applications() override
    {
        m_log->record(QStringLiteral("applicationCatalog.applications()"));
        return applicationsScript.answer();
    }

private:
    std::shared_ptr<CallLog> m_log;
};

// The handler is kept so that a test can fire triggers as the monitor's thread would.
class LoggingHotkeys final : public HotkeyMonitoring {
public:
    explicit LoggingHotkeys(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    Handler handler;
    QList<HotkeyDefinition> definitions;
    std::exception_ptr startError;  // thrown by every start while set

    void start(Handler handler) override
    {
        m_log->record(QStringLiteral("hotkeys.start()"));
        if (startError)
            std::rethrow_exception(startError);
        this->handler = std::move(handler);
    }
    void update(QList<HotkeyDefinition> definitions) override
    {
        m_log->record(QStringLiteral("hotkeys.update(%1)").arg(definitions.size()));
        this->definitions = std::move(definitions);
    }
    void stop() override
    {
        m_log->record(QStringLiteral("hotkeys.stop()"));
        handler = nullptr;
    }
    void resetTransientState() override { m_log->record(QStringLiteral("hotkeys.resetTransientState()")); }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingPermissions final : public PermissionChecking {
public:
    explicit LoggingPermissions(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    bool microphone = true;
    bool accessibility = true;
    bool accessibilitySwitchesOnWhenAsked = false;
    // When set, a microphone request waits for it, then answers what `microphone` says by then.
    std::shared_ptr<Gate> microphoneRequestGate;

    QCoro::Task<bool> microphoneAuthorized() override
    {
        m_log->record(QStringLiteral("permissions.microphoneAuthorized()"));
        const bool granted = microphone;
        co_return granted;
    }
    QCoro::Task<bool> requestMicrophone() override
    {
        m_log->record(QStringLiteral("permissions.requestMicrophone()"));
        if (const std::shared_ptr<Gate> gate = microphoneRequestGate) {
            gate->arrive();
            co_await gate->wait();
        }
        const bool granted = microphone;
        co_return granted;
    }
    bool accessibilityAuthorized(bool prompt) override
    {
        m_log->record(QStringLiteral("permissions.accessibilityAuthorized(%1)").arg(prompt ? u"true" : u"false"));
        const bool granted = accessibility;
        // As the desktop's switch: turned on when asked, the answer given before it took.
        if (prompt && accessibilitySwitchesOnWhenAsked)
            accessibility = true;
        return granted;
    }
    // Asks as accessibilityAuthorized(true) does, then reads back.
    QCoro::Task<bool> requestAccessibility() override
    {
        const bool before = accessibilityAuthorized(true);
        const bool after = accessibility;
        co_return before || after;
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingLoginItem final : public LoginItemManaging {
public:
    explicit LoggingLoginItem(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    bool enabled = false;
    LoginItemIdentityMigrationStatus reconciliation = LoginItemIdentityMigrationStatus::completed;
    std::exception_ptr reconciliationError;
    // The outcomes of the next calls to setEnabled, one each: an error is thrown, none succeeds.
    QList<std::exception_ptr> setEnabledErrors;

    bool isEnabled() override
    {
        m_log->record(QStringLiteral("loginItem.isEnabled()"));
        return enabled;
    }
    void setEnabled(bool value) override
    {
        m_log->record(QStringLiteral("loginItem.setEnabled(%1)").arg(value ? u"true" : u"false"));
        if (!setEnabledErrors.isEmpty()) {
            if (const std::exception_ptr error = setEnabledErrors.takeFirst())
                std::rethrow_exception(error);
        }
        enabled = value;
    }
    LoginItemIdentityMigrationStatus reconcileAfterIdentityMigration(bool value) override
    {
        m_log->record(QStringLiteral("loginItem.reconcileAfterIdentityMigration(%1)").arg(value ? u"true" : u"false"));
        if (reconciliationError)
            std::rethrow_exception(reconciliationError);
        return reconciliation;
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingIdentityMonitor final : public ApplicationIdentityMonitoring {
public:
    explicit LoggingIdentityMonitor(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    bool legacyRunning = false;

    bool legacyApplicationIsRunning() override
    {
        m_log->record(QStringLiteral("identityMonitor.legacyApplicationIsRunning()"));
        return legacyRunning;
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingIntelligence final : public IntelligenceProcessing {
public:
    explicit LoggingIntelligence(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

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
    QList<IntelligenceRequest> processRequests;

    // Like the runtime, ends with a cancellation once its token was cancelled meanwhile.
    QCoro::Task<> prepare(QString modelIdentifier, CancellationToken token) override
    {
        m_log->record(QStringLiteral("intelligence.prepare(%1)").arg(modelIdentifier));
        co_await prepareScript.answer();
        token.throwIfCancelled();
    }
    QCoro::Task<> discardLocalModelDownload() override
    {
        m_log->record(QStringLiteral("intelligence.discardLocalModelDownload()"));
        co_await discardScript.answer();
    }
    QCoro::Task<RemoteConnectionTestOutcome> testRemoteConnection(RemoteProviderConfiguration configuration,
                                                                  CancellationToken token) override
    {
        m_log->record(QStringLiteral("intelligence.testRemoteConnection(%1,%2)")
                          .arg(configuration.baseURL, configuration.modelIdentifier));
        RemoteConnectionTestOutcome outcome = co_await connectionTestScript.answer();
        token.throwIfCancelled();
        co_return outcome;
    }
    QCoro::Task<> pauseLocalModelPreparation() override
    {
        m_log->record(QStringLiteral("intelligence.pauseLocalModelPreparation()"));
        co_await pauseScript.answer();
    }
    QCoro::Task<IntelligenceResult> process(IntelligenceRequest request, CancellationToken token) override
    {
        m_log->record(QStringLiteral("intelligence.process()"));
        processRequests.append(std::move(request));
        Q_UNUSED(token);
        return processScript.answer();
    }
    QCoro::Task<DictionaryLearningDecision> classifyCorrection(DictionaryLearningRequest request,
                                                              CancellationToken token) override
    {
        m_log->record(QStringLiteral("intelligence.classifyCorrection(%1→%2)")
                          .arg(request.originalSpan(), request.correctedSpan()));
        learningTokens.append(token);
        learningRequests.append(std::move(request));
        return classifyScript.answer();
    }
    QCoro::Task<LocalModelStatus> modelStatus() override
    {
        m_log->record(QStringLiteral("intelligence.modelStatus()"));
        return statusScript.answer();
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingDeviceCapabilities final : public DeviceCapabilityAssessing {
public:
    explicit LoggingDeviceCapabilities(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    Script<DeviceCapabilitySnapshot> snapshotScript;

    QCoro::Task<DeviceCapabilitySnapshot> snapshot() override
    {
        m_log->record(QStringLiteral("deviceCapabilities.snapshot()"));
        return snapshotScript.answer();
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingCaptureTrace final : public CaptureTraceObserving {
public:
    explicit LoggingCaptureTrace(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    void captureTraceDidBegin(const CaptureTrace&) override { m_log->record(QStringLiteral("captureTrace.begin()")); }
    void captureTrace(const QUuid&, CaptureMilestone, double) override
    {
        m_log->record(QStringLiteral("captureTrace.mark()"));
    }
    void captureTraceDidFinish(const CaptureTrace&) override { m_log->record(QStringLiteral("captureTrace.finish()")); }
    // The reports of classified corrections, in order.
    struct Classification {
        double duration = 0;
        qint64 candidateCount = 0;
        qint64 savedCount = 0;
    };
    QList<Classification> classifications;

    void dictionaryLearningDidClassify(double duration, qint64 candidateCount, qint64 savedCount) override
    {
        m_log->record(QStringLiteral("captureTrace.classify(%1,%2)").arg(candidateCount).arg(savedCount));
        classifications.append({duration, candidateCount, savedCount});
    }

private:
    std::shared_ptr<CallLog> m_log;
};

}  // namespace sovri
