// The status of the recognition language's speech resources and their preparation, over a speech
// twin whose answers wait at gates.
#include "app/session/AppSession.h"

#include "tests/support/Settle.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/session/SessionTwins.h"

#include "core/model/SovriError.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace sovri;

namespace {

// Builds an expected or scripted status. The tests compare whole statuses, so message and language
// count as much as the state. The language defaults to zh_CN, which the session asks for until a
// test changes the recognition language.
LanguageResourceStatus status(LanguageResourceState state, QString message = QString(),
                              QString language = QStringLiteral("zh_CN"))
{
    return {state, std::move(language), std::nullopt, std::move(message)};
}

// The session's own texts, not the service's: the first goes with the downloading state while a
// preparation runs, the second replaces whatever the service said when a preparation ends without
// a usable answer.
const QString preparing = QStringLiteral("正在准备语音资源");
const QString notReady = QStringLiteral("语音资源暂未就绪，请稍后重试。");

}  // namespace

// Each test scripts the speech twin's answers before it calls the session. An answer pushed with a
// gate is held until that gate opens, which lets a test change something while a query or
// preparation is under way and then check which result wins.
class SessionSpeechResourcesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SessionTwins> m_twins;
    std::unique_ptr<AppSession> m_session;

    LoggingSpeech& speech() { return *m_twins->speech; }
    // Counts by the start of the logged call, so a name without its arguments covers calls for
    // every language.
    qsizetype calls(const QString& operation) const { return m_twins->log->count(operation); }

