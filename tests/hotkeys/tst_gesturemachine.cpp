// The shortcut gestures, played as key scripts against a scripted clock and timer.

#include "linux/hotkeys/HotkeyGestureMachine.h"

#include "core/model/hotkeys/HotkeyNormalization.h"

#include <QTest>

#include <map>

using namespace sovri;
using namespace std::chrono_literals;

namespace {

using Machine = HotkeyGestureMachine;
using Instant = Machine::Instant;

constexpr quint64 shift = ModifierFlag::shift;
constexpr quint64 control = ModifierFlag::control;
constexpr quint64 option = ModifierFlag::option;

// Builds a shortcut without a key, which is played by pressing and releasing modifiers alone.
HotkeyDefinition modifierOnly(HotkeyAction action, quint64 modifiers, ShortcutActivation activation)
{
    return {action, std::nullopt, modifiers, false, activation, QStringLiteral("gesture")};
}

HotkeyDefinition keyed(HotkeyAction action, qint64 keyCode, quint64 modifiers, ShortcutActivation activation,
                       bool usesFunctionKey = false)
{
    return {action, keyCode, modifiers, usesFunctionKey, activation, QStringLiteral("combination")};
}

// Test rows name their shortcuts by a word, and "update" steps in a script use the same words.
QList<HotkeyDefinition> definitionSet(const QString& name)
{
    using A = HotkeyAction;
    using S = ShortcutActivation;
    if (name == QLatin1String("default"))
        return defaultHotkeys();
    // Ctrl is part of Ctrl+Shift here and also the modifier of Ctrl+V, so a press of Ctrl can
    // still turn into any of three shortcuts. That is what the delay and cancel rows depend on.
    if (name == QLatin1String("holds"))
        return {modifierOnly(A::dictate, control, S::hold), modifierOnly(A::translate, control | shift, S::hold),
                keyed(A::pasteLastResult, 9, control, S::toggle), keyed(A::ask, 49, option, S::hold)};
    // Both have the same key and modifiers, so only their order in the list can decide which one
    // fires.
    if (name == QLatin1String("twins"))
        return {keyed(A::dictate, 9, control, S::toggle), keyed(A::translate, 9, control, S::toggle)};
    if (name == QLatin1String("function"))
        return {keyed(A::dictate, 9, control, S::toggle, true)};
    if (name == QLatin1String("other"))
        return {modifierOnly(A::translate, shift, S::toggle)};
    // Ends the run, so a misspelt name cannot pass as an empty list of shortcuts.
    qFatal("unknown definition set");
}

// Plays a script: "down K", "up K", "repeat K" (stored key codes), "button" (a pointer button or
// wheel step going down), "wait MS", "reset",
// "update same|other", "secure on|off", "poll". Modifier flags follow the keys held.
class ScriptedKeyboard {
public:
    // Gives the machine its whole surroundings as callbacks: secure input, current flags, whether
    // a key is held, the time and a timer. Nothing outside the script can affect the result. The
    // callbacks capture this, so the object must not be copied or moved. A modifier-only hold
    // begins after 120 ms.
    explicit ScriptedKeyboard(const QList<HotkeyDefinition>& definitions)
        : m_definitions(definitions),
          m_machine(definitions, 120ms,
                    Machine::Platform{
                        [this] { return m_secure; },
                        [this] { return flags(); },
                        [this](quint16 keyCode) { return m_held.contains(keyCode); },
                        [this] { return m_now; },
                        [this](std::chrono::nanoseconds delay, std::function<void()> job) {
                            // Stored under its due time and run by advance(), so no job runs while
                            // an event is being handled.
                            m_jobs.emplace(m_now + delay, std::move(job));
                        },
                    })
    {
        m_machine.setHandler([this](const HotkeyTrigger& trigger) { m_triggers.append(describe(trigger)); });
    }

