#pragma once

#include "core/model/ai/RemoteProviderConfiguration.h"
#include "core/model/capture/CaptureMode.h"
#include "core/model/dictionary/AppToneProfile.h"
#include "core/model/dictionary/DictionaryEntry.h"
#include "core/model/dictionary/DictionarySuggestion.h"
#include "core/model/history/HistoryEntry.h"
#include "core/model/hotkeys/HotkeyTrigger.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

namespace sovri {

// The notice shown after the text of a capture could not be written into its application and was
// copied to the clipboard instead.
struct RecoveryPresentation {
    QUuid id;  // the capture's; two notices are the same when their ids are
    QString applicationName;
    QString text;
    QString message;
    bool copied = true;  // the text is on the clipboard; false offers "再次复制" in the message

    friend bool operator==(const RecoveryPresentation&, const RecoveryPresentation&) = default;
};

// The toast shown after the dictionary learned from a correction; an undo removes `entryIDs`.
struct DictionaryLearningToast {
    QUuid id;  // new for every toast
    QList<QUuid> entryIDs;  // in saving order
    QString phrase;         // of the first entry saved
    QString replacement;
    QString applicationName;
    qint64 count = 0;  // entryIDs.size()

    friend bool operator==(const DictionaryLearningToast&, const DictionaryLearningToast&) = default;
};

// What the onboarding's practice correction taught: the correction is in the dictionary now,
// there was nothing to learn, or it failed with a text for the user.
struct PracticeLearningOutcome {
    enum class Kind { learned, nothingLearned, failed };

    Kind kind = Kind::nothingLearned;
    QString message;  // only for failed

    static PracticeLearningOutcome learned() { return {Kind::learned, {}}; }
    static PracticeLearningOutcome nothingLearned() { return {Kind::nothingLearned, {}}; }
    static PracticeLearningOutcome failed(QString message) { return {Kind::failed, std::move(message)}; }

    friend bool operator==(const PracticeLearningOutcome&, const PracticeLearningOutcome&) = default;
};

// Progress of the history scan for dictionary suggestions; both 0 when it starts.
struct DictionarySuggestionScanProgress {
    qint64 processed = 0;
    qint64 total = 0;

    friend bool operator==(const DictionarySuggestionScanProgress&, const DictionarySuggestionScanProgress&) = default;
};

// One element of the session's hotkey trigger stream, stamped with the dispatch epoch it was
// queued in; the consumer drops triggers of an older epoch.
struct QueuedHotkeyTrigger {
    HotkeyTrigger trigger;
    quint64 dispatchEpoch = 0;
};

// Which hotkey started the capture in progress.
struct HotkeyCaptureOrigin {
    std::optional<QString> definitionID;
    CaptureMode mode = CaptureMode::dictation;
};

// A hotkey that arrived while a cancelled capture was being cleaned up, replayed afterwards.
struct PendingCaptureHotkey {
    HotkeyTrigger trigger;
    CaptureMode mode = CaptureMode::dictation;
};

// The text the session shows for a failure: a SovriError's own text alone; anything else as
// `prefix`, "：" and the error's own description.
QString errorMessage(const std::exception_ptr& error, const QString& prefix);

// The error's own description, without any prefix (for texts that put their own in front).
QString errorDescription(const std::exception_ptr& error);

// The provider settings with base address, model and key trimmed; nothing is validated.
RemoteProviderConfiguration trimmedRemoteProviderConfiguration(RemoteProviderConfiguration configuration);

// The short badge of a language or locale identifier: "中", "EN", "日", "한", else the first two
// characters of its language code, upper-cased.
QString languageBadge(const QString& identifier);

// The session's display orders; all stable.
// Newest first by createdAt.
void sortNewestFirst(QList<DictionaryEntry>& entries);
void sortNewestFirst(QList<HistoryEntry>& entries);
// More occurrences first, then the later lastSeen, then the ascending key.
bool dictionarySuggestionPrecedes(const DictionarySuggestion& a, const DictionarySuggestion& b);
void sortDictionarySuggestions(QList<DictionarySuggestion>& suggestions);
// By application name, case-insensitive in the current locale.
void sortAppToneProfiles(QList<AppToneProfile>& profiles);

}  // namespace sovri
