/*
 * Turns a stream of key inputs into one finished shortcut or one refusal. A gesture lives in
 * `sequence` from the first key going down until every key is up again, gathering the modifiers
 * seen and the single ordinary key. After each step refreshLiveShortcut() derives the live fields
 * from it, and finishSequence() judges the whole and stores the outcome. Message and announcement
 * outlast the gesture, until the next one begins or recording is started or stopped.
 */
#include "app/shortcuts/ShortcutRecorderState.h"

#include "app/localization/SourceText.h"
#include "app/shortcuts/ShortcutRecorderRules.h"

#include <QCoreApplication>

namespace sovri {

namespace {

QString tooManyKeysMessage() { return key(QT_TRANSLATE_NOOP("Localizable", "快捷键最多使用三个按键。")); }

}  // namespace

// Builds the draft without judging it, so a live draft may still be refused at the end. No key and
// no modifiers give no draft; a key with code 0 is a key.
std::optional<ShortcutBindingDraft> ShortcutBindingDraft::fromSequence(std::optional<qint64> keyCode,
                                                                       const std::optional<QString>& keyName,
                                                                       quint64 modifiers)
{
    if (!keyCode && modifiers == 0)
        return std::nullopt;
    ShortcutBindingDraft draft;
    draft.keyCode = keyCode;
    std::optional<QString> name = keyName;
    // A key without a name is still shown: code 10 with Ctrl becomes "Ctrl+Key 10".
    if (keyCode && !name)
        name = QStringLiteral("Key ") + QString::number(*keyCode);
    draft.modifiers = modifiers;
    draft.usesFunctionKey = (modifiers & 0x800000) != 0;
    draft.displayName = shortcutRules::shortcutDisplayName(modifiers, name);
    return draft;
}

ShortcutRecorderState ShortcutRecorderState::recording(std::optional<ShortcutBindingDraft> current)
{
    ShortcutRecorderState state;
    state.validatedShortcut = std::move(current);
    state.announcement = key(QT_TRANSLATE_NOOP("Localizable", "快捷键检测已开始"));
    return state;
}

// Leaves the validated shortcut alone, so starting or stopping never loses the last accepted one.
void ShortcutRecorderState::resetGesture()
{
    isPressed = false;
    liveShortcut.reset();
    validationMessage.clear();
    sequence.reset();
}

void ShortcutRecorderState::handle(const ShortcutRecorderInput& input)
{
    using Kind = ShortcutRecorderInput::Kind;
    switch (input.kind) {
    case Kind::start:
        isRecording = true;
        resetGesture();
        announcement = key(QT_TRANSLATE_NOOP("Localizable", "快捷键检测已开始"));
        return;
    case Kind::stop:
        isRecording = false;
        resetGesture();
        announcement = key(QT_TRANSLATE_NOOP("Localizable", "快捷键检测已停止"));
        return;
    default:
        break;
    }
    if (!isRecording)
        return;
    // Masked once here, which the handlers and isReservedSystemShortcut() rely on: their equality
    // tests would fail on any other bit.
    const quint64 m = input.modifiers & shortcutRules::modifierMask;
    switch (input.kind) {
    case Kind::flagsChanged: handleFlagsChanged(input.keyCode, m); break;
    case Kind::keyDown: handleKeyDown(input.keyCode, m, input.keyName); break;
    case Kind::keyUp: handleKeyUp(input.keyCode, m); break;
    default: break;
    }
}

void ShortcutRecorderState::refuseLockKey(qint64 keyCode)
{
    // Overwrites a gesture in progress, so its other keys are forgotten, and ends at once without
    // waiting for the release.
    sequence = ShortcutPhysicalKeySequence{};
    sequence->validationMessage = keyCode == shortcutRules::numLockKeyCode
        ? key(QT_TRANSLATE_NOOP("Localizable", "Num Lock 具有锁定状态，请选择其他按键。"))
        : key(QT_TRANSLATE_NOOP("Localizable", "Caps Lock 具有锁定状态，请选择其他按键。"));
    finishSequence();
}

void ShortcutRecorderState::handleFlagsChanged(qint64 keyCode, quint64 m)
{
    if (keyCode == shortcutRules::capsLockKeyCode || keyCode == shortcutRules::numLockKeyCode) {
        refuseLockKey(keyCode);
        return;
    }
    // A last release without a gesture, as after a refused lock key, must not open one:
    // beginSequence() would wipe the message just shown.
    if (!sequence && m == 0)
        return;
    beginSequence();
    // The peak only grows, so the order of release does not matter: Ctrl down, Shift down, Ctrl
    // up, Shift up still records Ctrl+Shift.
    sequence->peakModifiers |= m;
    sequence->currentModifiers = m;
    // Modifiers alone may number three, one more than is allowed together with an ordinary key. An
    // earlier message is kept.
    if (!sequence->validationMessage && shortcutRules::modifierCount(sequence->peakModifiers) >= 4)
        sequence->validationMessage = tooManyKeysMessage();
    refreshLiveShortcut();
    if (m == 0 && sequence->pressedKeyCodes.isEmpty())
        finishSequence();
}

void ShortcutRecorderState::handleKeyDown(qint64 keyCode, quint64 m, const std::optional<QString>& keyName)
{
    if (keyCode == shortcutRules::numLockKeyCode) {
        refuseLockKey(keyCode);
        return;
    }
    beginSequence();
    ShortcutPhysicalKeySequence& s = *sequence;
    s.peakModifiers |= m;
    s.currentModifiers = m;
    // A repeated press of a key still held changes nothing here. The same key pressed again after
    // its release, with Ctrl still down, is judged anew.
    if (!s.pressedKeyCodes.contains(keyCode)) {
        s.pressedKeyCodes.insert(keyCode);
        if (!s.keyCode || *s.keyCode == keyCode) {
            s.keyCode = keyCode;
            s.keyName = keyName;
            if (!keyName || keyName->isEmpty())
                s.validationMessage = key(QT_TRANSLATE_NOOP("Localizable", "这个按键暂时无法识别，请换一个键。"));
            else
                s.validationMessage = shortcutRules::validateShortcutCombination(*keyName, keyCode, s.peakModifiers);
        } else {
            // The first key stays the gesture's key: after Ctrl+K, pressing J leaves Ctrl+K on
            // display with this refusal.
            s.validationMessage = key(QT_TRANSLATE_NOOP("Localizable", "一组快捷键只能包含一个普通按键。"));
        }
    }
    refreshLiveShortcut();
}

void ShortcutRecorderState::handleKeyUp(qint64 keyCode, quint64 m)
{
    // Releases of keys that went down before the gesture, or whose gesture was dropped, end here.
    if (!sequence)
        return;
    sequence->peakModifiers |= m;
    sequence->currentModifiers = m;
    sequence->pressedKeyCodes.remove(keyCode);
    refreshLiveShortcut();
    // Releasing K while Ctrl is held does not finish Ctrl+K; the later Ctrl release does, in
    // handleFlagsChanged().
    if (sequence->pressedKeyCodes.isEmpty() && m == 0)
        finishSequence();
}

void ShortcutRecorderState::beginSequence()
{
    if (sequence)
        return;
    sequence = ShortcutPhysicalKeySequence{};
    validationMessage.clear();
    // Emptied so that the controller, which posts only a changed text, sees the next result as new
    // even when it repeats the last one.
    announcement.clear();
}

void ShortcutRecorderState::refreshLiveShortcut()
{
    if (!sequence) {
        isPressed = false;
        liveShortcut.reset();
        return;
    }
    // Named from the peak while isPressed uses the keys held now, so the name does not shrink as
    // keys are let go.
    liveShortcut = ShortcutBindingDraft::fromSequence(sequence->keyCode, sequence->keyName, sequence->peakModifiers);
    isPressed = sequence->currentModifiers != 0 || !sequence->pressedKeyCodes.isEmpty();
    validationMessage = sequence->validationMessage.value_or(QString());
}

void ShortcutRecorderState::finishSequence()
{
    if (!sequence)
        return;
    const ShortcutPhysicalKeySequence s = *sequence;
    const auto draft = ShortcutBindingDraft::fromSequence(s.keyCode, s.keyName, s.peakModifiers);
    std::optional<QString> message = s.validationMessage;
    // A refusal found during the gesture stands: K pressed bare stays refused even if Ctrl joins
    // later. Without one the rules run again on the final peak, since F5 passes when pressed alone
    // but becomes the reserved Ctrl+Alt+F5 if both modifiers are added before its release.
    if (!message) {
        if (s.keyCode && s.keyName)
            message = shortcutRules::validateShortcutCombination(*s.keyName, *s.keyCode, s.peakModifiers);
        else if (shortcutRules::modifierCount(s.peakModifiers) >= 4)
            message = tooManyKeysMessage();
        else if (!s.keyCode && shortcutRules::isReservedSystemShortcut(std::nullopt, s.peakModifiers))
            // Super alone opens the desktop's overview.
            message = key(QT_TRANSLATE_NOOP("Localizable", "这个组合由系统或常用编辑命令使用，请选择其他快捷键。"));
        else if (!s.keyCode && shortcutRules::isDesktopReservedShortcut(std::nullopt, s.peakModifiers))
            message = shortcutRules::desktopReservedMessage();
    }
    // A refusal leaves the previous validated shortcut in place.
    if (message) {
        validationMessage = *message;
        announcement = key(QT_TRANSLATE_NOOP("Localizable", "快捷键无法使用：")) + *message;
    } else if (draft && !draft->displayName.isEmpty()) {
        validatedShortcut = draft;
        validationMessage.clear();
        announcement = key(QT_TRANSLATE_NOOP("Localizable", "已识别快捷键 ")) + draft->displayName;
    }
    sequence.reset();
    isPressed = false;
    liveShortcut.reset();
}

}  // namespace sovri
