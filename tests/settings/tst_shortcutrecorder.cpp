// The recorder's rules and its state machine over whole gestures in the stored key space.
#include "app/shortcuts/ShortcutRecorderRules.h"
#include "app/shortcuts/ShortcutRecorderState.h"

#include "core/model/hotkeys/HotkeyNormalization.h"
#include "core/model/hotkeys/HotkeySignature.h"

#include <QTest>

using namespace sovri;

namespace {

// The flag bits carried by the recorder's inputs. They are ORed together, so one quint64 describes
// everything held at a moment. Being constexpr, they can also serve as case labels in modifierKey.
constexpr quint64 shift = ModifierFlag::shift, ctrl = ModifierFlag::control, alt = ModifierFlag::option,
                  super = ModifierFlag::command;

// The stored code of a modifier key (left side).
qint64 modifierKey(quint64 flag)
{
    switch (flag) {
    case shift: return 56;
    case ctrl: return 59;
    case alt: return 58;
    // Super takes the default branch, and so would any flag without a case of its own. A further
    // modifier needs its own case, or its events would carry Super's key code.
    default: return 55;
    }
}

using Inputs = QList<ShortcutRecorderInput>;

// Builds one flagsChanged event per modifier, each with the mask as it stands after that press.
// From held 0, {ctrl, shift} gives (59, ctrl) and then (56, ctrl | shift). The mask is handed back
// through held, so the caller can put it on the key events that follow.
Inputs pressModifiers(const QList<quint64>& flags, quint64& held)
{
    Inputs inputs;
    for (quint64 flag : flags) {
        held |= flag;
        inputs << ShortcutRecorderInput::flagsChanged(modifierKey(flag), held);
    }
    return inputs;
}

// The mirror of pressModifiers: it walks the list backwards and clears each bit before making the
// event. With ctrl | shift held, {ctrl, shift} gives (56, ctrl) and then (59, 0). Only the listed
// bits are cleared, so anything else in held stays down.
Inputs releaseModifiers(const QList<quint64>& flags, quint64& held)
{
    Inputs inputs;
    for (auto it = flags.crbegin(); it != flags.crend(); ++it) {
        held &= ~*it;
        inputs << ShortcutRecorderInput::flagsChanged(modifierKey(*it), held);
    }
    return inputs;
}

// Modifiers down in order, the key down and up, the modifiers up in reverse.
Inputs combo(const QList<quint64>& flags, qint64 keyCode, const char* characters)
{
    // The same held runs through all three phases. Both key events therefore carry the full mask,
    // and the last release brings it back to 0.
    quint64 held = 0;
    Inputs inputs = pressModifiers(flags, held);
    // The key name comes from the rules' own shortcutKeyName, so the gesture rows exercise naming
    // as well as validation. Callers pass {} for keys without a character; that is a null pointer,
    // which QString::fromUtf8 turns into a null string.
    inputs << ShortcutRecorderInput::keyDown(keyCode, held, shortcutRules::shortcutKeyName(keyCode, QString::fromUtf8(characters)))
           << ShortcutRecorderInput::keyUp(keyCode, held);
    return inputs + releaseModifiers(flags, held);
}

// No key event occurs here, so the recorder has to recognise the gesture from flagsChanged events
// alone, the last of which carries mask 0.
Inputs modifiersAlone(const QList<quint64>& flags)
{
    quint64 held = 0;
    Inputs inputs = pressModifiers(flags, held);
    return inputs + releaseModifiers(flags, held);
}

// Feeds a whole gesture to a fresh recording state and returns only the end state. Tests that look
// at the state between events call handle themselves.
ShortcutRecorderState run(const Inputs& inputs, std::optional<ShortcutBindingDraft> start = std::nullopt)
{
    ShortcutRecorderState state = ShortcutRecorderState::recording(std::move(start));
    for (const ShortcutRecorderInput& input : inputs)
        state.handle(input);
    return state;
}

// The tests compare these texts in full, so a change of wording in the rules has to be repeated
// here.
const QString reserved = QStringLiteral("这个组合由系统或常用编辑命令使用，请选择其他快捷键。");
const QString tooMany = QStringLiteral("快捷键最多使用三个按键。");
const QString bare = QStringLiteral("单独字母、数字、空格和重音符会影响日常输入，请选择修饰键或组合键。");

}  // namespace

