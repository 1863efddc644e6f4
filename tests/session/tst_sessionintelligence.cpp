// The AI mode and the remote provider: refusals during a capture, trimmed saves confirmed on disk,
// a key the secret store refused, clearing the key, and the connection test with its QML face.
#include "app/session/AppSession.h"

#include "core/model/SovriError.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace sovri;

namespace {

// The address and the model name carry a space, a tab and a newline at their ends, so a save or
// test that skips trimming shows up as a mismatch. The key is the caller's choice: " sk-test "
// checks its trimming too, "sk-test" serves where the result alone matters.
RemoteProviderConfiguration provider(const char* key)
{
    RemoteProviderConfiguration configuration;
    configuration.baseURL = QStringLiteral(" https://api.example.test/v1 \n");
    configuration.modelIdentifier = QStringLiteral("\tchat-model ");
    configuration.apiKey = QString::fromLatin1(key);
    return configuration;
}

}  // namespace

// Each test drives one AppSession over the fixture's twins and looks at the result from several
// sides: the session's own preferences and currentError(), what the repository twin holds in
// stored, and the twins' log of calls. settle() runs a returned task to its end before the checks.
// The QML entry points return a request number instead of a task, so their tests wait for the
// signal that carries that number.
class SessionIntelligenceTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, which is why
    // the tests can compare log counts with absolute numbers.
    void init() { m_fixture.make(); }
    void cleanup() { m_fixture.reset(); }

    // The phase is set by hand, so no capture runs and nothing but the phase can cause the
    // refusals. Each request has its own message, which shows that the error was set anew and is
    // not left over from the call before.
    void everythingIsRefusedDuringACapture()
    {
        AppSession& session = *m_fixture.session;
        const UserPreferences before = session.preferences();
        session.setPhase(CapturePhase::listening);
        // This call gives no result to check, so the refusal can be read from currentError()
        // alone.
        session.setIntelligenceMode(IntelligenceMode::local);
        QCOMPARE(session.currentError(), QStringLiteral("请在当前听写完成后切换智能处理方式"));
        QCOMPARE(settle(session.saveRemoteProvider(provider(" sk-test "))).value, false);
        QCOMPARE(session.currentError(), QStringLiteral("请在当前听写完成后保存 API 模型配置"));
        QCOMPARE(settle(session.clearRemoteAPIKey()).value, false);
        QCOMPARE(session.currentError(), QStringLiteral("请在当前听写完成后清除 API Key"));
        // The refused clear has just left an error. It has to go first, or the check after the
        // connection test could not tell whether that test set one.
        session.setCurrentError(std::nullopt);
        // A refused connection test answers with a failure outcome that holds the text, and leaves
        // currentError() as it was.
        const RemoteConnectionTestOutcome outcome = *settle(session.testRemoteConnection(provider("sk"))).value;
        QCOMPARE(outcome, RemoteConnectionTestOutcome::failure(QStringLiteral("请在当前听写完成后测试 API 连接")));
        QCOMPARE(session.currentError(), std::nullopt);
        // The whole preferences are compared with the copy taken before the phase changed, so a
        // mode or provider applied before the refusal would be noticed.
        QCOMPARE(session.preferences(), before);
        // The refusal has to come before any work: nothing was written and the intelligence twin
        // was not called.
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("preferences.save")), 0);
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.")), 0);
    }

    // The spaces go from the ends of all three texts, for example "\tchat-model " becomes
    // "chat-model" and " sk-test " becomes "sk-test".
    void aProviderIsSavedTrimmedAndConfirmed()
    {
        AppSession& session = *m_fixture.session;
        QCOMPARE(settle(session.saveRemoteProvider(provider(" sk-test "))).value, true);
        // This is read from the repository twin and not from the session, so it shows what was
        // written, not just what the session holds in memory.
        const RemoteProviderConfiguration& stored = m_fixture.twins->preferences->stored.remoteProvider;
        QCOMPARE(stored.baseURL, QStringLiteral("https://api.example.test/v1"));
        QCOMPARE(stored.modelIdentifier, QStringLiteral("chat-model"));
        QCOMPARE(stored.apiKey, QStringLiteral("sk-test"));
        // The configuration passed in says nothing about a mode. The confirmed save itself leaves
        // the session in remote mode with the enhancement on.
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::remote);
        QVERIFY(session.preferences().enhancementEnabled());
        QVERIFY(session.hasSavedAPIKey());
    }

    void aFailedWriteKeepsTheProviderAndMode()
    {
        AppSession& session = *m_fixture.session;
        // The scripted error has to be in place before the save is called. Its text comes back
        // behind the session's own prefix, so "read-only" ends up as the tail of the message
        // checked last.
        m_fixture.twins->preferences->saveScript.pushError(std::runtime_error("read-only"));
        const UserPreferences before = session.preferences();
        QCOMPARE(settle(session.saveRemoteProvider(provider("sk-test"))).value, false);
        // Mode and provider are part of these preferences, so one comparison covers the return of
        // both to their earlier values.
        QCOMPARE(session.preferences(), before);
        QCOMPARE(session.currentError(), QStringLiteral("设置保存失败：read-only"));
    }

    // The repository wrote the rest but not the key: false, and the same save writes again.
    void aRefusedKeyIsNoConfirmedSave()
    {
        AppSession& session = *m_fixture.session;
        LoggingPreferencesRepository& repository = *m_fixture.twins->preferences;
        // The twin still takes the write but reports that the key was not kept, which is a
        // different case from a write that throws.
        repository.keyStored = false;
        QCOMPARE(settle(session.saveRemoteProvider(provider("sk-test"))).value, false);
        QCOMPARE(settle(session.saveRemoteProvider(provider("sk-test"))).value, false);
        // Both attempts reached the repository. If the session took the first, unconfirmed save
        // for the current state, the second would look unchanged, be skipped, and the key would
        // get no further try.
        QCOMPARE(repository.saved.size(), 2);
        repository.keyStored = true;
        QCOMPARE(settle(session.saveRemoteProvider(provider("sk-test"))).value, true);
        QCOMPARE(repository.saved.size(), 3);
        // Stored now: the same save writes nothing more.
        QCOMPARE(settle(session.saveRemoteProvider(provider("sk-test"))).value, true);
        QCOMPARE(repository.saved.size(), 3);
    }

    // The mode changes just where it depended on the key: remote falls back to raw, while local is
    // expected back as it was.
    void clearingTheKey_data()
    {
        QTest::addColumn<IntelligenceMode>("mode");
        QTest::addColumn<IntelligenceMode>("after");
        QTest::newRow("remote falls back to raw") << IntelligenceMode::remote << IntelligenceMode::raw;
        QTest::newRow("local stays") << IntelligenceMode::local << IntelligenceMode::local;
    }

    void clearingTheKey()
    {
        QFETCH(IntelligenceMode, mode);
        QFETCH(IntelligenceMode, after);
        AppSession& session = *m_fixture.session;
        // The save switches the session to remote mode, so it has to come before the row's mode is
        // set. In the other order the "local stays" row would start from remote.
        QVERIFY(*settle(session.saveRemoteProvider(provider("sk-test"))).value);
        session.modifyPreferences([&](UserPreferences& p) { p.setIntelligenceMode(mode); });
        // Writes the row's mode, so that the clear starts from a stored state that agrees with the
        // session.
        session.savePreferences();
        QCOMPARE(settle(session.clearRemoteAPIKey()).value, true);
        QCOMPARE(session.preferences().intelligenceMode(), after);
        QVERIFY(m_fixture.twins->preferences->stored.remoteProvider.apiKey.isEmpty());
        QVERIFY(!session.hasSavedAPIKey());
    }

    // Two things decide whether the local model is prepared: the user's earlier approval of the
    // download and the model's state. The switch to local mode itself succeeds in all three rows.
    void switchingToLocalPreparesUnlessPaused_data()
    {
        QTest::addColumn<bool>("approved");
        QTest::addColumn<LocalModelState>("state");
        QTest::addColumn<int>("prepares");
        QTest::newRow("approved") << true << LocalModelState::unavailable << 1;
        QTest::newRow("approved, paused") << true << LocalModelState::paused << 0;
        QTest::newRow("not approved") << false << LocalModelState::unavailable << 0;
    }

    void switchingToLocalPreparesUnlessPaused()
    {
        QFETCH(bool, approved);
        QFETCH(LocalModelState, state);
        QFETCH(int, prepares);
        AppSession& session = *m_fixture.session;
        session.modifyPreferences([&](UserPreferences& p) { p.hasApprovedModelDownload = approved; });
        session.setModelStatus(LocalModelStatus(state, QStringLiteral("m"), 0.3, QString(), 3, 10));
        // The mode is given as text here, so this goes through the string overload, where the
        // capture test above uses the enum.
        session.setIntelligenceMode(QStringLiteral("local"));
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::local);
        QVERIFY(session.preferences().enhancementEnabled());
        // The log is read without waiting, so an expected prepare must already be logged when
        // setIntelligenceMode() returns.
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.prepare")), prepares);
        QVERIFY(!session.isModelDownloadConsentPresented());  // asked only when the user downloads
    }

    void connectionTest_data()
    {
        QTest::addColumn<int>("answer");  // 0 outcome, 1 failure, 2 SovriError, 3 cancelled
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("message");
        // The "answered" and "cancelled" rows script the same successful answer and differ just in
        // the cancel call. The two error rows differ in wrapping: a plain exception's text is put
        // behind a prefix, while a SovriError brings its complete description and gets no second
        // prefix.
        QTest::newRow("answered") << 0 << true << QStringLiteral("连接成功");
        QTest::newRow("failed") << 1 << false << QStringLiteral("远程模型暂不可用：timed out");
        QTest::newRow("our error, its own text") << 2 << false << QStringLiteral("文本写入失败：没有网络");
        QTest::newRow("cancelled") << 3 << false << QStringLiteral("连接测试已取消");
    }

    // Through the QML face: the outcome comes back by signal with the request's number.
    void connectionTest()
    {
        QFETCH(int, answer);
        QFETCH(bool, succeeded);
        QFETCH(QString, message);
        AppSession& session = *m_fixture.session;
        Script<RemoteConnectionTestOutcome>& script = m_fixture.twins->intelligence->connectionTestScript;
        // The gate holds the scripted answer back, so the request is surely still open when the
        // test looks at the log and, in the last row, cancels.
        auto gate = std::make_shared<Gate>();
        if (answer == 1)
            script.pushError(std::runtime_error("timed out"), gate);
        else if (answer == 2)
            script.pushError(SovriError::insertionFailed(QStringLiteral("没有网络")), gate);
        else
            script.push(RemoteConnectionTestOutcome::success(QStringLiteral("连接成功"), 120), gate);
        // A spy records just the signals sent after it was made, so it has to exist before the
        // request starts.
        QSignalSpy finished(&session, &AppSession::connectionTestFinished);
        const qint64 id = session.testRemoteConnectionFromView(
            {{QStringLiteral("baseURL"), QStringLiteral(" https://api.example.test/v1 ")},
             {QStringLiteral("modelIdentifier"), QStringLiteral("chat")}});
        // Checked while the gate is still closed: the request has reached the twin, and the spaces
        // around the address are gone.
        QVERIFY(m_fixture.twins->log->contains(
            QStringLiteral("intelligence.testRemoteConnection(https://api.example.test/v1,chat)")));
        // The success is scripted but not yet delivered. The cancel has to win over it, or the
        // message would be the one for a working connection.
        if (answer == 3)
            session.cancelConnectionTest(id);
        gate->open();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toLongLong(), id);
        const QVariantMap outcome = finished.at(0).at(1).toMap();
        QCOMPARE(outcome.value(QStringLiteral("succeeded")).toBool(), succeeded);
        QCOMPARE(outcome.value(QStringLiteral("message")).toString(), message);
        // A latency is given for the successful row alone. In the others the entry is null rather
        // than 0, so a view can tell "not measured" from a very fast answer.
        QCOMPARE(outcome.value(QStringLiteral("latencyMilliseconds")).isNull(), answer != 0);
        // The result travels in the signal. The session's error stays empty even for a failed
        // test, and trying a connection stores nothing.
        QCOMPARE(session.currentError(), std::nullopt);
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("preferences.save")), 0);
    }

    // The QML faces never carry the key: a save without one keeps the saved key.
    void theQmlSaveKeepsTheKeyItDoesNotCarry()
    {
        AppSession& session = *m_fixture.session;
        // Puts a key into the repository first, so the later check can tell a kept key from one
        // that was empty all along.
        QVERIFY(*settle(session.saveRemoteProvider(provider("sk-test"))).value);
        QSignalSpy saved(&session, &AppSession::remoteProviderSaveFinished);
        // The map has no entry for the key. That has to mean "leave it as it is" and not "make it
        // empty", or each save from the view would wipe the key.
        const qint64 id = session.saveRemoteProviderFromView(
            {{QStringLiteral("provider"), QStringLiteral("custom")},
             {QStringLiteral("modelIdentifier"), QStringLiteral("other-model")}});
        QTRY_COMPARE(saved.size(), 1);
        // The whole argument list is compared, so both the request's number and the confirmation
        // have to match.
        QCOMPARE(saved.at(0), (QVariantList{id, true}));
        const RemoteProviderConfiguration& stored = m_fixture.twins->preferences->stored.remoteProvider;
        QCOMPARE(stored.provider, RemoteProviderKind::custom);
        QCOMPARE(stored.modelIdentifier, QStringLiteral("other-model"));
        QCOMPARE(stored.apiKey, QStringLiteral("sk-test"));
        QSignalSpy cleared(&session, &AppSession::remoteAPIKeyClearFinished);
        // Clearing has its own signal and hands out its own number, so a view can match the answer
        // to its request.
        const qint64 clearID = session.clearRemoteAPIKeyFromView();
        QTRY_COMPARE(cleared.size(), 1);
        QCOMPARE(cleared.at(0), (QVariantList{clearID, true}));
    }

private:
    SessionFixture m_fixture;
};

// These tests need an event loop but no windows, so the variant with a QCoreApplication is enough.
// The moc file is included below because a Q_OBJECT class defined in a .cpp file needs its
// generated code in the same file.
QTEST_GUILESS_MAIN(SessionIntelligenceTest)
#include "tst_sessionintelligence.moc"
