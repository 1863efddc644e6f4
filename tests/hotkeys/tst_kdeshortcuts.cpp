// The KDE Plasma back-end against the real compositor: kwin_wayland headless with the desktop
// portal's KDE backend on a private bus, a native Wayland window focused, and keys sent through
// KWin's fake-input as a keyboard would send them. Also its careful kwinrc edit, on fixtures.

#include "linux/hotkeys/KdeShortcuts.h"
#include "linux/hotkeys/KwinrcText.h"

#include "core/model/hotkeys/HotkeySignature.h"

#include "KWinFakeInput.h"
#include "KWinSession.h"
#include "ShortcutEdgeNames.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QWaitCondition>

#include <linux/input-event-codes.h>

#include <memory>

using namespace sovri;
using namespace std::chrono_literals;
using Edge = DesktopShortcuts::Edge;

namespace {

// The name the session bus knows the test by. It is registered once in initTestCase(), handed to
// each back-end, and looked for in kwinrc by the cases, so all three have to use the same string.
const QString testService = QStringLiteral("app.sovri.test.KdeShortcuts");

// Stored key codes of the keys the cases use (US positions).
constexpr qint64 storedV = 9, storedB = 11, storedX = 7;

// A definition without a key code: the empty optional is what makes it a tap of the modifiers
// themselves. Several flags may be joined, as twoModifiersAreNoticed() does with Ctrl and Shift.
HotkeyDefinition modifierAlone(quint64 modifiers, HotkeyAction action = HotkeyAction::dictate)
{
    return {action, std::nullopt, modifiers, false, ShortcutActivation::toggle, QStringLiteral("modifier")};
}

// A definition with a key. keyCode is a stored code, not the evdev code the fake keyboard sends: V
// is 9 here but KEY_V (47) in press(), and 9 sent as a key would be KEY_8.
HotkeyDefinition combination(qint64 keyCode, quint64 modifiers,
                             ShortcutActivation activation = ShortcutActivation::toggle,
                             HotkeyAction action = HotkeyAction::pasteLastResult)
{
    return {action, keyCode, modifiers, false, activation, QStringLiteral("combination")};
}

const HotkeyDefinition ctrlTap = modifierAlone(ModifierFlag::control);
const HotkeyDefinition altTap = modifierAlone(ModifierFlag::option);
const HotkeyDefinition ctrlAltV = combination(storedV, ModifierFlag::control | ModifierFlag::option);

// One callback of the back-end, kept in order of arrival. The id is compared with
// HotkeyDefinition::id() of the definition that should have fired.
struct Report {
    QString id;
    Edge edge;
};

// What a back-end told, from its thread.
class Recorder {
public:
    // Runs on the back-end's thread while the test's thread may be waiting. The append and the
    // wake-up share one lock, so a waiter cannot check the list, miss this report and then sleep
    // through its wake-up.
    void report(const QString& id, Edge edge)
    {
        QMutexLocker lock(&m_mutex);
        m_reports.append({id, edge});
        m_changed.wakeAll();
    }
    void notice(const QString& text)
    {
        QMutexLocker lock(&m_mutex);
        m_notices.append(text);
        m_changed.wakeAll();
    }
    // The count is the total since the recorder was made, not the number of new reports, so
    // callers add to an earlier count(), as in first + 2. It returns at once when enough are
    // there. A case that expects silence passes a short timeout and wants false.
    bool waitForReports(qsizetype count, std::chrono::milliseconds timeout = 20s)
    {
        QMutexLocker lock(&m_mutex);
        // One deadline for the whole loop: a wake-up for a notice or for too few reports goes back
        // to waiting for the time left, not for a fresh timeout.
        QDeadlineTimer deadline(timeout);
        while (m_reports.size() < count) {
            if (!m_changed.wait(&m_mutex, deadline))
                break;
        }
        // Checked again after the loop rather than returning false on timeout, so a report that
        // came just at the deadline still counts.
        return m_reports.size() >= count;
    }
    // Whether a report of `id` with `edge` came at or after index `from`.
    bool waitForReport(const QString& id, Edge edge, qsizetype from, std::chrono::milliseconds timeout = 20s)
    {
        QMutexLocker lock(&m_mutex);
        QDeadlineTimer deadline(timeout);
        // Called with the mutex held, so it reads m_reports directly; going through reports()
        // would lock the same non-recursive mutex twice. Starting at `from` keeps an equal report
        // of an earlier press from passing for the new one, so callers take count() before they
        // send keys.
        const auto found = [&] {
            for (qsizetype i = from; i < m_reports.size(); ++i) {
                if (m_reports[i].id == id && m_reports[i].edge == edge)
                    return true;
            }
            return false;
        };
        while (!found()) {
            if (!m_changed.wait(&m_mutex, deadline))
                break;
        }
        return found();
    }
    // Returns a copy taken under the lock, so a case can walk it while the back-end's thread goes
    // on appending.
    QList<Report> reports() const
    {
        QMutexLocker lock(&m_mutex);
        return m_reports;
    }
    qsizetype count() const { return reports().size(); }
    QStringList notices() const
    {
        QMutexLocker lock(&m_mutex);
        return m_notices;
    }

private:
    // Guards both lists. Mutable because the const readers lock it too.
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QList<Report> m_reports;
    QStringList m_notices;
};

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content. True only if the file opened and the full length was accepted; the
// QFile closes, and so flushes, on return, and the back-end can read the file right after.
bool writeAll(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Joins id and edge of each report for failure messages, so a wrong count also shows what fired.
QString describe(const QList<Report>& reports)
{
    QStringList parts;
    for (const Report& report : reports)
        parts << report.id + u' ' + edgeName(report.edge);
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// Runs all cases against one compositor, bus and fake keyboard. A case makes a Recorder and a
// back-end, starts it, sends keys, and calls settle() before it compares counts, because reports
// arrive from another thread. Those that touch kwinrc then stop or destroy the back-end and
// compare the file with m_baseline. init() and cleanup() bring file, state folder and keys back
// between cases, so a failed one does not spoil the next.
class KdeShortcutsTest : public QObject {
    Q_OBJECT

private:
    // Connected once in initTestCase() and shared by the cases, so a key left down by one would
    // still be down in the next; see cleanup().
    KWinFakeInput m_input;
    QByteArray m_baseline;  // kwinrc as KWin left it
    // A new folder for each case, where the back-end keeps kde-kwinrc-entries.json. Back-ends are
    // local to the cases and gone before init() replaces it.
    std::unique_ptr<QTemporaryDir> m_state;

    // Makes a back-end that is not started yet. Token and object path are parameters because
    // takenCombinationIsNoticed() has two alive at once under the same service name, and they must
    // not answer for each other.
    std::unique_ptr<KdeShortcuts> backEnd(bool consent, const QString& token = QStringLiteral("sovri_test"),
                                          const QString& objectPath = QStringLiteral("/app/sovri/test/ModifierTaps"))
    {
        KdeShortcuts::Options options;
        options.serviceName = testService;
        options.objectPath = objectPath;
        options.sessionToken = token;
        options.stateFolder = m_state->path();
        options.kwinrcPath = KWinSession::current()->kwinrcPath();
        // Captured by value: the back-end keeps the function after this call has returned.
        options.mayWriteKwinrc = [consent] { return consent; };
        return std::make_unique<KdeShortcuts>(std::move(options));
    }

    // The callbacks hold the recorder by reference, so it has to outlive the back-end; cases
    // declare the recorder first and locals are destroyed in reverse. The flush lets the caller
    // read kwinrc and the notices as soon as this returns.
    static void start(KdeShortcuts& shortcuts, const QList<HotkeyDefinition>& definitions, Recorder& recorder)
    {
        shortcuts.start(
            definitions, [&recorder](const QString& id, Edge edge) { recorder.report(id, edge); },
            [&recorder](const QString& text) { recorder.notice(text); });
        shortcuts.flush();
    }

    // Keys go down in the given order and up in reverse. {Ctrl, Alt, V} releases V, then Alt, then
    // Ctrl, so the modifiers are held for as long as V is. A single modifier makes a tap.
    void press(std::initializer_list<quint32> keys)
    {
        for (const quint32 key : keys)
            m_input.key(key, true);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            m_input.key(*it, false);
        m_input.sync();
    }

    // Every call KWin made for the keys sent so far has reached the back-end's sink: the keys are
    // handled (the round trip), KWin's calls leave before its answer to ours, and the back-end
    // has worked what came before the flush.
    void settle(KdeShortcuts& shortcuts)
    {
        // Needed before a count that must be exact. The three steps depend on their order: a flush
        // before the ping could miss a call still on its way. A failing QVERIFY here marks the
        // case failed but returns only from this helper.
        QVERIFY(m_input.sync());
        const QDBusMessage ping
            = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"),
                                             QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        // The answer's content is not looked at; only that KWin has answered matters, since its
        // earlier calls went out first.
        QDBusConnection::sessionBus().call(ping, QDBus::Block, 10000);
        shortcuts.flush();
    }

    // KWin reads kwinrc again a moment after its reconfigure: taps until the tap is seen.
    bool tapUntilLive(Recorder& recorder, quint32 key, const HotkeyDefinition& definition)
    {
        // Each round taps once and waits 300 ms, for 20 s at most. The tap that is seen may not be
        // the only one that fires, so callers settle() and take a new count before they expect an
        // exact number.
        QDeadlineTimer deadline(20s);
        while (!deadline.hasExpired()) {
            const qsizetype before = recorder.count();
            press({key});
            if (recorder.waitForReport(definition.id(), Edge::tapped, before, 300ms))
                return true;
        }
        return false;
    }

    // Presses a combination until the portal's shortcut fires; then waits for its release.
    bool pressUntilLive(Recorder& recorder, std::initializer_list<quint32> keys, const HotkeyDefinition& definition)
    {
        // The same retry as tapUntilLive(), with 500 ms a round. press() has already let the keys
        // go when the wait starts, so after the pressed edge its released edge is due without
        // another key.
        QDeadlineTimer deadline(20s);
        while (!deadline.hasExpired()) {
            const qsizetype before = recorder.count();
            press(keys);
            // Both waits search from the same index, so it does not matter if the release is
            // already in the list when the press is found.
            if (recorder.waitForReport(definition.id(), Edge::pressed, before, 500ms))
                return recorder.waitForReport(definition.id(), Edge::released, before);
        }
        return false;
    }

    // Compares the whole file, so a changed blank line or spacing fails too. As in settle(), a
    // failure returns only from here and the case runs on.
    void expectBaseline(const char* when)
    {
        const QByteArray now = readAll(KWinSession::current()->kwinrcPath());
        QVERIFY2(now == m_baseline,
                 qPrintable(QStringLiteral("kwinrc %1:\n%2\n--- expected:\n%3")
                                .arg(QLatin1String(when), QString::fromUtf8(now), QString::fromUtf8(m_baseline))));
    }

private slots:
    // The order counts: the bus name and the event loop come before the first back-end so that
    // KWin's calls can be delivered, and the baseline is read last, once the session and its
    // window are up. When this fails, Qt Test does not run the cases.
    void initTestCase()
    {
        SOVRI_REQUIRE_KWIN();
        QVERIFY2(QDBusConnection::sessionBus().registerService(testService), "cannot take the test's service name");
        // QtDBus holds back incoming calls on the default connections until the main thread's
        // event loop has run once; the tests never run it otherwise.
        QCoreApplication::processEvents();
        QString error;
        QVERIFY2(KWinSession::current()->startTargetWindow(&error),
                 qPrintable(error + u'\n' + KWinSession::current()->logs()));
        QVERIFY2(m_input.connect(KWinSession::current()->socketName(), &error), qPrintable(error));
        m_baseline = readAll(KWinSession::current()->kwinrcPath());
    }

    // Writes the baseline back even if the previous case failed halfway with an entry of ours in
    // the file. The new state folder keeps the next back-end from taking that case's leftovers for
    // a crashed run.
    void init()
    {
        m_state = std::make_unique<QTemporaryDir>();
        QVERIFY(m_state->isValid());
        QVERIFY(writeAll(KWinSession::current()->kwinrcPath(), m_baseline));
    }

    // A case that failed midway leaves no key held for the next.
    void cleanup()
    {
        // This also runs after cases that use no keyboard, and when the connection was not made.
        if (!m_input.isConnected())
            return;
        // Letters go up before the modifiers, as in press().
        for (const quint32 key : {KEY_V, KEY_B, KEY_X, KEY_LEFTALT, KEY_LEFTSHIFT, KEY_LEFTCTRL})
            m_input.key(key, false);
        m_input.sync();
    }

    void probe_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("portals");
        QTest::addColumn<KdeShortcuts::Availability>("expected");

        QTest::newRow("KDE") << "KDE"
                             << "/usr/share/xdg-desktop-portal/portals" << KdeShortcuts::Availability::served;
        // The variable is a colon-separated list: one matching name is enough, in whatever case it
        // is written.
        QTest::newRow("KDE among others")
            << "foo:kde"
            << "/usr/share/xdg-desktop-portal/portals" << KdeShortcuts::Availability::served;
        // The portals folder is the same as in the KDE row, so this shows that the desktop's name
        // decides, not what is installed.
        QTest::newRow("GNOME with the KDE backend installed")
            << "GNOME"
            << "/usr/share/xdg-desktop-portal/portals" << KdeShortcuts::Availability::notKde;
        QTest::newRow("no desktop") << ""
                                    << "/usr/share/xdg-desktop-portal/portals" << KdeShortcuts::Availability::notKde;
        // The desktop matches here, so the empty result of the folder is what the answer rests on.
        QTest::newRow("KDE without its portal backend") << "KDE"
                                                        << "/nonexistent" << KdeShortcuts::Availability::noKdeBackend;
    }

    void probe()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, portals);
        QFETCH(KdeShortcuts::Availability, expected);
        // Starts empty instead of copying the system's environment, so the result hangs on the
        // row's value and not on the desktop the tests are run from.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        QCOMPARE(KdeShortcuts::probe(environment, QDBusConnection::sessionBus(), portals), expected);
    }