// Needed for the Inputs column: once the element type is declared, Qt handles a QList of it as a
// metatype too. The macro has to stand at global scope, hence the qualified name and the place
// after the anonymous namespace.
Q_DECLARE_METATYPE(sovri::ShortcutRecorderInput)

class ShortcutRecorderTest : public QObject {
    Q_OBJECT

private slots:
    // Whole gestures: the name recorded, or the refusal left in the message.
    void gestures_data()
    {
        QTest::addColumn<Inputs>("inputs");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("message");
        // Converts each argument to the exact type of its column, since QTest checks the streamed
        // types against addColumn. An empty recorded text means that no shortcut may result; an
        // empty message means that the gesture is accepted.
        const auto row = [](const char* name, Inputs inputs, const char* recorded, const QString& message) {
            QTest::newRow(name) << inputs << QString::fromUtf8(recorded) << message;
        };
        row("Ctrl+Shift+V", combo({ctrl, shift}, 9, "v"), "", reserved);
        row("Ctrl+C", combo({ctrl}, 8, "c"), "", reserved);
        row("Alt+Tab", combo({alt}, 48, {}), "", reserved);
        row("Alt+F4", combo({alt}, 118, {}), "", reserved);
        row("Ctrl+Alt+F2", combo({ctrl, alt}, 120, {}), "", reserved);
        row("Ctrl+Alt+Delete", combo({ctrl, alt}, 117, {}), "", reserved);
        row("Super+L", combo({super}, 37, "l"), "", reserved);
        row("Super+D", combo({super}, 2, "d"), "", reserved);
        row("Ctrl+Space", combo({ctrl}, 49, " "), "", reserved);
        row("Super+Space", combo({super}, 49, " "), "", reserved);
        // The refusal depends on the modifier as well as the key: Ctrl+left is refused, while
        // Alt+left below is accepted. Space behaves alike, refused with Ctrl or Super but recorded
        // with Shift.
        row("Ctrl+left", combo({ctrl}, 123, {}), "", reserved);
        // Super is refused only on its own. Together with Ctrl it makes a valid modifier gesture,
        // as the Ctrl+Super row shows.
        row("Super alone", modifiersAlone({super}), "", reserved);
        row("Ctrl+Alt+K", combo({ctrl, alt}, 40, "k"), "Ctrl+Alt+K", {});
        row("Alt+left", combo({alt}, 123, {}), "Alt+\u2190", {});
        row("Shift+Space", combo({shift}, 49, " "), "Shift+Space", {});
        // The rule against bare keys does not reach punctuation such as minus, function keys or
        // Return, so these three are recorded without a modifier.
        row("minus alone", combo({}, 27, "-"), "-", {});
        row("F5 alone", combo({}, 96, {}), "F5", {});
        row("Return alone", combo({}, 36, "\r"), "Return", {});
        row("Super+K", combo({super}, 40, "k"), "Super+K", {});
        row("Ctrl+Super", modifiersAlone({ctrl, super}), "Ctrl+Super", {});
        row("Shift+A", combo({shift}, 0, "a"), "Shift+A", {});
        row("A alone", combo({}, 0, "a"), "", bare);
        row("1 alone", combo({}, 18, "1"), "", bare);
        row("Space alone", combo({}, 49, " "), "", bare);
        row("grave alone", combo({}, 50, "`"), "", bare);
        // Same key code as A but a different character, so the rule must also hold for letters
        // outside the Latin alphabet.
        row("Cyrillic letter alone", combo({}, 0, "ф"), "", bare);
        // Modifiers count towards the limit of three: Ctrl, Alt, Shift and K make four. Three
        // modifiers with no key, in the last row of this group, just fit.
        row("Ctrl+Alt+Shift+K", combo({ctrl, alt, shift}, 40, "k"), "", tooMany);
        // On release the mask passes back through three, two and one modifiers. None of these may
        // be recorded, and the refusal must survive until the end.
        row("four modifiers", modifiersAlone({ctrl, alt, shift, super}), "", tooMany);
        row("Ctrl+Alt+Shift alone", modifiersAlone({ctrl, alt, shift}), "Ctrl+Alt+Shift", {});
        {
            // A first, then Shift: validated with the modifiers held when A went down.
            quint64 held = 0;
            Inputs inputs{ShortcutRecorderInput::keyDown(0, 0, QStringLiteral("A"))};
            // This raises held to shift, so the key-up carries Shift although the key-down carried
            // 0. Validating with the mask at key-up would wrongly record Shift+A.
            inputs += pressModifiers({shift}, held);
            inputs << ShortcutRecorderInput::keyUp(0, held);
            inputs += releaseModifiers({shift}, held);
            row("A then Shift", inputs, "", bare);
        }
        {
            // With Shift held, A pressed again validates anew.
            quint64 held = 0;
            Inputs inputs{ShortcutRecorderInput::keyDown(0, 0, QStringLiteral("A"))};
            inputs += pressModifiers({shift}, held);
            // The second key-down carries shift and so yields Shift+A. The row expects an empty
            // message, so no refusal from the first A may remain after the valid result.
            inputs << ShortcutRecorderInput::keyUp(0, held) << ShortcutRecorderInput::keyDown(0, held, QStringLiteral("A"))
                   << ShortcutRecorderInput::keyUp(0, held);
            inputs += releaseModifiers({shift}, held);
            row("A then Shift then A again", inputs, "Shift+A", {});
        }
        // Written out by hand because combo presses a single key. The second key goes down while
        // the first is still held, and both key-ups follow so that the gesture can finish.
        row("two ordinary keys",
            {ShortcutRecorderInput::keyDown(0, ctrl, QStringLiteral("A")),
             ShortcutRecorderInput::keyDown(11, ctrl, QStringLiteral("B")), ShortcutRecorderInput::keyUp(0, 0),
             ShortcutRecorderInput::keyUp(11, 0)},
            "", QStringLiteral("一组快捷键只能包含一个普通按键。"));
        // A single event with no release after it. The shared checks still expect no open
        // sequence, so a lock key has to be refused at once.
        row("caps lock", {ShortcutRecorderInput::flagsChanged(57, 0x10000)}, "",
            QStringLiteral("Caps Lock 具有锁定状态，请选择其他按键。"));
        // Num Lock sits where the keypad's Clear would: a lock key too, never a bare "Clear".
        const QString numLock = QStringLiteral("Num Lock 具有锁定状态，请选择其他按键。");
        row("num lock", {ShortcutRecorderInput::flagsChanged(71, 0)}, "", numLock);
        // The same key code 71 may arrive as a flags change or as an ordinary key, with or without
        // a modifier. Each route must give the Num Lock text.
        row("num lock as a key", combo({}, 71, "Clear"), "", numLock);
        row("Ctrl+Num Lock", combo({ctrl}, 71, "Clear"), "", numLock);
        row("nameless key", combo({ctrl}, 0x10000 + 200, {}), "",
            QStringLiteral("这个按键暂时无法识别，请换一个键。"));
    }