    void play(const QString& script)
    {
        // Steps are separated by semicolons and run in order; no time passes except in "wait".
        for (const QString& step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList words = step.simplified().split(QLatin1Char(' '));
            const QString& verb = words.at(0);
            // value() gives an empty text where a step has no argument, as in "reset" or "poll",
            // while at() would assert.
            const QString argument = words.value(1);
            // A repeat is a key going down with the autorepeat mark. The script need not have
            // pressed that key first.
            if (verb == QLatin1String("down") || verb == QLatin1String("repeat"))
                key(argument.toLongLong(), true, verb == QLatin1String("repeat"));
            else if (verb == QLatin1String("up"))
                key(argument.toLongLong(), false, false);
            else if (verb == QLatin1String("button"))
                button();
            else if (verb == QLatin1String("wait"))
                advance(std::chrono::milliseconds(argument.toInt()));
            else if (verb == QLatin1String("reset"))
                m_machine.resetTransientState();
            else if (verb == QLatin1String("update"))
                m_machine.update(argument == QLatin1String("same") ? m_definitions : definitionSet(argument));
            else if (verb == QLatin1String("secure"))
                m_secure = argument == QLatin1String("on");
            else if (verb == QLatin1String("poll"))
                m_machine.pollSecureInput();
            else
                qFatal("unknown step");
        }
    }

    QString triggers() const { return m_triggers.join(QLatin1Char('|')); }
    // One letter per key or button event, s for swallowed and p for passed on; the other steps add
    // none.
    const QString& swallowed() const { return m_swallowed; }

private:
    quint64 flags() const
    {
        quint64 result = 0;
        // A key that is no modifier adds 0, so the flags always agree with the held keys.
        for (const qint64 keyCode : m_held)
            result |= Machine::modifierFlag(keyCode).value_or(0);
        return result;
    }

    void key(qint64 keyCode, bool down, bool autorepeat)
    {
        // Done before the event is built, so its flags already count the key: pressing Ctrl
        // carries the control flag, and releasing it carries none.
        if (down)
            m_held.insert(keyCode);
        else
            m_held.remove(keyCode);
        Machine::Event event;
        event.type = down ? Machine::EventType::keyDown : Machine::EventType::keyUp;
        event.keyCode = keyCode;
        event.flags = flags();
        event.autorepeat = autorepeat;
        event.physical = down ? Machine::PhysicalState::down : Machine::PhysicalState::up;
        m_swallowed.append(m_machine.handleEvent(event) ? QLatin1Char('s') : QLatin1Char('p'));
    }

    void button()
    {
        Machine::Event event;
        // The event names no key, only the modifiers held while the button went down.
        event.type = Machine::EventType::pointerDown;
        event.flags = flags();
        m_swallowed.append(m_machine.handleEvent(event) ? QLatin1Char('s') : QLatin1Char('p'));
    }

    // Jobs run in order of due time, each with the clock set to its own moment. With Ctrl pressed
    // at 0 and "wait 150", the job due at 120 runs at 120, and the clock then goes on to 150.
    void advance(std::chrono::nanoseconds duration)
    {
        const Instant end = m_now + duration;
        // A job due exactly at the end still runs, which is why "wait 120" begins a hold and "wait
        // 119" does not. The first entry is looked up again each time, so a job added by another
        // one runs in the same wait if it is due.
        while (!m_jobs.empty() && m_jobs.begin()->first <= end) {
            // Taken out of the map before it runs, so the job may schedule others and cannot be
            // run twice.
            auto job = m_jobs.extract(m_jobs.begin());
            m_now = job.key();
            job.mapped()();
        }
        m_now = end;
    }

    QString describe(const HotkeyTrigger& trigger) const
    {
        // Both kinds of cancel come through here, and the secure input mark picks the text. A
        // cancel with a press time would fall through to the long form and fail its row.
        if (trigger == Machine::cancelTrigger() && !trigger.pressedAt())
            return trigger.isSecureInputCancel() ? QStringLiteral("secure cancel") : QStringLiteral("cancel");
        QString text = json::caseName(trigger.action()) + QLatin1Char(' ') + json::caseName(trigger.activation())
            + QLatin1Char(' ') + json::caseName(trigger.phase());
        // Written in milliseconds since the start of the script, so "@150" is a key pressed after
        // waits of 150 ms in total.
        if (trigger.pressedAt())
            text += QStringLiteral(" @%1").arg((*trigger.pressedAt() - m_start) / 1ms);
        return text;
    }

    // Has to be declared before m_now, which is initialised from it.
    const Instant m_start = Instant{} + 1000s;
    Instant m_now = m_start;
    // Several jobs may be due at one instant; they then run in the order they were added.
    std::multimap<Instant, std::function<void()>> m_jobs;
    QSet<qint64> m_held;
    bool m_secure = false;
    QList<HotkeyDefinition> m_definitions;
    // Declared after the clock, jobs, held keys and secure flag, so these exist before the machine
    // can ask for them.
    Machine m_machine;
    QStringList m_triggers;
    QString m_swallowed;
};

}  // namespace

