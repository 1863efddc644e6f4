// The Wayland session's shortcut monitor: the desktop's reports turned into triggers, merged with X
// RECORD's where both saw one gesture, against scripted twins of both sides and a scripted clock.

#include "linux/hotkeys/DesktopHotkeyMonitor.h"

#include "core/model/hotkeys/HotkeySignature.h"
#include "linux/hotkeys/HotkeyGestureMachine.h"

#include <QProcessEnvironment>
#include <QTest>

#include <stdexcept>

using namespace sovri;
using namespace std::chrono_literals;
using Edge = DesktopShortcuts::Edge;

namespace {

// Keeps the handler that the monitor passes to start, so a test can call it as X RECORD would.
// stop empties it, and calling an empty std::function throws, so X triggers can be played only
// between start and stop.
class ScriptedX11 final : public HotkeyMonitoring {
public:
    void start(Handler handler) override
    {
        // Thrown before the handler is stored, so a refused start leaves this twin exactly as it
        // was.
        if (refuses)
            throw std::runtime_error("no X");
        this->handler = std::move(handler);
    }
    void update(QList<HotkeyDefinition> definitions) override { updates.append(definitions); }
    void stop() override { handler = nullptr; }
    void resetTransientState() override {}

    bool refuses = false;
    Handler handler;
    // One entry per update call, in order and unfiltered, so a test can compare the list X was
    // given with the one the desktop was given.
    QList<QList<HotkeyDefinition>> updates;
};

// Records what the monitor asks of the desktop and keeps its sink, so a test can send reports by
// hand. The monitor owns this object through a unique_ptr; tests hold a plain pointer that is good
// only while the monitor lives.
class ScriptedDesktop final : public DesktopShortcuts {
public:
    DesktopShortcutKind kind() const override { return DesktopShortcutKind::sway; }
    void start(QList<HotkeyDefinition> definitions, Sink sink, Notices) override
    {
        // The list replaces the earlier one, and the call counts in starts but not in updates, so
        // updates measures rebinding during a run and nothing else.
        bound = definitions;
        this->sink = std::move(sink);
        ++starts;
    }
    void update(QList<HotkeyDefinition> definitions) override
    {
        bound = definitions;
        ++updates;
    }
    void setConfigurationAllowed(bool allowed) override { this->allowed = allowed; }
    void stop() override
    {
        // The sink is left set: after a stop, silence has to come from the monitor, not from this
        // twin.
        bound.clear();
        ++stops;
    }
    void flush() override {}

    QList<HotkeyDefinition> bound;
    Sink sink;
    int starts = 0;
    int stops = 0;
    int updates = 0;
    // Empty until the monitor passes on an answer, which keeps "never told" apart from "told no".
    std::optional<bool> allowed;
};

HotkeyDefinition definition(HotkeyAction action, std::optional<qint64> keyCode, quint64 modifiers,
                            ShortcutActivation activation)
{
    // The false is usesFunctionKey; a test that needs it sets it on a copy.
    return HotkeyDefinition{action, keyCode, modifiers, false, activation, QStringLiteral("shortcut")};
}

// No key code means the modifiers are the whole shortcut. The desktop reports such a shortcut with
// a single Edge::tapped instead of a press and a release.
const HotkeyDefinition ctrlTap
    = definition(HotkeyAction::dictate, std::nullopt, ModifierFlag::control, ShortcutActivation::toggle);
// A hold with a key needs both edges: pressed begins it and released ends it.
const HotkeyDefinition holdCombination
    = definition(HotkeyAction::translate, 9, ModifierFlag::control | ModifierFlag::option, ShortcutActivation::hold);
const HotkeyDefinition toggleCombination
    = definition(HotkeyAction::pasteLastResult, 2, ModifierFlag::control, ShortcutActivation::toggle);
// Held modifiers without a key: the one kind here that the monitor keeps from the desktop, while X
// still receives it.
const HotkeyDefinition heldModifier = definition(HotkeyAction::translate, std::nullopt,
                                                 ModifierFlag::control | ModifierFlag::shift, ShortcutActivation::hold);

// The activation is passed in rather than read from the definition, so the expected trigger is
// spelled out in the test. The id is part of it, so two definitions with the same action are still
// told apart.
HotkeyTrigger began(const HotkeyDefinition& definition, ShortcutActivation activation)
{
    return HotkeyTrigger(definition.action, activation, HotkeyGesturePhase::began, definition.id());
}

// Fixed to hold, since a toggle has no end to report.
HotkeyTrigger ended(const HotkeyDefinition& definition)
{
    return HotkeyTrigger(definition.action, ShortcutActivation::hold, HotkeyGesturePhase::ended, definition.id());
}

}  // namespace