    void gestures()
    {
        QFETCH(Inputs, inputs);
        QFETCH(QString, recorded);
        QFETCH(QString, message);
        const ShortcutRecorderState state = run(inputs);
        // A missing draft is read as a null QString, which compares equal to the empty text of the
        // refused rows.
        QCOMPARE(state.validatedShortcut ? state.validatedShortcut->displayName : QString(), recorded);
        QCOMPARE(state.validationMessage, message);
        // Accepted or refused, a finished gesture must leave no live state that could leak into
        // the next one.
        QVERIFY(!state.sequence);
        QVERIFY(!state.isPressed);
        QVERIFY(!state.liveShortcut);
        if (message.isEmpty())
            QCOMPARE(state.announcement, QStringLiteral("已识别快捷键 ") + recorded);
        else
            QCOMPARE(state.announcement, QStringLiteral("快捷键无法使用：") + message);
    }

    // Recording the defaults gives exactly what is stored for them.
    void defaultsRecordAsStored()
    {
        const QList<HotkeyDefinition>& defaults = defaultHotkeys();
        // Matched to defaultHotkeys by index, so the order here must follow the order there.
        const Inputs gestures[] = {modifiersAlone({ctrl}), modifiersAlone({ctrl, shift}), combo({ctrl, alt}, 9, "v")};
        // A failed QCOMPARE leaves the test function, so the loop below cannot index past the end
        // of a shorter list.
        QCOMPARE(defaults.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const ShortcutRecorderState state = run(gestures[i]);
            QVERIFY2(state.validatedShortcut, qPrintable(defaults[i].displayName));
            QCOMPARE(state.validatedShortcut->keyCode, defaults[i].keyCode);
            QCOMPARE(state.validatedShortcut->modifiers, defaults[i].modifiers);
            QCOMPARE(state.validatedShortcut->usesFunctionKey, defaults[i].usesFunctionKey);
            QCOMPARE(state.validatedShortcut->displayName, defaults[i].displayName);
        }
    }