class GestureMachineTest : public QObject {
    Q_OBJECT

private slots:
    // In the scripts 59 is Ctrl, 56 Shift, 58 Alt, 63 the function key, 49 Space, 9 V, 53 Escape
    // and 0 a letter that belongs to no shortcut. The last column has one letter for each key or
    // button event.
    void scripts_data()
    {
        QTest::addColumn<QString>("definitions");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("triggers");
        QTest::addColumn<QString>("swallowed");

        // Ctrl hold = dictate, Ctrl+Shift hold = translate, Ctrl+V = paste, Alt+Space hold = ask.
        QTest::newRow("hold tap under the delay gives nothing") << "holds" << "down 59; wait 119; up 59" << "" << "ss";
        // The trigger is sent at 120 ms but carries @0, the time of the press and not of the
        // decision.
        QTest::newRow("hold gives began with the press time, then ended")
            << "holds" << "down 59; wait 150; up 59" << "dictate hold began @0|dictate hold ended" << "ss";
        QTest::newRow("hold begins once the delay has passed")
            << "holds" << "down 59; wait 120; up 59" << "dictate hold began @0|dictate hold ended" << "ss";
        // After the cancel the release gives no "ended", yet it is swallowed, because its press
        // was swallowed too. The letter passes both ways.
        QTest::newRow("letter during a hold cancels and passes")
            << "holds" << "down 59; wait 150; down 0; up 0; up 59" << "dictate hold began @0|cancel" << "spps";
        // The cancel must come first, so that dictation is over before the paste begins. V is
        // swallowed here, and @150 is its own press.
        QTest::newRow("letter forming a shortcut: cancel, then its began")
            << "holds" << "down 59; wait 150; down 9; up 9; up 59"
            << "dictate hold began @0|cancel|pasteLastResult toggle began @150" << "ssss";
        QTest::newRow("letter while pending drops the hold")
            << "holds" << "down 59; wait 50; down 0; up 0; wait 100; up 59" << "" << "spps";
        // Ctrl+Shift would be translate, but the letter has spoilt this sequence, and 150 ms of
        // holding gives nothing. Only after both modifiers are up does the press at 200 ms count.
        QTest::newRow("letter while pending blocks the sequence until the modifiers are up")
            << "holds" << "down 59; wait 50; down 0; up 0; down 56; wait 150; up 56; up 59; down 59; wait 150; up 59"
            << "dictate hold began @200|dictate hold ended" << "sppsssss";
        QTest::newRow("shortcut key while pending: only its began")
            << "holds" << "down 59; wait 50; down 9; up 9; wait 100; up 59" << "pasteLastResult toggle began @50"
            << "ssss";
        QTest::newRow("escape with nothing held: one cancel, passed") << "holds" << "down 53; up 53" << "cancel" << "pp";
        // The release after Escape adds neither an "ended" nor a second cancel. Both the release
        // and the new press happen at 150 ms, hence @150.
        QTest::newRow("escape during a hold: exactly one cancel, then a fresh press works")
            << "holds" << "down 59; wait 150; down 53; up 53; up 59; down 59; wait 150; up 59"
            << "dictate hold began @0|cancel|dictate hold began @150|dictate hold ended" << "sppsss";
        // A hold with a key begins at once, without the delay. The reset itself sends nothing;
        // both cancels come from Escape, one for each repeat, even though the machine is still
        // waiting for the old keys to go up.
        QTest::newRow("escape while autorepeating or draining")
            << "holds" << "down 58; down 49; reset; repeat 53; repeat 53" << "ask hold began @0|cancel|cancel"
            << "pspp";
        // A toggle cannot be decided until the keys go up, since a letter might still follow.
        // However long the press lasts, the trigger carries the time it began.
        QTest::newRow("toggle fires on release of the first key")
            << "default" << "down 59; wait 500; up 59" << "dictate toggle began @0" << "ss";
        QTest::newRow("toggle does not fire after a letter") << "default" << "down 59; down 0; up 0; up 59" << ""
                                                            << "spps";
        // Ctrl+click, Ctrl+scroll and Ctrl+drag are the pointer's, not a dictation.
        QTest::newRow("toggle does not fire after a pointer button") << "default" << "down 59; button; up 59" << ""
                                                                    << "sps";
        QTest::newRow("the larger toggle does not fire after a pointer button either")
            << "default" << "down 59; down 56; button; up 56; up 59" << "" << "sspss";
        // At 50 ms the hold has not begun, so it is dropped silently; a cancel would refer to
        // something never announced.
        QTest::newRow("pointer button while a hold is pending drops it")
            << "holds" << "down 59; wait 50; button; wait 100; up 59" << "" << "sps";
        QTest::newRow("pointer button with nothing held leaves the next tap alone")
            << "default" << "button; down 59; up 59" << "dictate toggle began @0" << "pss";
        // Shift arrives at 30 ms and turns the gesture into Ctrl+Shift, so the press time becomes
        // 30. It fires when Shift goes up, and the later release of Ctrl must not fire dictate as
        // well.
        QTest::newRow("toggle moves to the larger set, press time of the added key")
            << "default" << "down 59; wait 30; down 56; wait 30; up 56; up 59" << "translate toggle began @30"
            << "ssss";
        QTest::newRow("toggle fires once when the keys go up in either order")
            << "default" << "down 59; down 56; up 59; up 56" << "translate toggle began @0" << "ssss";
        // The delay starts again with Shift at 50 ms and would end at 170. The keys go up at 169,
        // so neither hold begins.
        QTest::newRow("larger set within the delay: only its began, after its own delay")
            << "holds" << "down 59; wait 50; down 56; wait 119; up 56; up 59" << "" << "ssss";
        QTest::newRow("larger set within the delay, held: began with its press time")
            << "holds" << "down 59; wait 50; down 56; wait 150; up 56; up 59"
            << "translate hold began @50|translate hold ended" << "ssss";
        // The wait has already been served by the first hold, so translate begins at once and 10
        // ms of holding is enough for both its triggers.
        QTest::newRow("larger set while active: cancel, then its began at once")
            << "holds" << "down 59; wait 150; down 56; wait 10; up 56; up 59"
            << "dictate hold began @0|cancel|translate hold began @150|translate hold ended" << "ssss";
        // A key already repeating was pressed before the shortcut could be meant. Alt passes too,
        // because no shortcut in this list consists of Alt alone.
        QTest::newRow("autorepeat never begins a shortcut")
            << "holds" << "down 58; repeat 49; up 49; up 58" << "" << "pppp";
        // Alt goes up first, yet the release of Space is still swallowed; otherwise the focused
        // window would see a release without its press.
        QTest::newRow("key hold: modifiers pass, key and repeats swallowed, ended on key-up")
            << "holds" << "down 58; down 49; repeat 49; repeat 49; up 58; up 49" << "ask hold began @0|ask hold ended"
            << "psssps";
        QTest::newRow("earlier definition wins") << "twins" << "down 59; down 9; up 9; up 59" << "dictate toggle began @0"
                                                << "pssp";
        // Ctrl passes here although it is swallowed in the "holds" rows, since this list has no
        // shortcut made of modifiers alone.
        QTest::newRow("function definition needs the function flag")
            << "function" << "down 59; down 9; up 9; up 59" << "" << "pppp";
        QTest::newRow("function definition with the function key held")
            << "function" << "down 63; down 59; down 9; up 9; up 59; up 63" << "dictate toggle began @0"
            << "ppsspp";
        // The new list does not use Ctrl, but the release is still swallowed, because the press
        // was taken under the old list.
        QTest::newRow("different list during a hold: one cancel")
            << "holds" << "down 59; wait 150; update other; up 59" << "dictate hold began @0|cancel" << "ss";
        QTest::newRow("different list while pending: nothing")
            << "holds" << "down 59; wait 50; update other; wait 100; up 59" << "" << "ss";
        // Setting the same shortcuts again must not interrupt a hold, so the lists are compared
        // before anything is dropped.
        QTest::newRow("equal list changes nothing")
            << "holds" << "down 59; wait 150; update same; up 59" << "dictate hold began @0|dictate hold ended" << "ss";
        // The reset sends no trigger of its own. Ctrl goes up at 150 ms, and the new press after a
        // further 10 ms gives @160.
        QTest::newRow("reset with a modifier hold held: release swallowed, next press works")
            << "holds" << "down 59; wait 150; reset; up 59; wait 10; down 59; wait 150; up 59"
            << "dictate hold began @0|dictate hold began @160|dictate hold ended" << "ssss";
        QTest::newRow("reset with a key hold held: key-up swallowed, next press works")
            << "holds" << "down 58; down 49; reset; up 49; up 58; down 58; down 49; up 49; up 58"
            << "ask hold began @0|ask hold began @0|ask hold ended" << "pssppssp";
        // Alt never went up, so the second press of Space matches nothing and passes, though
        // Alt+Space is a shortcut. Only the first release of Space is swallowed.
        QTest::newRow("reset with keys held: nothing begins until all are up")
            << "holds" << "down 58; down 49; reset; up 49; down 49; up 49; up 58" << "ask hold began @0" << "pssppp";
        // One cancel covers the whole secure period: the second poll is silent. The first release
        // is swallowed to match its press, and the later press and release both pass.
        QTest::newRow("secure input during a hold: one cancel, then nothing matches")
            << "holds" << "down 59; wait 150; secure on; poll; up 59; down 59; wait 150; up 59; poll"
            << "dictate hold began @0|secure cancel" << "sspp";
        // No poll is needed first: the next key event notices secure input too, and the poll after
        // it adds nothing.
        QTest::newRow("secure input with nothing held: one cancel from the next event")
            << "holds" << "secure on; down 0; up 0; poll" << "secure cancel" << "pp";
        QTest::newRow("shortcuts match again once secure input ends")
            << "holds" << "secure on; poll; secure off; wait 10; down 59; wait 150; up 59"
            << "secure cancel|dictate hold began @10|dictate hold ended" << "ss";
        // What was swallowed is remembered through the secure period, so the release of Space is
        // kept back although the hold was cancelled long before.
        QTest::newRow("a key held through secure input keeps its key-up swallowed")
            << "holds" << "down 58; down 49; secure on; poll; secure off; poll; up 49; up 58"
            << "ask hold began @0|secure cancel" << "pssp";
    }

