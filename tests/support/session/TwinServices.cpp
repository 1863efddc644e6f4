/*
 * Implements fakes of the app's services that answer under a test's control. A call writes its
 * text to the shared call log before anything else; many then pass on the outcome of a script,
 * which may wait at a gate or throw, while simpler ones read plain fields the test sets. Calls
 * that open an event stream keep the producer in a field, so the test can feed the stream later.
 * Some arguments missing from the log text are kept in fields for inspection.
 */
#include "tests/support/session/TwinServices.h"

namespace sovri {

// Gives an absent value a visible form in the log: a start in "en" without a device reads
// "speech.start(en,nil)".
QString twin::optionalText(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("nil");
}

LoggingSpeech::LoggingSpeech(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingSpeech::~LoggingSpeech() = default;

QCoro::Task<QList<AudioInputDevice>> LoggingSpeech::availableInputDevices()
{
    m_log->record(QStringLiteral("speech.availableInputDevices()"));
    // Passes the script's task on instead of awaiting it here. QCoro tasks start running when
    // called, so the queued answer is still taken at this call and not when the caller awaits.
    return devicesScript.answer();
}

QCoro::Task<EventStream<SpeechEvent>> LoggingSpeech::start(QString localeIdentifier,
                                                           std::optional<QString> microphoneDeviceUID,
                                                           bool muteOtherAudio, bool saveAudio,
                                                           bool detectSpeechEndpoint, MilestoneCallback milestones)
{
    // Both texts go into one arg() call, which fills the places in a single pass; chained calls
    // would also replace a "%2" found inside the first text.
    m_log->record(QStringLiteral("speech.start(%1,%2)").arg(localeIdentifier, twin::optionalText(microphoneDeviceUID)));
    // The three flags are absent from the log text, so a test checks them here.
    lastStart = StartRequest{muteOtherAudio, saveAudio, detectSpeechEndpoint};
    // Stored before the wait, so a test can report milestones while the start is still parked at
    // its gate.
    this->milestones = std::move(milestones);
    // If this throws, no stream is made and events keeps what it held before.
    co_await startScript.answer();
    auto [stream, producer] = EventStream<SpeechEvent>::make(EventStreamBuffering::unbounded());
    // Replaces the producer of an earlier start, so the test feeds the newest stream.
    events.emplace(std::move(producer));
    // A structured binding is not moved implicitly on return, so the move must be spelled out.
    co_return std::move(stream);
}

QCoro::Task<SpeechTranscription> LoggingSpeech::stop()
{
    m_log->record(QStringLiteral("speech.stop()"));
    return stopScript.answer();
}

QCoro::Task<> LoggingSpeech::cancel()
{
    m_log->record(QStringLiteral("speech.cancel()"));
    // A scripted error ends here: cancelling may be delayed by a gate but completes normally for
    // the caller.
    try {
        co_await cancelScript.answer();
    } catch (...) {
    }
}

QCoro::Task<LanguageResourceStatus> LoggingSpeech::resourceStatus(QString localeIdentifier)
{
    m_log->record(QStringLiteral("speech.resourceStatus(%1)").arg(localeIdentifier));
    return statusScript.answer();
}

QCoro::Task<LanguageResourceStatus> LoggingSpeech::prepareResources(QString localeIdentifier)
{
    m_log->record(QStringLiteral("speech.prepareResources(%1)").arg(localeIdentifier));
    return prepareScript.answer();
}

QCoro::Task<> LoggingSpeech::prewarmAudioInput(std::optional<QString> microphoneDeviceUID)
{
    m_log->record(QStringLiteral("speech.prewarmAudioInput(%1)").arg(twin::optionalText(microphoneDeviceUID)));
    // Awaited here, so a scripted error reaches whoever awaits the prewarming.
    co_await prewarmScript.answer();
}

LoggingMicrophoneTest::LoggingMicrophoneTest(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingMicrophoneTest::~LoggingMicrophoneTest() = default;

QCoro::Task<QList<AudioInputDevice>> LoggingMicrophoneTest::availableInputDevices()
{
    m_log->record(QStringLiteral("microphoneTest.availableInputDevices()"));
    return devicesScript.answer();
}

QCoro::Task<MicrophoneLevelTestSession> LoggingMicrophoneTest::start(std::optional<QString> microphoneDeviceUID)
{
    m_log->record(QStringLiteral("microphoneTest.start(%1)").arg(twin::optionalText(microphoneDeviceUID)));
    // No script is involved: a start succeeds at once, and the test sends levels through the kept
    // producer.
    auto [stream, producer] = EventStream<float>::make(EventStreamBuffering::unbounded());
    levels.emplace(std::move(producer));
    // Each start gets a new random id. The log shows it only when the session is stopped, so
    // compare against the returned session and not a fixed text.
    MicrophoneLevelTestSession session{QUuid::createUuid(), std::move(stream)};
    co_return std::move(session);
}

QCoro::Task<> LoggingMicrophoneTest::stop(QUuid sessionID)
{
    // Stopping is only logged; levels keeps its producer, and the id is not compared with the
    // running session.
    m_log->record(QStringLiteral("microphoneTest.stop(%1)").arg(sessionID.toString(QUuid::WithoutBraces)));
    co_return;
}

LoggingContext::LoggingContext(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingContext::~LoggingContext() = default;

QCoro::Task<CapturedContext> LoggingContext::captureCurrentContext()
{
    m_log->record(QStringLiteral("context.captureCurrentContext()"));
    return contextScript.answer();
}

LoggingTextDelivery::LoggingTextDelivery(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingTextDelivery::~LoggingTextDelivery() = default;

QCoro::Task<TextDeliveryReceipt> LoggingTextDelivery::deliver(QString text, CapturedContext to,
                                                              bool replacingSelection,
                                                              TextDeliveryTargetPolicy targetPolicy,
                                                              std::function<void()> onCommit)
{
    // The text alone is logged; the context, the selection flag and the policy are dropped.
    m_log->record(QStringLiteral("textDelivery.deliver(%1)").arg(text));
    Q_UNUSED(to);
    Q_UNUSED(replacingSelection);
    Q_UNUSED(targetPolicy);
    TextDeliveryReceipt receipt = co_await deliverScript.answer();
    // Runs after the gate opened and before the receipt is returned. A scripted error skips it, so
    // a failed delivery is not reported as committed. The callback may be empty, and calling an
    // empty std::function would throw.
    if (onCommit)
        onCommit();
    co_return receipt;
}

LoggingRecoveryText::LoggingRecoveryText(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingRecoveryText::~LoggingRecoveryText() = default;

QCoro::Task<> LoggingRecoveryText::copyForRecovery(QString text)
{
    m_log->record(QStringLiteral("recoveryText.copyForRecovery(%1)").arg(text));
    co_await copyScript.answer();
}

LoggingDeliveredTextObserver::LoggingDeliveredTextObserver(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingDeliveredTextObserver::~LoggingDeliveredTextObserver() = default;

QCoro::Task<EventStream<DeliveredTextEdit>> LoggingDeliveredTextObserver::observe(QString text,
                                                                                  TextDeliveryReceipt receipt,
                                                                                  std::chrono::milliseconds timeout)
{
    m_log->record(QStringLiteral("deliveredTextObserver.observe(%1)").arg(text));
    Q_UNUSED(receipt);
    // Kept for the test to check; no timer is started here, so the stream does not end by itself
    // when this time has passed.
    observedTimeout = timeout;
    auto [stream, producer] = EventStream<DeliveredTextEdit>::make(EventStreamBuffering::unbounded());
    edits.emplace(std::move(producer));
    co_return std::move(stream);
}

QCoro::Task<> LoggingDeliveredTextObserver::stopObserving()
{
    // Leaves edits in place, so the stream is not closed by this call.
    m_log->record(QStringLiteral("deliveredTextObserver.stopObserving()"));
    co_return;
}

LoggingApplicationCatalog::LoggingApplicationCatalog(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingApplicationCatalog::~LoggingApplicationCatalog() = default;

QCoro::Task<QList<ApplicationDescriptor>> LoggingApplicationCatalog::applications()
{
    m_log->record(QStringLiteral("applicationCatalog.applications()"));
    return applicationsScript.answer();
}

LoggingHotkeys::LoggingHotkeys(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingHotkeys::~LoggingHotkeys() = default;

void LoggingHotkeys::start(Handler handler)
{
    m_log->record(QStringLiteral("hotkeys.start()"));
    // Thrown before the handler is stored, so a failed start leaves the previous handler, if there
    // was one, in place. The attempt is in the log all the same.
    if (startError)
        std::rethrow_exception(startError);
    this->handler = std::move(handler);
}

void LoggingHotkeys::update(QList<HotkeyDefinition> definitions)
{
    m_log->record(QStringLiteral("hotkeys.update(%1)").arg(definitions.size()));
    // The log carries only the number of definitions; their content is found here.
    this->definitions = std::move(definitions);
}

void LoggingHotkeys::stop()
{
    m_log->record(QStringLiteral("hotkeys.stop()"));
    // Clears the handler so that it can no longer be called, but keeps the last definitions.
    handler = nullptr;
}

void LoggingHotkeys::resetTransientState()
{
    m_log->record(QStringLiteral("hotkeys.resetTransientState()"));
}

LoggingPermissions::LoggingPermissions(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingPermissions::~LoggingPermissions() = default;

QCoro::Task<bool> LoggingPermissions::microphoneAuthorized()
{
    m_log->record(QStringLiteral("permissions.microphoneAuthorized()"));
    // Answers from the same field as requestMicrophone(), without passing its gate.
    const bool granted = microphone;
    co_return granted;
}

QCoro::Task<bool> LoggingPermissions::requestMicrophone()
{
    m_log->record(QStringLiteral("permissions.requestMicrophone()"));
    // The local copy keeps the gate alive during the wait, even if the test replaces or clears the
    // field meanwhile.
    if (const std::shared_ptr<Gate> gate = microphoneRequestGate) {
        gate->arrive();
        co_await gate->wait();
    }
    // Read after the wait, so a test can decide on the permission while the request is still open.
    const bool granted = microphone;
    co_return granted;
}

bool LoggingPermissions::accessibilityAuthorized(bool prompt)
{
    m_log->record(QStringLiteral("permissions.accessibilityAuthorized(%1)").arg(prompt ? u"true" : u"false"));
    // Copied before the switch below: with access off and the switch armed, a prompting call
    // answers false and the next call true.
    const bool granted = accessibility;
    // As the desktop's switch: turned on when asked, the answer given before it took.
    if (prompt && accessibilitySwitchesOnWhenAsked)
        accessibility = true;
    return granted;
}

QCoro::Task<bool> LoggingPermissions::requestAccessibility()
{
    // Appears in the log as "permissions.accessibilityAuthorized(true)", not under its own name.
    const bool before = accessibilityAuthorized(true);
    // Read again because the prompt may just have turned access on; then before is false, after is
    // true and the request succeeds.
    const bool after = accessibility;
    co_return before || after;
}

LoggingLoginItem::LoggingLoginItem(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingLoginItem::~LoggingLoginItem() = default;

bool LoggingLoginItem::isEnabled()
{
    m_log->record(QStringLiteral("loginItem.isEnabled()"));
    return enabled;
}

void LoggingLoginItem::setEnabled(bool value)
{
    m_log->record(QStringLiteral("loginItem.setEnabled(%1)").arg(value ? u"true" : u"false"));
    // Each call uses up one entry, and a null entry means success. With a null and then an error
    // queued, the first call succeeds, the second throws and the third succeeds again.
    if (!setEnabledErrors.isEmpty()) {
        if (const std::exception_ptr error = setEnabledErrors.takeFirst())
            std::rethrow_exception(error);
    }
    // Reached only without an error, so a failed call leaves the old setting.
    enabled = value;
}

LoginItemIdentityMigrationStatus LoggingLoginItem::reconcileAfterIdentityMigration(bool value)
{
    m_log->record(QStringLiteral("loginItem.reconcileAfterIdentityMigration(%1)").arg(value ? u"true" : u"false"));
    // Unlike the queued errors of setEnabled(), this one stays and fails every call until the test
    // clears it. The enabled field is not touched here.
    if (reconciliationError)
        std::rethrow_exception(reconciliationError);
    return reconciliation;
}

LoggingIdentityMonitor::LoggingIdentityMonitor(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingIdentityMonitor::~LoggingIdentityMonitor() = default;

bool LoggingIdentityMonitor::legacyApplicationIsRunning()
{
    m_log->record(QStringLiteral("identityMonitor.legacyApplicationIsRunning()"));
    return legacyRunning;
}

LoggingIntelligence::LoggingIntelligence(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingIntelligence::~LoggingIntelligence() = default;

QCoro::Task<> LoggingIntelligence::prepare(QString modelIdentifier, CancellationToken token)
{
    m_log->record(QStringLiteral("intelligence.prepare(%1)").arg(modelIdentifier));
    co_await prepareScript.answer();
    // Checked only after the script has answered: cancelling does not free a call parked at a
    // gate, but once the gate opens the call ends as cancelled. A scripted error comes first.
    token.throwIfCancelled();
}

QCoro::Task<> LoggingIntelligence::discardLocalModelDownload()
{
    m_log->record(QStringLiteral("intelligence.discardLocalModelDownload()"));
    co_await discardScript.answer();
}

QCoro::Task<RemoteConnectionTestOutcome> LoggingIntelligence::testRemoteConnection(
    RemoteProviderConfiguration configuration, CancellationToken token)
{
    m_log->record(QStringLiteral("intelligence.testRemoteConnection(%1,%2)")
                      .arg(configuration.baseURL, configuration.modelIdentifier));
    RemoteConnectionTestOutcome outcome = co_await connectionTestScript.answer();
    // A cancelled test discards the outcome, though its scripted answer is already used up.
    token.throwIfCancelled();
    co_return outcome;
}

QCoro::Task<> LoggingIntelligence::pauseLocalModelPreparation()
{
    m_log->record(QStringLiteral("intelligence.pauseLocalModelPreparation()"));
    co_await pauseScript.answer();
}

QCoro::Task<IntelligenceResult> LoggingIntelligence::process(IntelligenceRequest request, CancellationToken token)
{
    m_log->record(QStringLiteral("intelligence.process()"));
    // Kept before the answer is due, so a test can examine the request while processing is still
    // waiting.
    processRequests.append(std::move(request));
    Q_UNUSED(token);
    // The token is not consulted, so a cancelled request still receives its scripted answer.
    return processScript.answer();
}

QCoro::Task<DictionaryLearningDecision> LoggingIntelligence::classifyCorrection(DictionaryLearningRequest request,
                                                                                CancellationToken token)
{
    m_log->record(QStringLiteral("intelligence.classifyCorrection(%1→%2)")
                      .arg(request.originalSpan(), request.correctedSpan()));
    // Grows in step with learningRequests, so the same index finds the token and the request of
    // one call. Cancellation does not stop the answer; a test can look for it on the kept token.
    learningTokens.append(token);
    // Must follow the log line, which still reads the request before it is moved away.
    learningRequests.append(std::move(request));
    return classifyScript.answer();
}

QCoro::Task<LocalModelStatus> LoggingIntelligence::modelStatus()
{
    m_log->record(QStringLiteral("intelligence.modelStatus()"));
    return statusScript.answer();
}

LoggingDeviceCapabilities::LoggingDeviceCapabilities(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingDeviceCapabilities::~LoggingDeviceCapabilities() = default;

QCoro::Task<DeviceCapabilitySnapshot> LoggingDeviceCapabilities::snapshot()
{
    m_log->record(QStringLiteral("deviceCapabilities.snapshot()"));
    return snapshotScript.answer();
}

LoggingCaptureTrace::LoggingCaptureTrace(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingCaptureTrace::~LoggingCaptureTrace() = default;

void LoggingCaptureTrace::captureTraceDidBegin(const CaptureTrace&)
{
    m_log->record(QStringLiteral("captureTrace.begin()"));
}

void LoggingCaptureTrace::captureTrace(const QUuid&, CaptureMilestone, double)
{
    // Every milestone leaves the same text, so the log tells how many there were and when they
    // came relative to other calls, but not which ones.
    m_log->record(QStringLiteral("captureTrace.mark()"));
}

void LoggingCaptureTrace::captureTraceDidFinish(const CaptureTrace&)
{
    m_log->record(QStringLiteral("captureTrace.finish()"));
}

void LoggingCaptureTrace::dictionaryLearningDidClassify(double duration, qint64 candidateCount, qint64 savedCount)
{
    // The duration is missing from this text and is found only in classifications, so the log line
    // depends on the two counts alone: 3 candidates with 1 saved read
    // "captureTrace.classify(3,1)".
    m_log->record(QStringLiteral("captureTrace.classify(%1,%2)").arg(candidateCount).arg(savedCount));
    classifications.append({duration, candidateCount, savedCount});
}

}  // namespace sovri