    // The live state while a gesture runs, and what ends it.
    void gestureInProgress()
    {
        ShortcutRecorderState state = ShortcutRecorderState::recording(std::nullopt);
        state.handle(ShortcutRecorderInput::flagsChanged(59, ctrl));
        QVERIFY(state.isPressed);
        QCOMPARE(state.liveShortcut->displayName, QStringLiteral("Ctrl"));
        QVERIFY(state.announcement.isEmpty());
        state.handle(ShortcutRecorderInput::keyDown(40, ctrl, QStringLiteral("K")));
        // A repeated key-down of the held key changes nothing but the modifiers.
        const ShortcutRecorderState before = state;
        // The repeat carries the same mask, so the whole state, not just the draft, must equal the
        // copy.
        state.handle(ShortcutRecorderInput::keyDown(40, ctrl, QStringLiteral("K")));
        QCOMPARE(state, before);
        // Releasing the modifier while the key is held does not end it.
        state.handle(ShortcutRecorderInput::flagsChanged(59, 0));
        QVERIFY(state.sequence);
        QCOMPARE(state.liveShortcut->displayName, QStringLiteral("Ctrl+K"));
        state.handle(ShortcutRecorderInput::keyUp(40, 0));
        QVERIFY(!state.sequence);
        QCOMPARE(state.validatedShortcut->displayName, QStringLiteral("Ctrl+K"));
        QCOMPARE(state.validatedShortcut->keyCode, std::optional<qint64>(40));

        // A refusal afterwards keeps the earlier draft.
        for (const ShortcutRecorderInput& input : combo({ctrl}, 8, "c"))
            state.handle(input);
        // The draft thus holds the last accepted shortcut, not the outcome of the last gesture;
        // the message and announcement tell of the refusal.
        QCOMPARE(state.validatedShortcut->displayName, QStringLiteral("Ctrl+K"));
        QVERIFY(state.announcement.startsWith(QStringLiteral("快捷键无法使用：")));

        // Four modifiers are refused as soon as the fourth goes down.
        state.handle(ShortcutRecorderInput::flagsChanged(59, ctrl | alt | shift));
        state.handle(ShortcutRecorderInput::flagsChanged(55, ctrl | alt | shift | super));
        QCOMPARE(state.validationMessage, tooMany);

        // stop drops the gesture without a result; start keeps the draft and clears the message.
        state.handle(ShortcutRecorderInput::stop());
        QVERIFY(!state.sequence);
        QVERIFY(!state.isRecording);
        QCOMPARE(state.announcement, QStringLiteral("快捷键检测已停止"));
        // After stop, input is ignored: this key-down must not open a sequence.
        state.handle(ShortcutRecorderInput::keyDown(40, ctrl, QStringLiteral("K")));
        QVERIFY(!state.sequence);
        state.handle(ShortcutRecorderInput::start());
        QVERIFY(state.validationMessage.isEmpty());
        // The draft from the first gesture has outlived a refusal, the fourth modifier, stop and
        // start.
        QCOMPARE(state.validatedShortcut->displayName, QStringLiteral("Ctrl+K"));
    }