class DesktopHotkeyMonitorTest : public QObject {
    Q_OBJECT

    struct Rig {
        // Shared with the monitor, so the test can still reach the twin after handing it over.
        std::shared_ptr<ScriptedX11> x11 = std::make_shared<ScriptedX11>();
        ScriptedDesktop* desktop = nullptr;
        HotkeyTrigger::Instant clock{};
        bool secure = false;
        QStringList notices;
        QList<HotkeyTrigger> triggers;
        // Declared last and so destroyed first, while the clock, flag and lists that its callbacks
        // use still exist. Those callbacks capture this, so a Rig has to stay where it was built.
        std::unique_ptr<DesktopHotkeyMonitor> monitor;

        explicit Rig(QList<HotkeyDefinition> definitions = {ctrlTap, holdCombination, toggleCombination})
        {
            auto scripted = std::make_unique<ScriptedDesktop>();
            // Taken before the move below, which leaves the unique_ptr empty.
            desktop = scripted.get();
            DesktopHotkeyMonitor::Options options;
            options.definitions = definitions;
            // Read anew at each call, so a later after() moves the time the monitor sees.
            options.now = [this] { return clock; };
            options.secureInputCheck = [this] { return secure; };
            options.notices = [this](const QString& text) { notices.append(text); };
            monitor = std::make_unique<DesktopHotkeyMonitor>(x11, std::move(scripted), options);
            monitor->start([this](const HotkeyTrigger& trigger) { triggers.append(trigger); });
        }
        // Needs a started monitor, because the handler is empty before start and after stop.
        void x(const HotkeyTrigger& trigger) { x11->handler(trigger); }
        // A report carries just the id and the edge; the monitor has to find the definition from
        // the id.
        void report(const HotkeyDefinition& definition, Edge edge) { desktop->sink(definition.id(), edge); }
        // Time moves nowhere else, so reports with no pause between them share one instant.
        void after(std::chrono::milliseconds delay) { clock += delay; }
    };

private slots:
    void chosenFromTheSession_data()
    {
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<int>("kind");

        const int none = int(DesktopShortcutKind::none);
        QTest::newRow("GNOME on Wayland") << QStringLiteral("wayland") << QStringLiteral("wayland-0")
                                          << QStringLiteral("GNOME") << int(DesktopShortcutKind::gnome);
        // XDG_CURRENT_DESKTOP may hold several names separated by colons, so GNOME has to be found
        // as one entry of the list and not by comparing the whole value.
        QTest::newRow("a list, as Ubuntu names it")
            << QStringLiteral("wayland") << QStringLiteral("") << QStringLiteral("ubuntu:GNOME")
            << int(DesktopShortcutKind::gnome);
        QTest::newRow("Plasma") << QStringLiteral("wayland") << QStringLiteral("wayland-0") << QStringLiteral("KDE")
                                << int(DesktopShortcutKind::kde);
        // The session type is left unset here; WAYLAND_DISPLAY is enough to show a Wayland
        // session.
        QTest::newRow("sway by its display alone") << QStringLiteral("") << QStringLiteral("wayland-1")
                                                   << QStringLiteral("sway") << int(DesktopShortcutKind::sway);
        // The desktop name alone does not decide: under X11 even GNOME gives none.
        QTest::newRow("GNOME on X11") << QStringLiteral("x11") << QStringLiteral("") << QStringLiteral("GNOME") << none;
        QTest::newRow("another compositor")
            << QStringLiteral("wayland") << QStringLiteral("wayland-0") << QStringLiteral("Hyprland") << none;
        QTest::newRow("no desktop named")
            << QStringLiteral("wayland") << QStringLiteral("wayland-0") << QStringLiteral("") << none;
    }