    void probeWithoutTheBackendOnTheBus()
    {
        QProcessEnvironment environment;
        // KDE is set so that the desktop check cannot answer notKde before the bus is looked at.
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        // Nothing listens at this address, so the connection object exists but is not connected.
        QDBusConnection bare
            = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("bare"));
        QCOMPARE(KdeShortcuts::probe(environment, bare), KdeShortcuts::Availability::noBus);
        QDBusConnection::disconnectFromBus(QStringLiteral("bare"));
    }

    void portalTriggers_data()
    {
        QTest::addColumn<HotkeyDefinition>("definition");
        // No value means the portal cannot express the definition, which is different from an
        // empty trigger.
        QTest::addColumn<std::optional<QString>>("trigger");

        QTest::newRow("Ctrl+Alt+V") << ctrlAltV << std::optional<QString>(QStringLiteral("CTRL+ALT+v"));
        // Command becomes LOGO, and a named key keeps its capitals, while the letter in the row
        // above is lower case.
        QTest::newRow("Shift+Super+F5") << combination(96, ModifierFlag::shift | ModifierFlag::command)
                                        << std::optional<QString>(QStringLiteral("SHIFT+LOGO+F5"));
        // There is no key to name, so a lone modifier has to go through kwinrc instead.
        QTest::newRow("Ctrl alone") << ctrlTap << std::optional<QString>();
        QTest::newRow("Fn+V") << combination(storedV, ModifierFlag::function) << std::optional<QString>();
    }

    void portalTriggers()
    {
        QFETCH(HotkeyDefinition, definition);
        QFETCH(std::optional<QString>, trigger);
        QCOMPARE(KdeShortcuts::portalTrigger(definition), trigger);
    }

    void kwinrcEdit_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("addedGroup");

        // The new line goes after the last entry of the group, not at its end, so the blank line
        // still separates it from [Windows]. The escaped comma in the user's value has to pass
        // through untouched.
        QTest::newRow("after the user's entry, before a blank and the next group")
            << QByteArray("# mine\n[ModifierOnlyShortcuts]\nMeta=a,b\\,c,d\n\n[Windows]\nX=1\n")
            << QByteArray("# mine\n[ModifierOnlyShortcuts]\nMeta=a,b\\,c,d\nControl=ours\n\n[Windows]\nX=1\n") << false;
        QTest::newRow("the user's own value, with its spacing, replaced")
            << QByteArray("[ModifierOnlyShortcuts]\nControl = theirs\\s\nMeta=x\n")
            << QByteArray("[ModifierOnlyShortcuts]\nControl=ours\nMeta=x\n") << false;
        // In KConfig, [$e] is an option on the same key, so the line is replaced. [de] in the next
        // row is a language, which makes it an entry of its own that stays.
        QTest::newRow("options on the key") << QByteArray("[ModifierOnlyShortcuts]\nControl[$e]=$HOME\n")
                                            << QByteArray("[ModifierOnlyShortcuts]\nControl=ours\n") << false;
        QTest::newRow("a localised key is another entry")
            << QByteArray("[ModifierOnlyShortcuts]\nControl[de]=x\n")
            << QByteArray("[ModifierOnlyShortcuts]\nControl[de]=x\nControl=ours\n") << false;
        QTest::newRow("a sub-group is another group")
            << QByteArray("[ModifierOnlyShortcuts][Sub]\nControl=x\n")
            << QByteArray("[ModifierOnlyShortcuts][Sub]\nControl=x\n\n[ModifierOnlyShortcuts]\nControl=ours\n") << true;
        // A later entry wins in KConfig, so ours has to go into the second block. It lands after
        // Alt=b and before the comment, because a comment is not an entry.
        QTest::newRow("the group twice: the last counts")
            << QByteArray("[ModifierOnlyShortcuts]\nShift=a\n[Other]\n[ModifierOnlyShortcuts]\nAlt=b\n# trailing\n")
            << QByteArray(
                   "[ModifierOnlyShortcuts]\nShift=a\n[Other]\n[ModifierOnlyShortcuts]\nAlt=b\nControl=ours\n# trailing\n")
            << false;
        QTest::newRow("an empty group of the user's")
            << QByteArray("[ModifierOnlyShortcuts]\n[Other]\nA=1")
            << QByteArray("[ModifierOnlyShortcuts]\nControl=ours\n[Other]\nA=1") << false;
        // The [$i] mark does not make it another group, so none is added. The last line has no
        // line end, and one is put in before ours; otherwise the two would run together.
        QTest::newRow("an immutable group")
            << QByteArray("[ModifierOnlyShortcuts][$i]\nMeta=x")
            << QByteArray("[ModifierOnlyShortcuts][$i]\nMeta=x\nControl=ours\n") << false;
        QTest::newRow("no group") << QByteArray("[Windows]\nX=1\n")
                                  << QByteArray("[Windows]\nX=1\n\n[ModifierOnlyShortcuts]\nControl=ours\n") << true;
        QTest::newRow("no group, no final line end")
            << QByteArray("[Windows]\nX=1") << QByteArray("[Windows]\nX=1\n\n[ModifierOnlyShortcuts]\nControl=ours\n")
            << true;
        // A new group normally gets a blank line before it; with nothing above, there is none.
        QTest::newRow("an empty file") << QByteArray() << QByteArray("[ModifierOnlyShortcuts]\nControl=ours\n") << true;
        // With no entry in the group, ours goes right below the header, and the commented line is
        // neither replaced nor counted as the old value.
        QTest::newRow("a comment that looks like the entry")
            << QByteArray("[ModifierOnlyShortcuts]\n#Control=old\n")
            << QByteArray("[ModifierOnlyShortcuts]\nControl=ours\n#Control=old\n") << false;
    }

    // Written, then put back: the file the user had, byte for byte (a file without a final line
    // end gets one when the group was added to it).
    void kwinrcEdit()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, expected);
        QFETCH(bool, addedGroup);
        const QByteArrayView group = "ModifierOnlyShortcuts";
        // Taken before the edit, as it is what restored() puts back later. It is empty if the
        // group had no such entry, and then our line is just removed.
        const std::optional<QByteArray> previous = KwinrcText::entryLine(before, group, "Control");
        const KwinrcText::Edit edit = KwinrcText::withEntry(before, group, "Control", "Control=ours");
        QCOMPARE(edit.text, expected);
        QCOMPARE(edit.addedGroup, addedGroup);
        QCOMPARE(KwinrcText::entryLine(edit.text, group, "Control"), std::optional<QByteArray>("Control=ours"));
        // addedGroup tells it whether the header is ours to remove. In the row with the user's
        // empty group it is false, and the header stays.
        QByteArray back = KwinrcText::restored(edit.text, group, "Control", "Control=ours", previous, edit.addedGroup);
        QByteArray original = before;
        // A line end is expected only where our line went last. "[Windows]\nX=1" and the immutable
        // group gain one; "[Other]\nA=1" keeps its bare end, because the entry went in further up.
        if (!original.isEmpty() && !original.endsWith('\n') && edit.text.endsWith("Control=ours\n"))
            original += '\n';
        QCOMPARE(back, original);
    }

    // KWin saved the file while our entry was in it: KConfig's layout, a blank line after each group.
    void kwinrcRestoreAfterKConfigSaved_data()
    {
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QByteArray>("expected");

        // The header, our line and one blank line go; the blank line after x=1 stays, so [A] and
        // [B] are still one blank line apart.
        QTest::newRow("between groups") << QByteArray("[A]\nx=1\n\n[ModifierOnlyShortcuts]\nControl=ours\n\n[B]\ny=2\n")
                                        << QByteArray("[A]\nx=1\n\n[B]\ny=2\n");
        QTest::newRow("first group") << QByteArray("[ModifierOnlyShortcuts]\nControl=ours\n\n[B]\ny=2\n")
                                     << QByteArray("[B]\ny=2\n");
        // Here the blank line above the group goes with it, since nothing follows for it to
        // separate.
        QTest::newRow("last group") << QByteArray("[A]\nx=1\n\n[ModifierOnlyShortcuts]\nControl=ours\n")
                                    << QByteArray("[A]\nx=1\n");
    }

    void kwinrcRestoreAfterKConfigSaved()
    {
        QFETCH(QByteArray, saved);
        QFETCH(QByteArray, expected);
        // No previous line and an added group: the state after an edit that had to make the group
        // itself.
        QCOMPARE(KwinrcText::restored(saved, "ModifierOnlyShortcuts", "Control", "Control=ours", std::nullopt, true),
                 expected);
    }

    // The line is no longer the one we wrote, so it belongs to the user. The text comes back
    // whole, header included, although the group is passed as added by us.
    void kwinrcRestoreLeavesAChangedLine()
    {
        const QByteArray changed = "[ModifierOnlyShortcuts]\nControl=the user's since\n";
        QCOMPARE(KwinrcText::restored(changed, "ModifierOnlyShortcuts", "Control", "Control=ours", std::nullopt, true),
                 changed);
    }

    // The default dictation shortcut, Ctrl alone, from the native window: a tap starts, a tap finishes.
    void controlTapFiresTwice()
    {
        SOVRI_REQUIRE_KWIN();
        Recorder recorder;
        auto shortcuts = backEnd(true);
        start(*shortcuts, {ctrlTap}, recorder);
        // The value is service, object path, interface and method, separated by commas: what KWin
        // calls when Control is tapped.
        QVERIFY2(readAll(KWinSession::current()->kwinrcPath())
                     .contains("Control=" + testService.toUtf8()
                               + ",/app/sovri/test/ModifierTaps,app.sovri.mac.ModifierTaps,ControlTapped"),
                 readAll(KWinSession::current()->kwinrcPath()).constData());
        QVERIFY2(tapUntilLive(recorder, KEY_LEFTCTRL, ctrlTap), qPrintable(KWinSession::current()->logs()));
        settle(*shortcuts);
        // tapUntilLive() may have needed several taps, so the two that count are measured from
        // here.
        const qsizetype first = recorder.count();
        press({KEY_LEFTCTRL});
        // The Control entry covers both Ctrl keys, so the right one has to report the same id.
        press({KEY_RIGHTCTRL});
        QVERIFY(recorder.waitForReports(first + 2));
        // Waiting for first + 2 would not notice a third report; after settling, the exact size
        // can be compared.
        settle(*shortcuts);
        const QList<Report> reports = recorder.reports();
        QCOMPARE(reports.size(), first + 2);
        for (const Report& report : reports) {
            QCOMPARE(report.id, ctrlTap.id());
            QCOMPARE(report.edge, Edge::tapped);
        }
        QVERIFY(recorder.notices().isEmpty());
        shortcuts->stop();
        // stop() is worked on the back-end's thread; without the flush the file could be read
        // before the entry is out.
        shortcuts->flush();
        expectBaseline("after stop");
    }

    void combinationPressAndRelease_data()
    {
        // Both rows expect the same edges: the back-end reports press and release as they happen,
        // whatever the activation is.
        QTest::addColumn<ShortcutActivation>("activation");
        QTest::newRow("toggle") << ShortcutActivation::toggle;
        QTest::newRow("hold") << ShortcutActivation::hold;
    }

    void combinationPressAndRelease()
    {
        SOVRI_REQUIRE_KWIN();
        QFETCH(ShortcutActivation, activation);
        const HotkeyDefinition definition
            = combination(storedV, ModifierFlag::control | ModifierFlag::option, activation);
        Recorder recorder;
        auto shortcuts = backEnd(true);
        start(*shortcuts, {definition}, recorder);
        QVERIFY2(recorder.notices().isEmpty(), qPrintable(recorder.notices().join(u'\n')));
        // Held: pressed now, released only when V goes up.
        m_input.key(KEY_LEFTCTRL, true);
        m_input.key(KEY_LEFTALT, true);
        m_input.key(KEY_V, true);
        // No retry here: the combination must be live when start() returns, unlike a modifier tap,
        // which waits for KWin to read kwinrc.
        QVERIFY2(recorder.waitForReports(1), qPrintable(KWinSession::current()->logs()));
        QCOMPARE(recorder.reports().constFirst().id, definition.id());
        QCOMPARE(recorder.reports().constFirst().edge, Edge::pressed);
        m_input.key(KEY_V, false);
        m_input.key(KEY_LEFTALT, false);
        m_input.key(KEY_LEFTCTRL, false);
        QVERIFY(recorder.waitForReports(2));
        QCOMPARE(recorder.reports().at(1).id, definition.id());
        QCOMPARE(recorder.reports().at(1).edge, Edge::released);
        shortcuts->stop();
        shortcuts->flush();
        // No report after stop.
        press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_V});
        // Two reports are there already, so a third would be one after stop. When the case passes,
        // this takes the full 500 ms.
        QVERIFY(!recorder.waitForReports(3, 500ms));
    }

    // Ctrl+C, Ctrl+click, typing, and the combination's key with other modifiers reach the window
    // and fire nothing; then one tap and one combination fire once each.
    void otherKeysDoNotFire()
    {
        SOVRI_REQUIRE_KWIN();
        Recorder recorder;
        auto shortcuts = backEnd(true);
        start(*shortcuts, {ctrlTap, ctrlAltV}, recorder);
        QVERIFY(tapUntilLive(recorder, KEY_LEFTCTRL, ctrlTap));
        settle(*shortcuts);
        const qsizetype before = recorder.count();
        // Marks where the window's log stands, so that only lines from the keys below are looked
        // at.
        const qsizetype windowLines = KWinSession::current()->targetWindowLines().size();

        press({KEY_LEFTCTRL, KEY_C});
        // The click has to land on the target window, which the "button Ctrl+Left" line further
        // down proves.
        m_input.moveTo(500, 400);
        m_input.key(KEY_LEFTCTRL, true);
        m_input.button(BTN_LEFT, true);
        m_input.button(BTN_LEFT, false);
        m_input.key(KEY_LEFTCTRL, false);
        press({KEY_A});
        press({KEY_B});
        press({KEY_V});
        // From here on Ctrl+Alt+V is approached with one modifier missing or another in its place.
        // The Ctrl presses also must not count as taps, because another key came in between.
        press({KEY_LEFTCTRL, KEY_V});
        press({KEY_LEFTALT, KEY_V});
        press({KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V});
        settle(*shortcuts);
        QVERIFY2(recorder.count() == before, qPrintable(describe(recorder.reports().mid(before))));
        // The window's log trails behind the keys, so it is polled. "press V" must match a whole
        // line, and plain V was sent after the click, A and B, so their lines can be checked once
        // it is there.
        QTRY_VERIFY_WITH_TIMEOUT(
            KWinSession::current()->targetWindowLines().mid(windowLines).contains(QStringLiteral("press V")), 10000);
        const QStringList seen = KWinSession::current()->targetWindowLines().mid(windowLines);
        QVERIFY2(seen.contains(QStringLiteral("button Ctrl+Left")) && seen.contains(QStringLiteral("press A"))
                     && seen.contains(QStringLiteral("press B")),
                 qPrintable(seen.join(u' ')));

        press({KEY_LEFTCTRL});
        press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_V});
        // Three reports: one for the tap, and pressed and released for the combination.
        QVERIFY(recorder.waitForReports(before + 3));
        settle(*shortcuts);
        const QList<Report> after = recorder.reports().mid(before);
        QVERIFY2(after.size() == 3, qPrintable(describe(after)));
        // Counted by kind and not by position: taps come as calls from KWin and combinations
        // through the portal, so their order is not fixed.
        int taps = 0, presses = 0, releases = 0;
        for (const Report& report : after) {
            taps += report.id == ctrlTap.id() && report.edge == Edge::tapped;
            presses += report.id == ctrlAltV.id() && report.edge == Edge::pressed;
            releases += report.id == ctrlAltV.id() && report.edge == Edge::released;
        }
        QCOMPARE(taps, 1);
        QCOMPARE(presses, 1);
        QCOMPARE(releases, 1);
        shortcuts->stop();
        shortcuts->flush();
    }

    // A changed shortcut works at once, and the one it replaced fires no more.
    void changedShortcutIsLiveAndOldOneGone()
    {
        SOVRI_REQUIRE_KWIN();
        Recorder recorder;
        auto shortcuts = backEnd(true);
        start(*shortcuts, {ctrlTap, ctrlAltV}, recorder);
        // Both old shortcuts are seen working first; otherwise their silence later would prove
        // nothing.
        QVERIFY(tapUntilLive(recorder, KEY_LEFTCTRL, ctrlTap));
        QVERIFY(pressUntilLive(recorder, {KEY_LEFTCTRL, KEY_LEFTALT, KEY_V}, ctrlAltV));

        const HotkeyDefinition ctrlAltB = combination(storedB, ModifierFlag::control | ModifierFlag::option);
        // The list replaces the old one as a whole: what is not in it is dropped.
        shortcuts->update({altTap, ctrlAltB});
        shortcuts->flush();
        const QByteArray kwinrc = readAll(KWinSession::current()->kwinrcPath());
        QVERIFY2(!kwinrc.contains("ControlTapped") && kwinrc.contains("Alt=" + testService.toUtf8()),
                 kwinrc.constData());
        // Reports of the old shortcuts still under way must arrive before the count is taken, or
        // they would look like new ones.
        settle(*shortcuts);
        const qsizetype before = recorder.count();
        // The new combination fires at its first press.
        press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_V});
        press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_B});
        QVERIFY(recorder.waitForReports(before + 2));
        // The old Ctrl+Alt+V was pressed first, so it would have taken these places if it were
        // still bound. Both belong to Ctrl+Alt+B: its press and its release.
        QCOMPARE(recorder.reports().at(before).id, ctrlAltB.id());
        QCOMPARE(recorder.reports().at(before + 1).id, ctrlAltB.id());
        QVERIFY(tapUntilLive(recorder, KEY_LEFTALT, altTap));
        settle(*shortcuts);
        const qsizetype live = recorder.count();
        press({KEY_LEFTCTRL});
        press({KEY_LEFTALT});
        // Ctrl and Alt are each tapped once, but only one report may come. The settle and the
        // exact count below catch one from the old Ctrl tap.
        QVERIFY(recorder.waitForReports(live + 1));
        settle(*shortcuts);
        const QList<Report> after = recorder.reports().mid(before);
        for (const Report& report : after)
            QVERIFY2(report.id == ctrlAltB.id() || report.id == altTap.id(), qPrintable(describe(after)));
        QCOMPARE(recorder.count(), live + 1);
        QCOMPARE(recorder.reports().constLast().id, altTap.id());
        shortcuts->stop();
        shortcuts->flush();
        expectBaseline("after stop");
    }

    void userEntriesKept_data()
    {
        QTest::addColumn<QByteArray>("userPart");
        QTest::addColumn<bool>("replacesTheirs");

        QTest::newRow("the user's Meta entry and other groups") << QByteArray(
            "\n# my own launcher\n[ModifierOnlyShortcuts]\nMeta=org.kde.plasmashell,/PlasmaShell,org.kde.PlasmaShell,"
            "activateLauncherMenu\n\n[Windows]\nTitle\\sWith\\sEscapes=a\\,b\\\\c\nBorderless=true\n")
                                                                << false;
        // The spaces around the equals sign, the empty Meta and the [$i] mark are there because a
        // parser that rewrote lines would lose them.
        QTest::newRow("the user's own Control entry") << QByteArray(
            "\n[ModifierOnlyShortcuts]\nControl = org.kde.krunner,/App,org.kde.krunner.App,display\nMeta=\n\n"
            "[Windows][$i]\nA=1\n") << true;
    }

    // Their entries stay; ours goes at stop, and theirs comes back, byte for byte.
    void userEntriesKept()
    {
        SOVRI_REQUIRE_KWIN();
        QFETCH(QByteArray, userPart);
        QFETCH(bool, replacesTheirs);
        // The user's part becomes the expected content, so expectBaseline() needs no special case.
        // The guard shortens it again however the case ends, a failed check included, since init()
        // writes m_baseline for the next case.
        m_baseline += userPart;
        const auto restoreBaseline = qScopeGuard([&] { m_baseline.chop(userPart.size()); });
        QVERIFY(writeAll(KWinSession::current()->kwinrcPath(), m_baseline));

        Recorder recorder;
        auto shortcuts = backEnd(true);
        start(*shortcuts, {ctrlTap, ctrlAltV}, recorder);
        const QByteArray during = readAll(KWinSession::current()->kwinrcPath());
        QVERIFY2(during.contains("Control=" + testService.toUtf8()), during.constData());
        if (replacesTheirs)
            QVERIFY(!during.contains("org.kde.krunner"));
        else
            QVERIFY(during.contains("activateLauncherMenu"));
        QVERIFY(during.contains("[Windows]"));
        // The record of what was replaced must exist for as long as our entry is in kwinrc;
        // nextStartRepairsACrashedRun() depends on it. It goes away with the entry.
        QVERIFY(QFile::exists(m_state->filePath(QStringLiteral("kde-kwinrc-entries.json"))));
        QVERIFY(tapUntilLive(recorder, KEY_LEFTCTRL, ctrlTap));
        shortcuts->stop();
        shortcuts->flush();
        expectBaseline("after stop");
        QVERIFY(!QFile::exists(m_state->filePath(QStringLiteral("kde-kwinrc-entries.json"))));
    }

    // Without consent kwinrc is not touched: the combination still works, and the user is told.
    void noConsentNoKwinrc()
    {
        SOVRI_REQUIRE_KWIN();
        Recorder recorder;
        auto shortcuts = backEnd(false);
        start(*shortcuts, {ctrlTap, ctrlAltV}, recorder);
        expectBaseline("without consent");
        // Exact without waiting, because start() has flushed.
        QCOMPARE(recorder.notices().size(), 1);
        QVERIFY(recorder.notices().constFirst().contains(QStringLiteral("kwinrc")));
        QVERIFY(pressUntilLive(recorder, {KEY_LEFTCTRL, KEY_LEFTALT, KEY_V}, ctrlAltV));
        // The tap is asked for again and still cannot be had, but the user has been told and the
        // count must stay at one.
        shortcuts->update({ctrlTap});
        shortcuts->flush();
        QCOMPARE(recorder.notices().size(), 1);  // once
        shortcuts->stop();
        shortcuts->flush();
        expectBaseline("after stop");
    }

    // The settings' switch: turned on, the next update writes the entry; turned off again, the
    // next update takes it out and kwinrc is the user's again.
    void consentFromTheSettingsComesAndGoes()
    {
        SOVRI_REQUIRE_KWIN();
        Recorder recorder;
        auto shortcuts = backEnd(false);
        start(*shortcuts, {ctrlTap}, recorder);
        expectBaseline("before the switch");
        // Replaces the answer of the consent function, which stays false in this case.
        shortcuts->setConfigurationAllowed(true);
        shortcuts->update({ctrlTap});
        shortcuts->flush();
        QVERIFY(readAll(KWinSession::current()->kwinrcPath()).contains("Control=" + testService.toUtf8()));
        QVERIFY(tapUntilLive(recorder, KEY_LEFTCTRL, ctrlTap));
        shortcuts->setConfigurationAllowed(false);
        // The definitions are the same as before, so the update has to act on the changed
        // permission and not only on a changed list.
        shortcuts->update({ctrlTap});
        shortcuts->flush();
        expectBaseline("after the switch went off");
        shortcuts->stop();
        shortcuts->flush();
    }

    // Ctrl+Shift alone (the default translation shortcut) cannot be had; said plainly, once.
    void twoModifiersAreNoticed()
    {
        SOVRI_REQUIRE_KWIN();
        Recorder recorder;
        auto shortcuts = backEnd(true);
        const HotkeyDefinition ctrlShift
            = modifierAlone(ModifierFlag::control | ModifierFlag::shift, HotkeyAction::translate);
        start(*shortcuts, {ctrlTap, ctrlShift}, recorder);
        QCOMPARE(recorder.notices().size(), 1);
        QVERIFY(recorder.notices().constFirst().contains(QStringLiteral("Ctrl+Shift")));
        // Ctrl alone is dropped and only the impossible shortcut is left, so no entry with our
        // service name may remain, and the notice is not repeated.
        shortcuts->update({ctrlShift});
        shortcuts->flush();
        QCOMPARE(recorder.notices().size(), 1);
        QVERIFY(!readAll(KWinSession::current()->kwinrcPath()).contains(testService.toUtf8()));
    }

    // A combination another component holds is refused by kglobalaccel, and the user is told.
    void takenCombinationIsNoticed()
    {
        SOVRI_REQUIRE_KWIN();
        Recorder holder;
        // Its own session token makes it another component to kglobalaccel, which is what turns
        // the same combination into a conflict.
        auto other = backEnd(true, QStringLiteral("sovri_test_other"), QStringLiteral("/app/sovri/test/OtherTaps"));
        const HotkeyDefinition ctrlAltX = combination(storedX, ModifierFlag::control | ModifierFlag::option);
        // Has to be bound before the second back-end starts: the first one to ask keeps the
        // combination.
        start(*other, {ctrlAltX}, holder);
        QVERIFY(holder.notices().isEmpty());

        Recorder recorder;
        auto shortcuts = backEnd(true);
        start(*shortcuts, {ctrlAltX, ctrlAltV}, recorder);
        QCOMPARE(recorder.notices().size(), 1);
        // The notice is in Chinese; this word says that the combination is taken.
        QVERIFY2(recorder.notices().constFirst().contains(QStringLiteral("占用")),
                 qPrintable(recorder.notices().constFirst()));
        // The holder has it; ours does not fire, the other combination does.
        press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_X});
        QVERIFY(holder.waitForReports(1));
        // One refused combination must not take the others in the same list down with it.
        QVERIFY(pressUntilLive(recorder, {KEY_LEFTCTRL, KEY_LEFTALT, KEY_V}, ctrlAltV));
        for (const Report& report : recorder.reports())
            QCOMPARE(report.id, ctrlAltV.id());
        shortcuts->stop();
        shortcuts->flush();
        other->stop();
        other->flush();
    }

    // Destroyed without stop(): no entry of ours is left.
    void destructorLeavesNothing()
    {
        SOVRI_REQUIRE_KWIN();
        Recorder recorder;
        {
            // The inner scope ends the back-end without stop(), while the recorder outside is
            // still there for its callbacks.
            auto shortcuts = backEnd(true);
            start(*shortcuts, {ctrlTap, altTap, ctrlAltV}, recorder);
            // Checked while it runs, so that the clean file afterwards means entries were removed
            // and not that none were written.
            QVERIFY(readAll(KWinSession::current()->kwinrcPath()).contains("AltTapped"));
        }
        expectBaseline("after the destructor");
        QVERIFY(!QFile::exists(m_state->filePath(QStringLiteral("kde-kwinrc-entries.json"))));
        // Nor a shortcut in kglobalaccel, which would keep its keys: our component is empty, or
        // gone (kglobalaccel drops an empty one at some point).
        const QDBusMessage find
            = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                             QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("getComponent"))
              << QStringLiteral("sovri_test");
        // An error reply is taken as the component being gone, which is as good as empty.
        const QDBusReply<QDBusObjectPath> component = QDBusConnection::sessionBus().call(find);
        if (!component.isValid())
            return;
        const QDBusReply<QStringList> names = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.kglobalaccel"), component.value().path(),
            QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("shortcutNames")));
        // The component may vanish between the two calls, so UnknownObject is accepted; another
        // error fails. The list is empty in that case and passes the next check.
        QVERIFY2(names.isValid() || names.error().type() == QDBusError::UnknownObject,
                 qPrintable(names.error().message()));
        QVERIFY2(names.value().isEmpty(), qPrintable(names.value().join(u' ')));
    }

    // A run that ended without stop() (a crash) left its entries and the user's values: the next
    // start puts them back.
    void nextStartRepairsACrashedRun()
    {
        SOVRI_REQUIRE_KWIN();
        // An entry of the user's that ours will replace, so the repair has to bring a value back
        // and not just delete a line.
        m_baseline += "\n[ModifierOnlyShortcuts]\nControl=theirs\n";
        const auto restoreBaseline
            = qScopeGuard([&] { m_baseline.chop(qsizetype(qstrlen("\n[ModifierOnlyShortcuts]\nControl=theirs\n"))); });
        QVERIFY(writeAll(KWinSession::current()->kwinrcPath(), m_baseline));
        const QString stateFile = m_state->filePath(QStringLiteral("kde-kwinrc-entries.json"));
        // The crash is staged: both files are copied while the back-end runs, its destructor then
        // cleans up, and the copies are written back as a killed process would have left them.
        QByteArray crashedKwinrc, crashedState;
        {
            Recorder recorder;
            auto shortcuts = backEnd(true);
            start(*shortcuts, {ctrlTap, altTap}, recorder);
            crashedKwinrc = readAll(KWinSession::current()->kwinrcPath());
            crashedState = readAll(stateFile);
        }
        // Without an entry and a record in the copies there would be nothing to repair and the
        // case would pass for no reason.
        QVERIFY(crashedKwinrc.contains("ControlTapped") && !crashedState.isEmpty());
        QVERIFY(writeAll(KWinSession::current()->kwinrcPath(), crashedKwinrc));
        QVERIFY(writeAll(stateFile, crashedState));

        Recorder recorder;
        auto shortcuts = backEnd(true);
        // Started with a combination only, so no new entry is written after the repair and the
        // file must equal the baseline exactly.
        start(*shortcuts, {ctrlAltV}, recorder);
        expectBaseline("after the next start");
        QVERIFY(!QFile::exists(stateFile));
    }
};

SOVRI_KWIN_TEST_MAIN(KdeShortcutsTest)

#include "tst_kdeshortcuts.moc"