    void nameless_liveDraftShowsCode()
    {
        ShortcutRecorderState state = ShortcutRecorderState::recording(std::nullopt);
        state.handle(ShortcutRecorderInput::keyDown(0x10000 + 200, 0, std::nullopt));
        QCOMPARE(state.liveShortcut->displayName, QStringLiteral("Key %1").arg(0x10000 + 200));
    }

    // What the session's Wayland desktop keeps for itself is refused with its own text, modifier
    // gestures included; the rest of the list still applies.
    void desktopReservedCombinations()
    {
        // The list belongs to shortcutRules, not to a recorder state, so it affects every state
        // that run creates until it is replaced. A signature without a key code matches a gesture
        // of modifiers alone.
        shortcutRules::setDesktopReservedShortcuts(
            {HotkeySignature{40, ctrl | alt}, HotkeySignature{std::nullopt, ctrl | super}});
        const QString desktop = QStringLiteral("桌面已把这个组合用于其他功能，请选择其他快捷键。");
        QCOMPARE(run(combo({ctrl, alt}, 40, "k")).validationMessage, desktop);
        QCOMPARE(run(modifiersAlone({ctrl, super})).validationMessage, desktop);
        // Same modifiers but another key: a signature must match in both parts to refuse.
        QCOMPARE(run(combo({ctrl, alt}, 38, "j")).validatedShortcut->displayName, QStringLiteral("Ctrl+Alt+J"));
        QCOMPARE(run(combo({ctrl}, 8, "c")).validationMessage, reserved);
        // Cleared so that the list does not carry over to other tests. Ctrl+Alt+K is then recorded
        // again, which shows that only the list had blocked it.
        shortcutRules::setDesktopReservedShortcuts({});
        QCOMPARE(run(combo({ctrl, alt}, 40, "k")).validatedShortcut->displayName, QStringLiteral("Ctrl+Alt+K"));
    }

    void displayNames_data()
    {
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        // The cast is required because a plain int would not match the quint64 column.
        QTest::newRow("Fn") << quint64(0x800000) << QString() << QStringLiteral("Fn");
        QTest::newRow("Fn Shift") << quint64(0x800000 | shift) << QString() << QStringLiteral("Fn+Shift");
        QTest::newRow("Ctrl Super V") << (ctrl | super) << QStringLiteral("V") << QStringLiteral("Ctrl+Super+V");
        // The name has a fixed order, Ctrl, Alt, Shift, Super and then the key, whatever order the
        // flags were combined in.
        QTest::newRow("all order") << (super | shift | alt | ctrl) << QStringLiteral("K")
                                   << QStringLiteral("Ctrl+Alt+Shift+Super+K");
    }

    void displayNames()
    {
        QFETCH(quint64, modifiers);
        QFETCH(QString, key);
        QFETCH(QString, name);
        // An empty key column becomes nullopt, meaning modifiers alone; the name must then end
        // without a trailing plus.
        QCOMPARE(shortcutRules::shortcutDisplayName(modifiers, key.isEmpty() ? std::nullopt : std::optional(key)), name);
    }
};

QTEST_GUILESS_MAIN(ShortcutRecorderTest)
#include "tst_shortcutrecorder.moc"