private slots:
    void init()
    {
        m_twins = std::make_unique<SessionTwins>();
        m_session = std::make_unique<AppSession>(m_twins->dependencies(), false, AppSession::Environment(),
                                                 std::make_shared<VirtualClock>());
    }
    void cleanup()
    {
        // The session goes first because it was built on the twins' dependencies.
        m_session.reset();
        m_twins.reset();
    }

    // A ready answer ends the refresh: it is published unchanged and, unlike an available one,
    // leads to no preparation.
    void readyIsPublishedAndPreparesNothing()
    {
        AppSession& session = *m_session;
        const LanguageResourceStatus ready = status(LanguageResourceState::ready, QStringLiteral("语音资源已准备"));
        speech().statusScript.push(ready);

        QVERIFY(settle(session.refreshSpeechResourceStatus(false)).value);

        QCOMPARE(session.speechResourceStatus(), ready);
        QCOMPARE(calls(QStringLiteral("speech.prepareResources")), 0);
        QVERIFY(!session.isPreparingSpeechResources());
    }

    // One refresh leads from the available answer to a running preparation without a further call
    // by the user.
    void availableStartsThePreparationAtOnce()
    {
        AppSession& session = *m_session;
        speech().statusScript.push(status(LanguageResourceState::available, QStringLiteral("可下载")));
        const auto gate = std::make_shared<Gate>();
        const LanguageResourceStatus ready = status(LanguageResourceState::ready, QStringLiteral("语音资源已准备"));
        speech().prepareScript.push(ready, gate);
        QList<LanguageResourceStatus> published;
        // Reads the status at each signal, so the list keeps the intermediate states in their
        // order and would also show a change too many.
        connect(&session, &AppSession::speechResourceStatusChanged, this,
                [&] { published.append(session.speechResourceStatus()); });

        // Settles although the preparation is still held at its gate: the refresh starts the
        // preparation but does not wait for it.
        QVERIFY(settle(session.refreshSpeechResourceStatus(false)).value);

        QCOMPARE(published, (QList<LanguageResourceStatus>{status(LanguageResourceState::available, QStringLiteral("可下载")),
                                                            status(LanguageResourceState::downloading, preparing)}));
        QVERIFY(session.isPreparingSpeechResources());
        QCOMPARE(gate->arrivals(), 1);

        // While it runs: a second preparation and a plain refresh leave it alone.
        session.prepareSpeechResources();
        QVERIFY(settle(session.refreshSpeechResourceStatus(false)).value);
        QCOMPARE(calls(QStringLiteral("speech.prepareResources")), 1);
        // Still the one query from the first refresh. The second refresh, with false, returned
        // without asking the service.
        QCOMPARE(calls(QStringLiteral("speech.resourceStatus")), 1);

        // The spy is attached before the gate opens, so the signal cannot be missed.
        QSignalSpy finished(&session, &AppSession::speechPreparationFinished);
        gate->open();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(session.speechResourceStatus(), ready);
        QVERIFY(!session.isPreparingSpeechResources());
    }

    // Ready and unsupported are final answers and pass through unchanged. Any other state after a
    // preparation becomes failed with the fixed text, and a thrown error becomes failed with its
    // description after a prefix: "hub unreachable" gives "语音识别暂不可用：hub unreachable".
    void preparationOutcomes_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<LanguageResourceStatus>("expected");
        const LanguageResourceStatus ready = status(LanguageResourceState::ready, QStringLiteral("语音资源已准备"));
        const LanguageResourceStatus unsupported = status(LanguageResourceState::unsupported, QStringLiteral("不支持"));
        QTest::newRow("ready") << QStringLiteral("ready") << ready;
        QTest::newRow("unsupported") << QStringLiteral("unsupported") << unsupported;
        QTest::newRow("still downloading") << QStringLiteral("downloading") << status(LanguageResourceState::failed, notReady);
        QTest::newRow("still available") << QStringLiteral("available") << status(LanguageResourceState::failed, notReady);
        QTest::newRow("failed") << QStringLiteral("failed") << status(LanguageResourceState::failed, notReady);
        QTest::newRow("our error") << QStringLiteral("throws ours")
                                   << status(LanguageResourceState::failed, QStringLiteral("语音识别暂不可用：不支持该语言"));
        QTest::newRow("other error") << QStringLiteral("throws other")
                                     << status(LanguageResourceState::failed, QStringLiteral("语音识别暂不可用：hub unreachable"));
    }
    // The outcome is also the name of an enum case, except in the two throwing rows. Those are
    // handled first, since caseNamed would have no value to dereference for them.
    void preparationOutcomes()
    {
        QFETCH(QString, outcome);
        QFETCH(LanguageResourceStatus, expected);
        AppSession& session = *m_session;
        if (outcome == u"throws ours")
            speech().prepareScript.pushError(SovriError::speechUnavailable(QStringLiteral("不支持该语言")));
        else if (outcome == u"throws other")
            speech().prepareScript.pushError(std::runtime_error("hub unreachable"));
        else if (outcome == u"ready" || outcome == u"unsupported")
            speech().prepareScript.push(expected);
        else
            speech().prepareScript.push(
                status(*json::caseNamed<LanguageResourceState>(outcome), QStringLiteral("whatever the service says")));

        session.prepareSpeechResources();

        // Checked without settling: with no gate in the script the preparation runs to its end
        // inside the call.
        QCOMPARE(session.speechResourceStatus(), expected);
        QVERIFY(!session.isPreparingSpeechResources());
        // A failed preparation shows in the resource status alone and raises no session error.
        QVERIFY(!session.currentError());
    }

    // A refresh with true asks the service even during a preparation, and forgets that
    // preparation.
    void cancellingRefreshDropsThePreparation()
    {
        AppSession& session = *m_session;
        const auto gate = std::make_shared<Gate>();
        speech().prepareScript.push(status(LanguageResourceState::ready, QStringLiteral("stale")), gate);
        session.prepareSpeechResources();
        const LanguageResourceStatus fresh = status(LanguageResourceState::unsupported, QStringLiteral("fresh"));
        speech().statusScript.push(fresh);

        QVERIFY(settle(session.refreshSpeechResourceStatus(true)).value);
        QCOMPARE(session.speechResourceStatus(), fresh);
        QVERIFY(!session.isPreparingSpeechResources());

        QSignalSpy finished(&session, &AppSession::speechPreparationFinished);
        gate->open();
        // The dropped preparation still runs to its end and signals it, which gives the test a
        // moment to check that "stale" did not replace "fresh".
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(session.speechResourceStatus(), fresh);
    }

    void preparationDropsAQueryInFlight()
    {
        AppSession& session = *m_session;
        const auto gate = std::make_shared<Gate>();
        speech().statusScript.push(status(LanguageResourceState::unsupported, QStringLiteral("late")), gate);
        // The coroutine runs up to the gate at once, so the query is already waiting when the
        // preparation starts. The task is kept to be settled later.
        QCoro::Task<> query = session.refreshSpeechResourceStatus(false);
        const LanguageResourceStatus ready = status(LanguageResourceState::ready, QStringLiteral("prepared"));
        speech().prepareScript.push(ready);

        session.prepareSpeechResources();
        QCOMPARE(session.speechResourceStatus(), ready);
        gate->open();
        // The query ends normally, but its "late" answer is older than the preparation's result
        // and is discarded.
        QVERIFY(settle(std::move(query)).value);

        QCOMPARE(session.speechResourceStatus(), ready);
    }

    // A result for zh_CN must not be published once en_US is chosen, even though the preparation
    // itself succeeds.
    void languageChangeDropsThePreparation()
    {
        AppSession& session = *m_session;
        const auto gate = std::make_shared<Gate>();
        speech().prepareScript.push(status(LanguageResourceState::ready, QStringLiteral("zh")), gate);
        session.prepareSpeechResources();
        session.modifyPreferences([](UserPreferences& p) { p.recognitionLocaleIdentifier = QStringLiteral("en_US"); });

        QSignalSpy finished(&session, &AppSession::speechPreparationFinished);
        gate->open();
        QTRY_COMPARE(finished.size(), 1);

        // Neither the old result nor a new query has touched the status: it is still the zh_CN one
        // published when the preparation began.
        QCOMPARE(session.speechResourceStatus(), status(LanguageResourceState::downloading, preparing));
        // Stale: the ended task stays recorded until a cancelling refresh.
        QVERIFY(session.isPreparingSpeechResources());
        const LanguageResourceStatus english =
            status(LanguageResourceState::ready, QStringLiteral("ready"), QStringLiteral("en_US"));
        speech().statusScript.push(english);
        QVERIFY(settle(session.refreshSpeechResourceStatus(true)).value);
        QCOMPARE(session.speechResourceStatus(), english);
        QVERIFY(!session.isPreparingSpeechResources());
        // The logged argument proves that the query used the new language and not the one the
        // session began with.
        QVERIFY(m_twins->log->contains(QStringLiteral("speech.resourceStatus(en_US)")));
    }

    void queryForALanguageNoLongerChosenIsDropped()
    {
        AppSession& session = *m_session;
        const auto gate = std::make_shared<Gate>();
        speech().statusScript.push(status(LanguageResourceState::ready, QStringLiteral("zh")), gate);
        // Taken before the query starts, so the last comparison shows that the dropped answer left
        // no trace.
        const LanguageResourceStatus initial = session.speechResourceStatus();
        QCoro::Task<> query = session.refreshSpeechResourceStatus(false);
        session.modifyPreferences([](UserPreferences& p) { p.recognitionLocaleIdentifier = QStringLiteral("en_US"); });

        gate->open();
        QVERIFY(settle(std::move(query)).value);

        QCOMPARE(session.speechResourceStatus(), initial);
    }
};

QTEST_MAIN(SessionSpeechResourcesTest)
#include "tst_sessionspeechresources.moc"
