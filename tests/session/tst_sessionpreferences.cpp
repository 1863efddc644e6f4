// Preference changes: one write at a time with the newest value last, the roll-back of a failed
// write with its system settings, launch at login, and the retention purge after a write.
#include "app/session/AppSession.h"

#include "tests/support/Settle.h"
#include "tests/support/session/LoggingSystemPresentation.h"
#include "tests/support/session/SessionFixture.h"

#include <QTest>

#include <stdexcept>

using namespace sovri;

namespace {

// Follows preference changes from the session through its save queue to logging twins of the
// repository, login item, hotkeys and presentation. modifyPreferences() changes the session's
// value and savePreferences() asks for the write; one write runs at a time, with only the newest
// value waiting behind it. Gates in saveScript hold a write open, so a test can make further
// changes before it ends. A failed write takes the session back to the confirmed value and drops
// the waiting one. waitAndFlag() is started without being awaited, so its session and flag must
// outlive it.
QCoro::Task<> waitAndFlag(AppSession& session, bool& flag)
{
    co_await session.waitForPreferenceSaves();
    flag = true;
}

}  // namespace

class SessionPreferencesTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_fixture.make();
        // Built after make() because it writes to that fixture's log, which puts its calls in one
        // sequence with those of the other twins.
        m_presentation = std::make_shared<LoggingSystemPresentation>(m_fixture.twins->log);
        m_fixture.session->setSystemPresentation(m_presentation);
    }
    void cleanup() { m_fixture.reset(); }

    void tenQuickChangesGiveTwoWritesAndTheWaitEndsAfterTheLast()
    {
        AppSession& session = *m_fixture.session;
        LoggingPreferencesRepository& repository = *m_fixture.twins->preferences;
        auto first = std::make_shared<Gate>();
        auto second = std::make_shared<Gate>();
        // Script entries are used in order, one for each write, so the first gate holds the first
        // write and the second gate the next.
        repository.saveScript.push(Done(), first);
        repository.saveScript.push(Done(), second);
        // The write holding 1 starts and waits at its gate. The values 2 to 10 arrive meanwhile,
        // each replacing the one that waits, so the second write holds 10.
        for (qint64 count = 1; count <= 10; ++count) {
            session.modifyPreferences([&](UserPreferences& p) { p.handsFreeStopHintUseCount = count; });
            session.savePreferences();
        }
        bool settled = false;
        waitAndFlag(session, settled);
        first->open();
        // The second gate is still closed here, so a value is added to saved when its write begins
        // and not when it ends.
        QTRY_COMPARE(repository.saved.size(), 2);
        QVERIFY(!settled);  // the queued value is still being written
        second->open();
        QTRY_VERIFY(settled);
        QCOMPARE(repository.saved.at(0).handsFreeStopHintUseCount, 1);
        QCOMPARE(repository.saved.at(1).handsFreeStopHintUseCount, 10);
        // The confirmed value moves on to 10 once the second write has succeeded; it is what a
        // later failure would go back to.
        QCOMPARE(session.preferenceSaveQueue().confirmed().handsFreeStopHintUseCount, 10);
    }

    void aChangeBackToTheConfirmedValueWritesNothing()
    {
        AppSession& session = *m_fixture.session;
        session.modifyPreferences([](UserPreferences& p) { p.saveAudio = !p.saveAudio; });
        // Two flips cancel out, so the save finds the value equal to the confirmed one and has
        // nothing to write.
        session.modifyPreferences([](UserPreferences& p) { p.saveAudio = !p.saveAudio; });
        session.savePreferences();
        QVERIFY(settle(session.waitForPreferenceSaves()).value);
        QCOMPARE(m_fixture.twins->preferences->saved.size(), 0);
    }

    // The newer value is lost with the failed one; everything that took effect at once follows
    // the confirmed value again.
    void aFailedWriteRestoresTheConfirmedValue()
    {
        AppSession& session = *m_fixture.session;
        LoggingPreferencesRepository& repository = *m_fixture.twins->preferences;
        CallLog& log = *m_fixture.twins->log;
        // Copied before the changes, as the value that everything must return to.
        const UserPreferences confirmed = session.preferences();
        auto gate = std::make_shared<Gate>();
        // The gate delays the failure, which leaves room to apply the first change and queue a
        // second one behind it.
        repository.saveScript.pushError(std::runtime_error("disk full"), gate);
        session.modifyPreferences([](UserPreferences& p) {
            p.appearance = AppAppearance::dark;
            p.showInDock = !p.showInDock;
            p.hotkeys.removeLast();
        });
        session.savePreferences();
        // The shortened hotkey list is in force while its write is still held, so the roll-back
        // has to reach the hotkeys as well as the preferences.
        QCOMPARE(m_fixture.twins->hotkeys->definitions, session.preferences().hotkeys);
        session.modifyPreferences([](UserPreferences& p) { p.saveAudio = !p.saveAudio; });
        session.savePreferences();
        // Cleared so that the presentation calls found below come from the roll-back and not from
        // the change itself.
        log.clear();
        bool settled = false;
        waitAndFlag(session, settled);
        gate->open();
        QTRY_VERIFY(settled);
        QCOMPARE(session.preferences(), confirmed);
        QCOMPARE(repository.saved.size(), 1);  // the queued value was dropped
        QCOMPARE(m_fixture.twins->hotkeys->definitions, confirmed.hotkeys);
        QVERIFY(log.contains(QStringLiteral("presentation.applyAppearance(%1)").arg(json::caseName(confirmed.appearance))));
        QVERIFY(log.contains(QStringLiteral("presentation.setShowsInTaskbar(%1)")
                                 .arg(confirmed.showInDock ? u"true" : u"false")));
        QCOMPARE(session.currentError(), QStringLiteral("设置保存失败：disk full"));
        // The queue must be idle again, or the next save would wait behind a write that has
        // already ended.
        QVERIFY(!session.preferenceSaveQueue().inFlight());
        // A later change is written over the confirmed value as usual.
        session.modifyPreferences([](UserPreferences& p) { p.saveAudio = !p.saveAudio; });
        session.savePreferences();
        QVERIFY(settle(session.waitForPreferenceSaves()).value);
        // The failed write counts as the first and this one as the second, since saved records
        // attempts.
        QCOMPARE(repository.saved.size(), 2);
    }

    void launchAtLogin_data()
    {
        QTest::addColumn<bool>("systemOn");
        QTest::addColumn<QList<bool>>("switchFails");  // per call to the login item
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<QStringList>("loginCalls");
        QTest::addColumn<int>("writes");
        QTest::addColumn<QString>("error");
        const QString on = QStringLiteral("loginItem.setEnabled(true)");
        const QString off = QStringLiteral("loginItem.setEnabled(false)");
        QTest::newRow("switched on") << false << QList<bool>() << false << QStringList{on} << 1 << QString();
        // The system already agrees with the new value, so the login item is left alone, but the
        // preference is still written.
        QTest::newRow("already on") << true << QList<bool>() << false << QStringList() << 1 << QString();
        // The login item is switched before the write, so a refusal ends the change there and the
        // repository sees nothing.
        QTest::newRow("refused: nothing written")
            << false << QList<bool>{true} << false << QStringList{on} << 0 << QStringLiteral("设置保存失败：denied");
        // The first entry lets the switch to on succeed, then the write fails. Switching back uses
        // the second entry and is refused too, so the error joins both messages.
        QTest::newRow("write fails, switching back refused")
            << false << QList<bool>{false, true} << true << QStringList{on, off} << 1
            << QStringLiteral("设置保存失败：disk full；登录启动状态恢复失败：denied");
    }

    void launchAtLogin()
    {
        QFETCH(bool, systemOn);
        QFETCH(QList<bool>, switchFails);
        QFETCH(bool, writeFails);
        QFETCH(QStringList, loginCalls);
        QFETCH(int, writes);
        QFETCH(QString, error);
        AppSession& session = *m_fixture.session;
        LoggingLoginItem& loginItem = *m_fixture.twins->loginItem;
        loginItem.enabled = systemOn;
        // One entry for each expected call, in order; a null pointer lets that call succeed.
        for (bool fails : switchFails)
            loginItem.setEnabledErrors.append(fails ? std::make_exception_ptr(std::runtime_error("denied")) : nullptr);
        if (writeFails)
            m_fixture.twins->preferences->saveScript.pushError(std::runtime_error("disk full"));
        session.modifyPreferences([](UserPreferences& p) { p.launchAtLogin = true; });
        session.savePreferences();
        QVERIFY(settle(session.waitForPreferenceSaves()).value);
        // The calls are compared as a list, so their order counts: on first, and off only as the
        // undoing of a failed write.
        QCOMPARE(m_fixture.twins->log->calls().filter(QStringLiteral("loginItem.setEnabled")), loginCalls);
        QCOMPARE(m_fixture.twins->preferences->saved.size(), writes);
        QCOMPARE(session.currentError().value_or(QString()), error);
        // An empty error column marks the rows that succeed. In the other two the preference goes
        // back to false, even where the system refused to be switched back.
        QCOMPARE(session.preferences().launchAtLogin, error.isEmpty());
    }

    void aRetentionPurgeRunsOnlyAfterAWriteHoldingIt_data()
    {
        QTest::addColumn<bool>("writeFails");
        QTest::newRow("written") << false;
        QTest::newRow("write fails") << true;
    }

    void aRetentionPurgeRunsOnlyAfterAWriteHoldingIt()
    {
        QFETCH(bool, writeFails);
        AppSession& session = *m_fixture.session;
        CallLog& log = *m_fixture.twins->log;
        LoggingPreferencesRepository& repository = *m_fixture.twins->preferences;
        const QDateTime now = m_fixture.clock->now();
        // Three days old by the fixture's clock, not the system's, so it lies outside the one-day
        // retention and there is something to purge.
        m_fixture.twins->history->stored = {HistoryEntry{.id = QUuid::createUuid(), .createdAt = now.addDays(-3)}};
        // An older value is in flight when the retention is armed: its write purges nothing.
        auto first = std::make_shared<Gate>();
        auto second = std::make_shared<Gate>();
        repository.saveScript.push(Done(), first);
        if (writeFails)
            repository.saveScript.pushError(std::runtime_error("disk full"), second);
        else
            repository.saveScript.push(Done(), second);
        session.modifyPreferences([](UserPreferences& p) { p.saveAudio = !p.saveAudio; });
        session.savePreferences();
        session.modifyPreferences([](UserPreferences& p) { p.historyRetention = HistoryRetention::oneDay; });
        // The retention is both set in the preferences and marked as pending; the mark is what
        // makes a purge follow the write that holds it.
        session.setPendingRetentionApplicationFromView(QStringLiteral("oneDay"));
        session.savePreferences();
        first->open();
        QTRY_COMPARE(repository.saved.size(), 2);
        // The retention's write has begun, since saved already has two values, but its gate is
        // closed. The purge must wait for that write to succeed, so no history call may show yet.
        QCOMPARE(log.count(QStringLiteral("history.")), 0);
        // A third value waits behind the retention's write.
        session.modifyPreferences([](UserPreferences& p) { p.muteOtherAudio = !p.muteOtherAudio; });
        session.savePreferences();
        second->open();
        QVERIFY(settle(session.waitForPreferenceSaves()).value);
        // Nothing stays pending in either row: the mark is used up by the purge or dropped with
        // the failed write.
        QCOMPARE(session.pendingRetentionApplication(), std::nullopt);
        // Keeps only the saves and the history calls, in the order they were logged, so that other
        // logged work does not disturb the comparison.
        QStringList calls;
        for (const QString& call : log.calls())
            if (call.startsWith(u"preferences.save") || call.startsWith(u"history.entries")
                || call.startsWith(u"history.applyRetention"))
                calls.append(call);
        if (writeFails) {
            // The retention's own write failed: its purge is dropped with it, and the third value.
            QCOMPARE(calls, (QStringList{QStringLiteral("preferences.save()"), QStringLiteral("preferences.save()")}));
            return;
        }
        // The history is read, trimmed and read again between the second and third saves, so the
        // waiting value is held back until the purge is done.
        QCOMPARE(calls, (QStringList{QStringLiteral("preferences.save()"), QStringLiteral("preferences.save()"),
                                     QStringLiteral("history.entries()"), QStringLiteral("history.applyRetention(oneDay)"),
                                     QStringLiteral("history.entries()"), QStringLiteral("preferences.save()")}));
    }

    void onlyTheCurrentLanguageRefreshesItsSpeechResources()
    {
        AppSession& session = *m_fixture.session;
        CallLog& log = *m_fixture.twins->log;
        // Both languages are set before the test waits for anything, so ja_JP is already current
        // when the writes are settled, and only its status may be asked for.
        for (const char* language : {"en_US", "ja_JP"}) {
            session.modifyPreferences(
                [&](UserPreferences& p) { p.recognitionLocaleIdentifier = QString::fromLatin1(language); });
            session.savePreferences();
        }
        QVERIFY(settle(session.waitForPreferenceSaves()).value);
        QTRY_COMPARE(log.count(QStringLiteral("speech.resourceStatus")), 1);
        // The poll above stops at the first match, so a second request could still follow; the
        // wait gives it time to show before the count is read again.
        QTest::qWait(10);
        QCOMPARE(log.count(QStringLiteral("speech.resourceStatus")), 1);
        QVERIFY(log.contains(QStringLiteral("speech.resourceStatus(ja_JP)")));
    }

private:
    SessionFixture m_fixture;
    // Made anew in init(), because each one is tied to the log of the fixture it was built with.
    std::shared_ptr<LoggingSystemPresentation> m_presentation;
};

QTEST_GUILESS_MAIN(SessionPreferencesTest)
#include "tst_sessionpreferences.moc"
