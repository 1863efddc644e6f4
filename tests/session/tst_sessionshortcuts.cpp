// Shortcut definitions under their rules, the recording bracket around the monitor, and the save
// confirmed against what was written.
#include "app/session/AppSession.h"

#include "core/model/hotkeys/HotkeyNormalization.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace sovri;

namespace {

// Builds a definition that does not use the function key. Without a key code it consists of its
// modifiers alone, like Ctrl+Shift. The name is read as Latin-1, so plain ASCII is expected.
HotkeyDefinition shortcut(HotkeyAction action, std::optional<qint64> keyCode, quint64 modifiers, const char* name,
                          ShortcutActivation activation = ShortcutActivation::toggle)
{
    return HotkeyDefinition{action, keyCode, modifiers, false, activation, QString::fromLatin1(name)};
}

// The defaults: dictate on Ctrl, translate on Ctrl+Shift, paste on Ctrl+Alt+V.
const HotkeyDefinition& dictate() { return defaultHotkeys().at(0); }
// Tied to the position in the default list; the confirmation test relies on the same position when
// it looks for the replaced shortcut at index 1.
const HotkeyDefinition& translate() { return defaultHotkeys().at(1); }

}  // namespace

// Changes the shortcuts of a session and checks three places that must agree: its preferences, the
// monitor twin and the repository twin. Each test starts from the three defaults, one for each
// action. Rules are checked through the return value, the error text and the list before and
// after. The recording tests count starts and stops of the monitor, as begin and end calls may
// repeat or overlap.
class SessionShortcutsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_fixture.make();
        // Makes the starting list certain, so the counts and positions below can be worked out
        // from three entries.
        m_fixture.session->modifyPreferences([](UserPreferences& p) { p.hotkeys = defaultHotkeys(); });
    }
    void cleanup() { m_fixture.reset(); }

    void theRules_data()
    {
        // These are appended to the defaults before the call, to bring an action close to its
        // limit.
        QTest::addColumn<QList<HotkeyDefinition>>("extra");
        QTest::addColumn<HotkeyDefinition>("definition");
        QTest::addColumn<std::optional<HotkeyDefinition>>("replacing");
        QTest::addColumn<QString>("error");  // empty: stored
        const HotkeyDefinition f6 = shortcut(HotkeyAction::dictate, 97, 0, "F6");
        // With the default Ctrl these make four shortcuts for dictation, exactly the number
        // allowed.
        const QList<HotkeyDefinition> threeMore{shortcut(HotkeyAction::dictate, 96, 0, "F5"), f6,
                                                shortcut(HotkeyAction::dictate, 98, 0, "F7")};
        QTest::newRow("a fifth for one action") << threeMore << shortcut(HotkeyAction::dictate, 100, 0, "F8")
                                                << std::optional<HotkeyDefinition>() << QStringLiteral("每项功能最多设置四个快捷键");
        // F8 takes the place of F6, so dictation goes from four to three and back to four, which
        // is within the limit.
        QTest::newRow("a replacement is not counted")
            << threeMore << shortcut(HotkeyAction::dictate, 100, 0, "F8") << std::optional<HotkeyDefinition>(f6)
            << QString();
        // Modifiers without a key, the same as the default for translation. The clash counts
        // across actions, although this one is for dictation.
        QTest::newRow("a signature another action holds")
            << QList<HotkeyDefinition>()
            << shortcut(HotkeyAction::dictate, std::nullopt, ModifierFlag::control | ModifierFlag::shift, "Ctrl+Shift")
            << std::optional<HotkeyDefinition>() << QStringLiteral("这个快捷键已被使用");
        // A shortcut does not clash with the one it replaces; otherwise saving it unchanged would
        // be refused.
        QTest::newRow("replaced by itself") << QList<HotkeyDefinition>() << translate()
                                            << std::optional<HotkeyDefinition>(translate()) << QString();
        // F9 is not in the list, as if removed in the meantime. The new shortcut is still stored,
        // at the end.
        QTest::newRow("the replaced one is gone: appended")
            << QList<HotkeyDefinition>() << shortcut(HotkeyAction::translate, 100, 0, "F8")
            << std::optional<HotkeyDefinition>(shortcut(HotkeyAction::translate, 101, 0, "F9")) << QString();
    }

    void theRules()
    {
        QFETCH(QList<HotkeyDefinition>, extra);
        QFETCH(HotkeyDefinition, definition);
        QFETCH(std::optional<HotkeyDefinition>, replacing);
        QFETCH(QString, error);
        AppSession& session = *m_fixture.session;
        session.modifyPreferences([&](UserPreferences& p) { p.hotkeys.append(extra); });
        // A copy, not a reference, since the save below changes the list.
        const QList<HotkeyDefinition> before = session.preferences().hotkeys;
        const bool stored = session.saveHotkey(definition, replacing);
        QCOMPARE(stored, error.isEmpty());
        QCOMPARE(session.currentError().value_or(QString()), error);
        if (!stored) {
            // A refused shortcut leaves the list exactly as it was, in content and order.
            QCOMPARE(session.preferences().hotkeys, before);
            return;
        }
        const QList<HotkeyDefinition>& after = session.preferences().hotkeys;
        QVERIFY(after.contains(definition));
        // Having something to replace is not enough, it must still be in the list. F8 for F6 keeps
        // six entries and takes index 4, after three defaults and F5. With F9 missing, three
        // entries become four and the new one is last.
        const bool replacedInPlace = replacing && before.contains(*replacing);
        QCOMPARE(after.size(), replacedInPlace ? before.size() : before.size() + 1);
        if (replacedInPlace)
            QCOMPARE(after.indexOf(definition), before.indexOf(*replacing));
        else
            QCOMPARE(after.last(), definition);
    }

    void removing()
    {
        AppSession& session = *m_fixture.session;
        const HotkeyDefinition second = shortcut(HotkeyAction::dictate, 96, 0, "F5");
        // Gives dictation a second shortcut, so that removing the default is allowed.
        QVERIFY(session.saveHotkey(second, std::nullopt));
        // Removal works by id here and by the whole definition below.
        session.removeHotkey(dictate().id());
        QVERIFY(!session.preferences().hotkeys.contains(dictate()));
        QCOMPARE(session.currentError(), std::nullopt);
        // Now the last one for dictation: the removal is refused and the shortcut stays.
        session.removeHotkey(second);
        QCOMPARE(session.currentError(), QStringLiteral("每项功能至少保留一个快捷键"));
        QVERIFY(session.preferences().hotkeys.contains(second));
    }

    void nothingChangesDuringACapture()
    {
        AppSession& session = *m_fixture.session;
        const QList<HotkeyDefinition> before = session.preferences().hotkeys;
        for (int step = 0; step < 3; ++step) {
            // Cleared each time, so each step has to set the message itself.
            session.setCurrentError(std::nullopt);
            // The first two steps run while listening. The third is idle but still cleaning up a
            // capture, which blocks changes just the same.
            session.setPhase(step == 2 ? CapturePhase::idle : CapturePhase::listening);
            session.setCleaningCapture(step == 2);
            if (step == 0)
                QVERIFY(!session.saveHotkey(shortcut(HotkeyAction::dictate, 96, 0, "F5"), std::nullopt));
            else if (step == 1)
                session.removeHotkey(translate());
            else
                QVERIFY(!session.beginShortcutConfiguration());
            QCOMPARE(session.currentError(), QStringLiteral("请先完成当前语音输入"));
        }
        QCOMPARE(session.preferences().hotkeys, before);
        QVERIFY(!session.isShortcutConfigurationActive());
    }

    void recordingStopsTheMonitorOnceAndEndingRestartsIt()
    {
        AppSession& session = *m_fixture.session;
        CallLog& log = *m_fixture.twins->log;
        session.startHotkeyMonitor(false);
        QVERIFY(session.beginShortcutConfiguration());
        // The second begin succeeds as well but finds the monitor already off, so there is no
        // second stop.
        QVERIFY(session.beginShortcutConfiguration());
        QCOMPARE(log.count(QStringLiteral("hotkeys.stop()")), 1);
        QVERIFY(!session.isHotkeyMonitorStarted());
        session.startHotkeyMonitor(true);  // as an activation would: stays off while recording
        QVERIFY(!session.isHotkeyMonitorStarted());
        session.endShortcutConfiguration();
        QVERIFY(session.isHotkeyMonitorStarted());
        // One start from the beginning of the test and one from ending the recording. The attempt
        // in between was turned away and adds none.
        QCOMPARE(log.count(QStringLiteral("hotkeys.start()")), 2);
        session.endShortcutConfiguration();  // harmless again
        QCOMPARE(log.count(QStringLiteral("hotkeys.start()")), 2);

        // With the legacy identity running the monitor stays off, with the notice.
        m_fixture.twins->identityMonitor->legacyRunning = true;
        // Recording itself is still possible; the legacy identity matters when the end tries to
        // restart the monitor.
        QVERIFY(session.beginShortcutConfiguration());
        session.endShortcutConfiguration();
        QVERIFY(!session.isHotkeyMonitorStarted());
        QVERIFY(session.currentError()->startsWith(QStringLiteral("检测到旧版 Sovri 工程身份仍在运行")));
    }

    // The guide's step and the settings sheet record together: the monitor stays off until the
    // last of them ends, however often each begins or ends.
    void theMonitorWaitsForTheLastRecorder()
    {
        AppSession& session = *m_fixture.session;
        CallLog& log = *m_fixture.twins->log;
        // Recorders are told apart by name; this is the one the session itself ends when the guide
        // is completed.
        const QString guide = AppSession::guideShortcutRecorder;
        const QString settings = QStringLiteral("settings");
        session.startHotkeyMonitor(false);
        QVERIFY(session.beginShortcutConfiguration(guide));
        QVERIFY(session.beginShortcutConfiguration(settings));
        QVERIFY(session.beginShortcutConfiguration(settings));
        QCOMPARE(log.count(QStringLiteral("hotkeys.stop()")), 1);
        // Settings began twice, but its first end already releases it: a recorder is either
        // present or not, its begins are not counted. Ending it again, or ending one that never
        // began, must not release the guide.
        for (const QString& ending : {settings, settings, QStringLiteral("another")}) {
            session.endShortcutConfiguration(ending);
            QVERIFY(session.isShortcutConfigurationActive());
            QVERIFY(!session.isHotkeyMonitorStarted());
        }
        // The same in the other order: now the guide ends first and settings keeps the monitor
        // off.
        QVERIFY(session.beginShortcutConfiguration(settings));
        session.endShortcutConfiguration(guide);
        QVERIFY(session.isShortcutConfigurationActive());
        QVERIFY(!session.isHotkeyMonitorStarted());
        session.endShortcutConfiguration(settings);
        QVERIFY(!session.isShortcutConfigurationActive());
        QVERIFY(session.isHotkeyMonitorStarted());
        QCOMPARE(log.count(QStringLiteral("hotkeys.start()")), 2);

        // A guide completed while the sheet records leaves the monitor off.
        QVERIFY(session.beginShortcutConfiguration(guide));
        QVERIFY(session.beginShortcutConfiguration(settings));
        // Ends the guide's recording without a call to endShortcutConfiguration(), and would
        // otherwise be a moment to start the monitor.
        session.completeOnboarding();
        QVERIFY(session.isShortcutConfigurationActive());
        QVERIFY(!session.isHotkeyMonitorStarted());
        session.endShortcutConfiguration(settings);
        // Ending settings alone is enough, which shows that completing the guide had released its
        // recorder.
        QVERIFY(session.isHotkeyMonitorStarted());
    }

    void aSaveIsConfirmedAgainstTheWrittenValue_data()
    {
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("error");
        QTest::newRow("written") << false << true << QString();
        QTest::newRow("write fails") << true << false << QStringLiteral("设置保存失败：disk full");
    }

    void aSaveIsConfirmedAgainstTheWrittenValue()
    {
        QFETCH(bool, writeFails);
        QFETCH(bool, confirmed);
        QFETCH(QString, error);
        AppSession& session = *m_fixture.session;
        // Makes the next write fail; in the other row the twin writes normally.
        if (writeFails)
            m_fixture.twins->preferences->saveScript.pushError(std::runtime_error("disk full"));
        // Set up before the call, so the signal is caught however early it comes.
        QSignalSpy finished(&session, &AppSession::hotkeySaveFinished);
        // Takes loose values as a view passes them, with action and activation as words. The
        // returned number comes back in the signal, so a caller can match the answer to its own
        // request.
        const qint64 id = session.saveHotkeyAndConfirmFromView(
            {{QStringLiteral("action"), QStringLiteral("translate")},
             {QStringLiteral("activation"), QStringLiteral("hold")},
             {QStringLiteral("keyCode"), 96},
             {QStringLiteral("modifiers"), ModifierFlag::control},
             {QStringLiteral("usesFunctionKey"), false},
             {QStringLiteral("displayName"), QStringLiteral("Ctrl+F5")}},
            translate().id());
        QTRY_COMPARE(finished.size(), 1);
        // Carries the number of this request and whether the value was really written.
        QCOMPARE(finished.at(0), (QVariantList{id, confirmed}));
        QCOMPARE(session.currentError().value_or(QString()), error);
        // What the repository holds, not what the session believes; a failed write leaves the new
        // shortcut out of it.
        const QList<HotkeyDefinition>& stored = m_fixture.twins->preferences->stored.hotkeys;
        // After a successful write there are still three entries, with Ctrl+F5 at index 1 where
        // the translation default was. After a failure this must be false.
        QCOMPARE(stored.size() == 3 && stored.at(1).displayName == u"Ctrl+F5", confirmed);
        // In both rows the monitor listens for the same shortcuts as the preferences name, so a
        // failed write does not leave the two apart.
        QCOMPARE(m_fixture.twins->hotkeys->definitions, session.preferences().hotkeys);
    }

private:
    SessionFixture m_fixture;
};

// These tests need an event loop but no windows, so a core application without a display is
// enough.
QTEST_GUILESS_MAIN(SessionShortcutsTest)
#include "tst_sessionshortcuts.moc"