    void chosenFromTheSession()
    {
        QFETCH(QString, sessionType);
        QFETCH(QString, display);
        QFETCH(QString, desktop);
        QFETCH(int, kind);
        QProcessEnvironment environment;
        // An empty cell leaves the variable out instead of setting it to an empty value, so these
        // rows cover a missing variable. XDG_CURRENT_DESKTOP below is set in every row.
        if (!sessionType.isEmpty())
            environment.insert(QStringLiteral("XDG_SESSION_TYPE"), sessionType);
        if (!display.isEmpty())
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        QCOMPARE(int(desktopShortcutKind(environment)), kind);
    }

    void desktopReportsBecomeTriggers()
    {
        // Seven reports go in and four triggers come out: the toggle's release, the release
        // without a hold and the unknown id add nothing.
        Rig rig;
        rig.report(holdCombination, Edge::pressed);
        rig.report(holdCombination, Edge::released);
        rig.report(toggleCombination, Edge::pressed);
        rig.report(toggleCombination,
                   Edge::released);  // a toggle ignores the key's release
        rig.after(1s);
        rig.report(ctrlTap, Edge::tapped);
        rig.report(holdCombination, Edge::released);  // no hold under way
        // Sent straight to the sink because no definition has this id.
        rig.desktop->sink(QStringLiteral("not ours"), Edge::tapped);
        QCOMPARE(rig.triggers,
                 (QList<HotkeyTrigger>{began(holdCombination, ShortcutActivation::hold), ended(holdCombination),
                                       began(toggleCombination, ShortcutActivation::toggle),
                                       began(ctrlTap, ShortcutActivation::toggle)}));
    }

    // Steps, space separated: "x" or "d" (a report of the Ctrl tap from X RECORD or the desktop),
    // "xe" (X's end of a hold), or a pause in milliseconds.
    void oneGestureSeenByBothIsOneTrigger_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("triggers");

