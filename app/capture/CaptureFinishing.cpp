// The finishing task: the final transcription, the hand-over to the completion, and the fate of the
// recording when the completion fails.
#include "app/capture/CaptureController.h"

#include "app/session/AppSession.h"
#include "core/model/SovriError.h"

#include <QCoreApplication>

#include <algorithm>

namespace sovri {

// The catch blocks only store the exception, since C++ allows no co_await inside a handler and the
// recovery steps below need to wait. The session can be destroyed during any wait, so `self` is
// tested again after each one before it is used.
QCoro::Task<> CaptureController::stopAndTranscribe(QPointer<AppSession> self, SessionTask task)
{
    if (!self)
        co_return;
    // Kept for the whole run: the identity of the capture this task serves.
    const std::optional<CaptureSession> capture = self->activeSession();
    // Two identities are kept: the session's id for isActive, the generation for the trace and the
    // completion.
    const std::optional<QUuid> generation = self->capture().m_captureGeneration;
    if (!capture || !generation)
        co_return;
    // Holding shared pointers keeps both services alive through the waits, even if the session
    // goes away meanwhile.
    const std::shared_ptr<SpeechTranscribing> speech = self->dependencies().speech;
    const std::shared_ptr<HistoryRepository> history = self->dependencies().history;

    SpeechTranscription transcription;
    std::exception_ptr stopFailure;
    try {
        transcription = co_await speech->stop();
    } catch (...) {
        stopFailure = std::current_exception();
    }
    if (!self)
        co_return;
    // A stop that fails after the capture was replaced is dropped, so it cannot end the newer
    // capture as failed.
    if (stopFailure) {
        if (self->capture().isActive(capture->id()))
            self->capture().failCapture(stopFailure);
        co_return;
    }
    if (!self->capture().isActive(capture->id())) {
        // Cancelled or replaced while the speech service stopped: only its recording goes.
        if (AppSessionAudioFileStore* store = self->audioFileStore()) {
            // A failed deletion goes to currentError rather than failCapture, because the phase no
            // longer belongs to this capture.
            try {
                co_await store->deleteRecording(transcription.audioRelativePath);
            } catch (...) {
                if (self)
                    self->setCurrentError(errorMessage(std::current_exception(), QCoreApplication::translate(
                                                                                     "Localizable", "本地数据处理失败")));
            }
        }
        co_return;
    }

    self->capture().markCaptureMilestone(CaptureMilestone::transcriptionFinished, generation,
                                         self->clock().monotonicNow());
    // Transcript and phase are set before updateHUD, so the refresh runs with both in place.
    self->setPartialTranscript(transcription.rawText);
    self->setPartialTranscriptIsStable(true);
    self->setPhase(CapturePhase::enhancing);
    self->updateHUD();

    std::exception_ptr failure;
    try {
        co_await CaptureCompletion::completeCapture(self, &self->capture(), *capture, *generation, transcription,
                                                    task.token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;

    // The recording stays only when a stored entry refers to it.
    if (const std::optional<QString> recording = transcription.audioRelativePath) {
        std::optional<QList<HistoryEntry>> entries;
        std::exception_ptr readFailure;
        try {
            entries = co_await history->entries();
        } catch (...) {
            readFailure = std::current_exception();
        }
        if (!self)
            co_return;
        // If the history cannot be read, nothing proves the file is unreferenced, so it is kept
        // and this error replaces the completion's. Otherwise the entry's id decides: a delivery
        // that failed after its entry was stored keeps the recording, while a failure before that
        // deletes it.
        if (readFailure) {
            failure = std::make_exception_ptr(SovriError::localData(
                QCoreApplication::translate("Localizable", "无法确认录音索引状态，已保留文件等待下次对账：")
                + errorDescription(readFailure)));
        } else if (std::none_of(entries->cbegin(), entries->cend(),
                                [&](const HistoryEntry& entry) { return entry.id == capture->id(); })) {
            if (AppSessionAudioFileStore* store = self->audioFileStore()) {
                try {
                    co_await store->deleteRecording(recording);
                } catch (...) {
                    // The deletion's error replaces the completion's, so it is the one passed to
                    // failCapture.
                    failure = std::current_exception();
                }
                if (!self)
                    co_return;
            }
        }
    }
    // The recording is settled even for a capture cancelled meanwhile, but only one still active
    // is shown as failed.
    if (self->capture().isActive(capture->id()))
        self->capture().failCapture(failure);
}

}  // namespace sovri