    void scripts()
    {
        QFETCH(QString, definitions);
        QFETCH(QString, script);
        QFETCH(QString, triggers);
        QFETCH(QString, swallowed);

        ScriptedKeyboard keyboard(definitionSet(definitions));
        keyboard.play(script);
        // Triggers and swallowing are compared separately, as a gesture can be recognised
        // correctly and still leak a key to the focused window.
        QCOMPARE(keyboard.triggers(), triggers);
        QCOMPARE(keyboard.swallowed(), swallowed);
    }

    // A modifier key stored as a key code is a modifier-only shortcut; triggers carry the normalised id.
    void modifierKeyCodeIsNormalised()
    {
        const HotkeyDefinition stored = keyed(HotkeyAction::dictate, 63, 0, ShortcutActivation::toggle);
        const QList<HotkeyDefinition> normalised = Machine::normalized({stored});
        QCOMPARE(normalised.first().keyCode, std::nullopt);
        QCOMPARE(normalised.first().modifiers, ModifierFlag::function);

        // Empty until a trigger arrives, so no trigger at all also fails the last comparison.
        std::optional<QString> id;
        // Fixed answers are enough, and scheduled jobs are thrown away: a toggle fires on release
        // and needs no timer.
        Machine machine({stored}, 120ms,
                        {[] { return false; }, [] { return quint64(0); }, [](quint16) { return false; },
                         [] { return Instant{}; }, [](std::chrono::nanoseconds, std::function<void()>) {}});
        machine.setHandler([&](const HotkeyTrigger& trigger) { id = trigger.definitionID(); });
        machine.handleEvent({Machine::EventType::keyDown, 63, ModifierFlag::function, false,
                             Machine::PhysicalState::down});
        // The flags are already clear when the key goes up, and this is the event that fires the
        // toggle.
        machine.handleEvent({Machine::EventType::keyUp, 63, 0, false, Machine::PhysicalState::up});
        // The id has the modifier form without a key code, so settings or triggers matched by id
        // must use the normalised definition, not the stored one.
        QCOMPARE(id, QStringLiteral("dictate:modifier:8388608:plain:toggle"));
    }
};

QTEST_GUILESS_MAIN(GestureMachineTest)
#include "tst_gesturemachine.moc"