        // The desktop's report comes 5 ms after X's and counts as the same gesture, so one trigger
        // results; the next row shows that the order does not matter.
        QTest::newRow("X first") << QStringLiteral("x 5 d") << 1;
        QTest::newRow("desktop first") << QStringLiteral("d 5 x") << 1;
        QTest::newRow("two taps, each seen by both") << QStringLiteral("x 3 d 300 x 3 d") << 2;
        // X reports at 0 and 300 ms, the desktop at 302 and 304. Each late report must pair with a
        // tap of its own. If one X report could absorb just the latest desktop report, the other
        // would come out as a third trigger.
        QTest::newRow("two taps, the desktop lagging") << QStringLiteral("x 300 x 2 d 2 d") << 2;
        QTest::newRow("apart by more than the window") << QStringLiteral("x 900 d") << 2;
        // Two reports from the same side are never one gesture, even though 300 ms is close enough
        // for the two sides to be paired in the row above.
        QTest::newRow("only X saw it (an X11 window on GNOME)") << QStringLiteral("x 300 x") << 2;
        // The two triggers are X's began and ended. The desktop's tap comes 2002 ms after the
        // press but 2 ms after the end, so it has to be matched against the end as well.
        QTest::newRow("a long hold X saw, then the desktop's tap at its release")
            << QStringLiteral("x 2000 xe 2 d") << 2;
    }

    void oneGestureSeenByBothIsOneTrigger()
    {
        QFETCH(QString, steps);
        QFETCH(int, triggers);
        Rig rig;
        for (const QString& step : steps.split(u' ')) {
            // A word that is none of the three names is read as a pause in milliseconds.
            if (step == u"x")
                rig.x(began(ctrlTap, ShortcutActivation::toggle));
            else if (step == u"xe")
                rig.x(ended(ctrlTap));
            else if (step == u"d")
                rig.report(ctrlTap, Edge::tapped);
            else
                rig.after(std::chrono::milliseconds(step.toInt()));
        }
        // Only the number is compared, so a row does not say which side's report became the
        // trigger.
        QCOMPARE(rig.triggers.size(), triggers);
    }

    void cancelsOfXPassUntouched()
    {
        // The second cancel follows at the same instant, so this also shows that merging does not
        // take one for a repeat of the other.
        Rig rig;
        rig.x(HotkeyGestureMachine::cancelTrigger());
        rig.x(HotkeyTrigger::secureInputCancel());
        QCOMPARE(rig.triggers.size(), 2);
    }

    void secureInputSilencesTheDesktop()
    {
        Rig rig;
        // Set after the monitor has started, so the check must be made when a report arrives and
        // not once at start.
        rig.secure = true;
        rig.report(ctrlTap, Edge::tapped);
        QVERIFY(rig.triggers.isEmpty());
    }

    void theDesktopBindsWhatItCanReport()
    {
        Rig rig({ctrlTap, heldModifier});
        // Before the session's update the desktop holds the built-in list it was started with.
        QCOMPARE(rig.desktop->bound, QList<HotkeyDefinition>{ctrlTap});
        // The notice is about heldModifier, which was left out of the bound list.
        QCOMPARE(rig.notices.size(), 1);

        // Changed on a copy, so that the stored list and its normalised form are not taken for the
        // same thing.
        HotkeyDefinition functionV = toggleCombination;
        functionV.usesFunctionKey = true;
        rig.monitor->update({functionV, heldModifier});
        // Normalised as X RECORD's machine holds them; the held modifier left out, said once only.
        QCOMPARE(rig.desktop->bound, HotkeyGestureMachine::normalized({functionV}));
        // X gets the list as configured, with the held modifier still in it, since X can follow a
        // hold of bare modifiers.
        QCOMPARE(rig.x11->updates.last(), (QList<HotkeyDefinition>{functionV, heldModifier}));
        QCOMPARE(rig.notices.size(), 1);

        // A report for a shortcut no longer configured is no trigger.
        rig.report(ctrlTap, Edge::tapped);
        QVERIFY(rig.triggers.isEmpty());
    }

    void stoppedMeansSilentAndUnbound()
    {
        Rig rig;
        // Copied now because the next start replaces the desktop's sink, and the test needs the
        // first run's sink beyond that point.
        DesktopShortcuts::Sink staleSink = rig.desktop->sink;
        rig.monitor->stop();
        QCOMPARE(rig.desktop->stops, 1);
        staleSink(ctrlTap.id(), Edge::tapped);
        QVERIFY(rig.triggers.isEmpty());

        // The list is remembered though nothing is bound; the start below binds it without a
        // further update.
        rig.monitor->update({toggleCombination});
        QVERIFY(rig.desktop->bound.isEmpty());  // nothing bound while stopped
        rig.monitor->start([&rig](const HotkeyTrigger& trigger) { rig.triggers.append(trigger); });
        QCOMPARE(rig.desktop->bound, QList<HotkeyDefinition>{toggleCombination});
        // This id is configured in the new run, so the silence can only come from the sink
        // belonging to the earlier run. The same report through the current sink gives a trigger
        // two lines down.
        staleSink(toggleCombination.id(), Edge::pressed);  // the earlier run's sink
        QVERIFY(rig.triggers.isEmpty());
        rig.report(toggleCombination, Edge::pressed);
        QCOMPARE(rig.triggers.size(), 1);
    }

    // The user's answer on the desktop's settings rebinds at once, and only when it changed.
    void consentRebinds()
    {
        // Starting leaves updates at 0, so the counts below are 1 for the first answer, still 1
        // for its repeat and 2 once it changes.
        Rig rig;
        rig.monitor->setConfigurationAllowed(true);
        QCOMPARE(rig.desktop->allowed, std::optional<bool>(true));
        QCOMPARE(rig.desktop->updates, 1);
        rig.monitor->setConfigurationAllowed(true);
        QCOMPARE(rig.desktop->updates, 1);
        rig.monitor->setConfigurationAllowed(false);
        QCOMPARE(rig.desktop->allowed, std::optional<bool>(false));
        QCOMPARE(rig.desktop->updates, 2);
    }

    void xRefusingLeavesTheDesktopUnbound()
    {
        auto x11 = std::make_shared<ScriptedX11>();
        x11->refuses = true;
        auto scripted = std::make_unique<ScriptedDesktop>();
        ScriptedDesktop* desktop = scripted.get();
        DesktopHotkeyMonitor monitor(x11, std::move(scripted), {});
        // X is started first and its exception reaches the caller, so the desktop is never started
        // and no half-working monitor remains.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, monitor.start([](const HotkeyTrigger&) {}));
        QCOMPARE(desktop->starts, 0);
        // A stop after a failed start must not reach the desktop, which has nothing to undo.
        monitor.stop();
        QCOMPARE(desktop->stops, 0);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(DesktopHotkeyMonitorTest)
#include "tst_desktophotkeymonitor.moc"
