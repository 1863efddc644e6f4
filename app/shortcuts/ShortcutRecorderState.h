#pragma once

#include "app/shortcuts/ShortcutBindingDraft.h"
#include "app/shortcuts/ShortcutRecorderInput.h"

#include <QSet>
#include <QString>

#include <optional>

namespace sovri {

// One physical key gesture in progress.
struct ShortcutPhysicalKeySequence {
    quint64 peakModifiers = 0;     // every modifier seen during the gesture
    quint64 currentModifiers = 0;  // those of the latest event
    std::optional<qint64> keyCode;
    std::optional<QString> keyName;
    QSet<qint64> pressedKeyCodes;
    std::optional<QString> validationMessage;

    bool operator==(const ShortcutPhysicalKeySequence&) const = default;
};

// Turns one gesture (modifiers and at most one ordinary key, held together and released) into a
// validated draft or a refusal. A plain value without input or output; texts are Chinese keys of
// the Localizable table, the card localises them.
struct ShortcutRecorderState {
    bool isRecording = true;
    bool isPressed = false;
    std::optional<ShortcutBindingDraft> liveShortcut;
    // The last draft that passed; refusals, start and stop leave it.
    std::optional<ShortcutBindingDraft> validatedShortcut;
    QString validationMessage;
    QString announcement;
    std::optional<ShortcutPhysicalKeySequence> sequence;

    // The state a card starts with: recording, over the host's draft.
    static ShortcutRecorderState recording(std::optional<ShortcutBindingDraft> current);

    void handle(const ShortcutRecorderInput& input);

    bool operator==(const ShortcutRecorderState&) const = default;

private:
    void resetGesture();
    void handleFlagsChanged(qint64 keyCode, quint64 modifiers);
    // A lock key (Caps Lock, Num Lock) ends the gesture at once, refused.
    void refuseLockKey(qint64 keyCode);
    void handleKeyDown(qint64 keyCode, quint64 modifiers, const std::optional<QString>& keyName);
    void handleKeyUp(qint64 keyCode, quint64 modifiers);
    void beginSequence();
    void refreshLiveShortcut();
    void finishSequence();
};

}  // namespace sovri
