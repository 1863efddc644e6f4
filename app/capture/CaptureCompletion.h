#pragma once

#include "core/async/CancellationToken.h"
#include "core/model/capture/CaptureSession.h"
#include "core/model/delivery/TextDeliveryReceipt.h"
#include "core/model/dictionary/DictionaryEntry.h"
#include "core/model/history/HistoryContextReceipt.h"
#include "core/model/history/HistoryEntry.h"
#include "core/model/intelligence/IntelligenceRequest.h"
#include "core/model/intelligence/IntelligenceResult.h"
#include "core/model/capture/CaptureMode.h"
#include "core/model/speech/SpeechTranscription.h"
#include "core/model/trace/CaptureTrace.h"
#include "core/model/trace/CaptureTraceRecorder.h"

#include "app/session/SessionEnums.h"
#include "app/session/SessionTask.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace sovri {

class AppSession;

// What the completion needs of the controller that drives the capture: its trace, the end of the
// capture and the neighbouring flows it starts. The capture controller implements it (the names
// are its own); the tests give a small stand-in. User-interface thread only. The completion calls
// it only after it has seen that the session still exists, so a host owned by the session needs no
// guard of its own.
class CaptureCompletionHost {
public:
    virtual ~CaptureCompletionHost() = default;

    virtual const CaptureTraceRecorder& traceRecorder() const = 0;
    // Only on the current, unfinished trace with this id.
    virtual void setProcessingRoute(HistoryProcessingRoute route, const QUuid& generation) = 0;
    // Marks on the current trace when its id is `captureID` (first mark wins) and tells the trace
    // observer; an absent id does nothing.
    virtual void markCaptureMilestone(CaptureMilestone milestone, std::optional<QUuid> captureID,
                                      MonotonicInstant at) = 0;
    // Finishes the current trace (only when it has `captureID`, if given) and reports it.
    virtual void finishCaptureTrace(CaptureTraceOutcome outcome, std::exception_ptr error,
                                    std::optional<QUuid> captureID) = 0;
    // The end of a capture, delivered or not: activeSession, captureGeneration and
    // committedTextDeliverySessionID absent, captureError = message, origin and pending hotkeys
    // cleared, the starting/waiting/hands-free/quick flags false, phase = `phase`, silence monitor
    // reset, live text = message or "", level and elapsed 0, HUD updated. lastResult, the
    // feedback, the recovery notice and isCleaningCapture are left as they are.
    virtual void endCapture(CapturePhase phase, std::optional<QString> message) = 0;
    // Starts the model-status poll (local captures, while the model call runs); the completion
    // cancels the returned handle once the call has ended and the status was refreshed.
    virtual SessionTask startModelStatusPoll() = 0;
    // Post-dictation learning of a delivered text (cancels a running observation first).
    virtual void observeDeliveredText(const QString& text, const TextDeliveryReceipt& receipt) = 0;
    // Input turned secure while the capture with this id was processed: its text must not be
    // delivered, and its end says why.
    virtual bool isDeliveryWithheld(const QUuid& generation) const = 0;
};

// The second half of a capture: from the final transcription to the text in the target
// application, the history entry and the end of the capture. The pure steps are exposed for the
// tests and for history reprocessing.
namespace CaptureCompletion {

// The transcription's text without white space and line breaks at either end.
QString trimmedTranscript(const QString& rawText);
// The learned entries and the terms (manual entries whose replacement equals the phrase), in
// their stored order; snippets are left out.
QList<DictionaryEntry> dictionaryForModels(const QList<DictionaryEntry>& entries);
// The one request of a capture, whatever route it takes.
IntelligenceRequest makeRequest(const CaptureSession& session, const QString& trimmedTranscript,
                                const QList<DictionaryEntry>& dictionaryEntries);
// The raw route: the trimmed transcript, model "raw-apple-speech"; throws
// SovriError::emptyTranscription when nothing is left.
IntelligenceResult rawIntelligenceResult(const IntelligenceRequest& request);
// The snippet route: the entry's replacement verbatim, model "local-snippet".
IntelligenceResult snippetResult(const DictionaryEntry& entry);
// localSnippet for the model "local-snippet", else the result's source.
HistoryProcessingRoute processingRouteOf(const IntelligenceResult& result);
HistoryContextReceipt historyContextReceipt(const CaptureSession& session, const IntelligenceResult& result,
                                            const QList<DictionaryEntry>& dictionaryEntries);
// The entry as built before delivery: status completed, no phase timings yet.
HistoryEntry makeHistoryEntry(const CaptureSession& session, const SpeechTranscription& transcription,
                              const IntelligenceResult& result, const QList<DictionaryEntry>& dictionaryEntries);

// The whole completion, called by the finishing task with the capture it took at its start, the
// capture's generation (the trace id) and the token of the task it runs in (the capture's own
// token: the model call gets it, so a cancelled capture stops its generation).
//
// Returns normally once the capture ended with a delivery or a handled delivery failure (the
// capture is over: endCapture ran). Throws CancellationError when the capture stopped being the
// active one or `token` was cancelled; throws the route's error (empty transcription, a failed
// translation) and storage errors, leaving the failure of the capture to the caller. The host
// must outlive the session or be owned by it.
QCoro::Task<> completeCapture(QPointer<AppSession> session, CaptureCompletionHost* host,
                              CaptureSession captureSession, QUuid generation,
                              SpeechTranscription transcription, CancellationToken token);

}  // namespace CaptureCompletion

}  // namespace sovri
