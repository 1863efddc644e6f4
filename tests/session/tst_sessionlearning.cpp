// Learning from corrections after a dictation and from the onboarding's practice sentence, and the
// learning toast: over a scripted edit observer, intelligence twin and dictionary twin, with the
// toast's 3 seconds on the virtual clock.
#include "app/session/AppSession.h"

#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionFixture.h"

#include <QTest>

#include <cmath>
#include <stdexcept>

using namespace sovri;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

// Test columns are stored as QVariant, which needs these types to be known to Qt's meta-type
// system. The macro has to stand outside any namespace, which is why the names are written out in
// full.
Q_DECLARE_METATYPE(QList<sovri::DictionaryLearningCandidate>)
Q_DECLARE_METATYPE(QList<sovri::DictionaryEntry>)
Q_DECLARE_METATYPE(sovri::PracticeLearningOutcome::Kind)

namespace {

DictionaryLearningCandidate candidate(const QString& phrase, const QString& replacement, double confidence)
{
    return DictionaryLearningCandidate{phrase, replacement, confidence};
}

// The tests count on validating() keeping all candidates they pass, those of low confidence too,
// since the reported candidateCount is compared with the full list.
DictionaryLearningDecision decision(QList<DictionaryLearningCandidate> candidates)
{
    return DictionaryLearningDecision::validating(std::move(candidates));
}

// No source is set, so learned() leaves these entries out and the tests can tell what was there
// before from what was learned. Without an application the entry is a global one. Each call makes
// a new id, so a test that compares entries has to keep the object.
DictionaryEntry stored(const QString& phrase, const QString& replacement,
                       std::optional<QString> application = std::nullopt)
{
    return DictionaryEntry{.id = QUuid::createUuid(),
                           .phrase = phrase,
                           .replacement = replacement,
                           .applicationBundleIdentifier = std::move(application)};
}

// The contexts fit the default text in deliver(): "我用", the span "沐禾" and "写字" together give
// "我用沐禾写字".
DeliveredTextEdit edit(const QString& original, const QString& corrected)
{
    return DeliveredTextEdit{.originalSpan = original,
                             .correctedSpan = corrected,
                             .contextBefore = QStringLiteral("我用"),
                             .contextAfter = QStringLiteral("写字"),
                             .applicationName = QStringLiteral("Messages"),
                             .bundleIdentifier = QStringLiteral("org.gnome.Messages")};
}

// Reduces entries to "phrase→replacement" in their order, leaving out the ids and times that
// differ from run to run.
QStringList pairs(const QList<DictionaryEntry>& entries)
{
    QStringList result;
    for (const DictionaryEntry& entry : entries)
        result.append(entry.phrase + QStringLiteral("→") + entry.replacement);
    return result;
}

// Keeps the order of the list, which the comparison with the toast's entry ids by index relies on.
QList<DictionaryEntry> learned(const QList<DictionaryEntry>& entries)
{
    QList<DictionaryEntry> result;
    for (const DictionaryEntry& entry : entries)
        if (entry.source == DictionaryEntrySource::learned)
            result.append(entry);
    return result;
}

}  // namespace

// After a dictation, deliver() starts an observation, correct() pushes an edit into it, the
// intelligence twin answers from its script, and confident new pairs go to the dictionary twin and
// into the toast. The practice tests take the direct way through learnFromPracticeCorrection() and
// read its outcome. The capture trace's classification reports tell when a correction has been
// worked through. Time moves when a test advances the virtual clock, so the toast's end can be
// checked to the tenth of a second.
class SessionLearningTest : public QObject {
    Q_OBJECT

    SessionFixture m_fixture;

    // The fixture is made anew for each test, so these look the objects up at each call. A
    // reference kept across tests would point at a destroyed session.
    AppSession& session() { return *m_fixture.session; }
    SessionTwins& twins() { return *m_fixture.twins; }
    LoggingDeliveredTextObserver& observer() { return *m_fixture.twins->deliveredTextObserver; }
    QList<LoggingCaptureTrace::Classification>& reports() { return m_fixture.twins->captureTrace->classifications; }

    // The dictionary as stored and as the session loaded it.
    void store(QList<DictionaryEntry> entries)
    {
        // The twin gets its copy first, because the next line moves the list away.
        twins().dictionary->stored = entries;
        session().setDictionaryEntries(std::move(entries));
    }
    void deliver(const QString& text = QStringLiteral("我用沐禾写字"))
    {
        // A fresh id for each receipt makes two calls count as two deliveries even when the text
        // is the same.
        const TextDeliveryReceipt receipt{.id = QUuid::createUuid()};
        session().observeDeliveredText(text, receipt);
    }
    // Pushes one correction into the running observation and waits until it was reported.
    void correct(const DeliveredTextEdit& correction)
    {
        // The count is taken before the push, so the wait is for this correction's own report. A
        // failing classification sends no report, so such a test has to push the edit itself. If
        // the wait fails, it leaves just this helper and the test goes on to its next line.
        const qsizetype before = reports().size();
        observer().edits->push(correction);
        QTRY_COMPARE(reports().size(), before + 1);
    }
    // Learns one toast from a fresh delivery.
    void learnToast(const QString& phrase, const QString& replacement)
    {
        // The answer has to be scripted before the edit arrives. A confidence of 0.9 is above the
        // 0.7 needed, so the pair is saved and announced.
        twins().intelligence->classifyScript.push(decision({candidate(phrase, replacement, 0.9)}));
        deliver();
        correct(edit(phrase, replacement));
        QVERIFY(session().dictionaryLearningToast());
    }

private slots:
    void init()
    {
        m_fixture.make();
        // Learning needs an AI mode, and an observation takes the mode it finds when it starts. It
        // is therefore set before any test delivers text.
        session().modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::remote); });
    }
    void cleanup() { m_fixture.reset(); }

    // ---- After a dictation

    void confidentNewCandidatesAreSavedAndAnnounced_data()
    {
        QTest::addColumn<QList<DictionaryEntry>>("before");
        QTest::addColumn<QList<DictionaryLearningCandidate>>("candidates");
        QTest::addColumn<QStringList>("saved");
        // The limit of 0.7 is inclusive: 0.69 is dropped, 0.7 and 0.95 are saved, so three
        // candidates give two entries.
        QTest::newRow("threshold") << QList<DictionaryEntry>{}
                                   << QList{candidate(u"木禾"_s, u"Mu"_s, 0.69), candidate(u"沐禾"_s, u"Sovri"_s, 0.7),
                                            candidate(u"搜维"_s, u"Sovri"_s, 0.95)}
                                   << QStringList{u"沐禾→Sovri"_s, u"搜维→Sovri"_s};
        // The first candidate is the stored pair in capitals and is skipped. The second has the
        // same phrase but another replacement, "SovriApp", so it is a new pair and gets saved.
        QTest::newRow("a phrase in another letter case is known")
            << QList{stored(u"sovri app"_s, u"Sovri"_s)}
            << QList{candidate(u"SOVRI APP"_s, u"Sovri"_s, 0.9), candidate(u"sovri app"_s, u"SovriApp"_s, 0.9)}
            << QStringList{u"sovri app→SovriApp"_s};
        // Learned entries are global, yet a pair stored for a single application is enough to keep
        // the same pair from being saved again.
        QTest::newRow("an entry of one application blocks it too")
            << QList{stored(u"沐禾"_s, u"Sovri"_s, QStringLiteral("org.gnome.TextEditor"))}
            << QList{candidate(u"沐禾"_s, u"Sovri"_s, 0.8)} << QStringList{};
        QTest::newRow("nothing confident") << QList<DictionaryEntry>{} << QList{candidate(u"沐禾"_s, u"Sovri"_s, 0.5)}
                                           << QStringList{};
    }
    void confidentNewCandidatesAreSavedAndAnnounced()
    {
        QFETCH(QList<DictionaryEntry>, before);
        QFETCH(QList<DictionaryLearningCandidate>, candidates);
        QFETCH(QStringList, saved);
        store(before);
        twins().intelligence->classifyScript.push(decision(candidates));
        deliver();
        correct(edit(QStringLiteral("沐禾"), QStringLiteral("Sovri")));

        // The two counts differ on purpose: candidateCount is all that the classification
        // returned, savedCount what passed the threshold and was new. The first row reports 3 and
        // 2.
        QCOMPARE(reports().constFirst().candidateCount, candidates.size());
        QCOMPARE(reports().constFirst().savedCount, saved.size());
        // From here on this name means the list and hides the helper function stored(), which
        // cannot be called further down in this test.
        const QList<DictionaryEntry> stored = learned(twins().dictionary->stored);
        QCOMPARE(pairs(stored), saved);
        for (const DictionaryEntry& entry : stored) {
            // The edit came from one application, but the learned entry is not tied to it.
            QCOMPARE(entry.applicationBundleIdentifier, std::nullopt);
            // The virtual clock is not advanced in this test, so the time of saving equals the
            // time now.
            QCOMPARE(entry.createdAt, m_fixture.clock->now());
            QCOMPARE(entry.updatedAt, m_fixture.clock->now());
            QCOMPARE(entry.useCount, 0);
        }
        const std::optional<DictionaryLearningToast>& toast = session().dictionaryLearningToast();
        if (saved.isEmpty()) {
            QVERIFY(!toast);
            // With nothing saved there is nothing to reload, so the repository was not read at
            // all.
            QCOMPARE(twins().log->count(QStringLiteral("dictionary.entries()")), 0);
            return;
        }
        // The session's list was reloaded from the repository.
        QCOMPARE(learned(session().dictionaryEntries()), stored);
        QVERIFY(toast);
        QCOMPARE(toast->count, saved.size());
        // The toast names the first saved pair and gives the number of all. In the threshold row
        // it shows "沐禾→Sovri" with a count of 2, although "木禾" came first among the candidates.
        QCOMPARE(toast->phrase + QStringLiteral("→") + toast->replacement, saved.constFirst());
        QCOMPARE(toast->applicationName, QStringLiteral("Messages"));
        // The ids have to be those of the stored entries in the same order, since undo has nothing
        // else to find them by than what the toast holds.
        QCOMPARE(toast->entryIDs.size(), stored.size());
        for (qsizetype i = 0; i < stored.size(); ++i)
            QCOMPARE(toast->entryIDs[i], stored[i].id);
    }

    // The request carries the edit and the mode and provider read when the observation started;
    // the reported duration is the classification's alone.
    void theRequestKeepsTheModeReadAtTheStart()
    {
        // The spaces around the address are there so the request can be seen to carry the trimmed
        // form.
        session().modifyPreferences([](UserPreferences& p) { p.remoteProvider.baseURL = QStringLiteral("  https://api.example.test/v1 "); });
        auto answer = std::make_shared<Gate>();
        twins().intelligence->classifyScript.push(decision({}), answer);
        deliver();
        // Changed after the observation began, so a request that read the mode late would say raw.
        session().modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::raw); });
        // These five seconds pass before the correction is made and must not appear in the
        // reported duration.
        m_fixture.clock->advance(5s);
        observer().edits->push(edit(QStringLiteral("沐禾"), QStringLiteral("Sovri")));
        // The clock may move on only after the classification has begun. Advanced sooner, the 1.5
        // seconds would fall before its start and the duration would come out as 0.
        QTRY_COMPARE(answer->arrivals(), 1);
        m_fixture.clock->advance(1500ms);
        answer->open();
        QTRY_COMPARE(reports().size(), 1);
        // Just the 1500 ms while the gate was closed: not 6.5, which would include the wait for
        // the edit.
        QCOMPARE(reports().constFirst().duration, 1.5);

        const DictionaryLearningRequest& request = twins().intelligence->learningRequests.constFirst();
        QCOMPARE(request.mode(), IntelligenceMode::remote);
        QVERIFY(request.remoteProvider());
        QCOMPARE(request.remoteProvider()->baseURL, QStringLiteral("https://api.example.test/v1"));
        const DeliveredTextEdit sent = edit(QStringLiteral("沐禾"), QStringLiteral("Sovri"));
        QCOMPARE(request.originalSpan(), sent.originalSpan);
        QCOMPARE(request.correctedSpan(), sent.correctedSpan);
        QCOMPARE(request.contextBefore(), sent.contextBefore);
        QCOMPARE(request.contextAfter(), sent.contextAfter);
        QCOMPARE(request.applicationName(), sent.applicationName);
        QCOMPARE(request.bundleIdentifier(), sent.bundleIdentifier);
        // The observer is asked to watch the delivered text for one minute.
        QCOMPARE(observer().observedTimeout, std::chrono::milliseconds(60s));
    }

    // Two corrections of one window: both classified in order, each reported; the second toast
    // replaces the first and keeps its own full 3 seconds.
    void eachCorrectionIsLearnedInTurn()
    {
        // The scripted answers are used in the order they are pushed, so the first correction gets
        // one pair and the second gets two.
        twins().intelligence->classifyScript.push(decision({candidate(u"沐禾"_s, u"Sovri"_s, 0.9)}));
        twins().intelligence->classifyScript.push(decision({candidate(u"搜维"_s, u"Sovri"_s, 0.8), candidate(u"木禾"_s, u"Mu"_s, 0.9)}));
        deliver();
        correct(edit(QStringLiteral("沐禾"), QStringLiteral("Sovri")));
        // Kept now, because the second correction puts another toast in its place.
        const QUuid first = session().dictionaryLearningToast()->id;
        m_fixture.clock->advance(2s);
        correct(edit(QStringLiteral("搜维"), QStringLiteral("Sovri")));
        QCOMPARE(twins().intelligence->learningRequests.size(), 2);
        QCOMPARE(twins().intelligence->learningRequests[1].originalSpan(), QStringLiteral("搜维"));
        QCOMPARE(reports().size(), 2);
        QCOMPARE(reports()[1].candidateCount, 2);
        QCOMPARE(reports()[1].savedCount, 2);
        QVERIFY(session().dictionaryLearningToast()->id != first);
        QCOMPARE(session().dictionaryLearningToast()->count, 2);
        // Counted from the first toast: the second appears at 2 s, so this is 4.5 s. The first
        // timer would have ended at 3 s, the second ends at 5 s, which the last 500 ms reach.
        m_fixture.clock->advance(2500ms);  // past the first toast's end
        QVERIFY(session().dictionaryLearningToast());
        m_fixture.clock->advance(500ms);
        QVERIFY(!session().dictionaryLearningToast());
    }

    void aFailedClassificationEndsTheWindow()
    {
        twins().intelligence->classifyScript.pushError(SovriError::remoteUnavailable(QStringLiteral("超时")));
        // This answer is ready in case the observation goes on after the failure. Without it, a
        // missing second request could be put down to an empty script.
        twins().intelligence->classifyScript.push(decision({candidate(u"沐禾"_s, u"Sovri"_s, 0.9)}));
        deliver();
        // Pushed directly and not through correct(), which would wait in vain for a report.
        observer().edits->push(edit(QStringLiteral("沐禾"), QStringLiteral("Sovri")));
        QTRY_COMPARE(twins().intelligence->learningRequests.size(), 1);
        observer().edits->push(edit(QStringLiteral("搜维"), QStringLiteral("Sovri")));
        // That nothing happens cannot be waited for by a condition, so the event loop gets a short
        // real time in which a wrong second request would show up.
        QTest::qWait(20);
        QCOMPARE(twins().intelligence->learningRequests.size(), 1);
        QVERIFY(reports().isEmpty());
        QCOMPARE(session().currentError(), std::nullopt);
        QVERIFY(!session().dictionaryLearningToast());
    }

    // A failed save ends the decision: what was saved before it stays stored, without reload,
    // toast or message, and the report counts 0.
    void aFailedSaveEndsTheDecisionQuietly()
    {
        // The first save works and the second throws. The third candidate has no scripted result,
        // because the decision has to stop before it.
        twins().dictionary->saveScript.push(Done{});
        twins().dictionary->saveScript.pushError(std::runtime_error("disk full"));
        twins().intelligence->classifyScript.push(
            decision({candidate(u"沐禾"_s, u"Sovri"_s, 0.9), candidate(u"搜维"_s, u"Sovri"_s, 0.9), candidate(u"木禾"_s, u"Mu"_s, 0.9)}));
        deliver();
        correct(edit(QStringLiteral("沐禾"), QStringLiteral("Sovri")));
        // The count is 0 although one pair reached the repository: a broken-off decision reports
        // no success in part.
        QCOMPARE(reports().constFirst().savedCount, 0);
        QCOMPARE(pairs(twins().dictionary->stored), QStringList{u"沐禾→Sovri"_s});
        // Two attempts for three candidates, the good one and the failing one.
        QCOMPARE(twins().log->count(QStringLiteral("dictionary.save")), 2);
        // The session's list still shows the state before the learning, as no reload followed. The
        // stored pair appears in it after the next reload.
        QVERIFY(session().dictionaryEntries().isEmpty());
        QVERIFY(!session().dictionaryLearningToast());
        QCOMPARE(session().currentError(), std::nullopt);
    }

    // A new delivery or a capture start ends the running observation; a capture start also stops
    // the observer.
    void aNewDeliveryOrCaptureEndsTheObservation_data()
    {
        QTest::addColumn<bool>("byCapture");
        QTest::newRow("new delivery") << false;
        QTest::newRow("capture start") << true;
    }
    void aNewDeliveryOrCaptureEndsTheObservation()
    {
        QFETCH(bool, byCapture);
        // The fallback answers however many requests come, so an unwanted one would be seen in the
        // request list rather than fail for lack of an answer.
        twins().intelligence->classifyScript.fallback = decision({candidate(u"沐禾"_s, u"Sovri"_s, 0.9)});
        deliver(QStringLiteral("第一次"));
        // A copy of the first observation's producer. The next delivery puts a new stream in the
        // observer, and without the copy the test could no longer push into the old one.
        const EventStreamProducer<DeliveredTextEdit> first = *observer().edits;
        if (byCapture) {
            session().modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::raw); });
            session().toggleCapture(CaptureMode::dictation);
            QCOMPARE(twins().log->count(QStringLiteral("deliveredTextObserver.stopObserving()")), 1);
        } else {
            deliver(QStringLiteral("第二次"));
            // A new delivery takes over from the old observation without a separate stop call.
            // That call belongs to the capture's start.
            QCOMPARE(twins().log->count(QStringLiteral("deliveredTextObserver.stopObserving()")), 0);
        }
        // The edit arrives late, on the stream whose observation has ended, and must not lead to a
        // request.
        first.push(edit(QStringLiteral("沐禾"), QStringLiteral("Sovri")));
        QTest::qWait(20);
        QVERIFY(twins().intelligence->learningRequests.isEmpty());
        if (!byCapture) {
            // The second delivery's observation has to be alive still: ending the first must not
            // take the new one with it.
            correct(edit(QStringLiteral("沐禾"), QStringLiteral("Sovri")));
            QCOMPARE(twins().intelligence->learningRequests.size(), 1);
        }
    }

    // ---- The toast

    void hoveringHoldsTheToastAndLeavingGivesAFresh3Seconds()
    {
        learnToast(QStringLiteral("沐禾"), QStringLiteral("Sovri"));
        m_fixture.clock->advance(2s);
        session().setDictionaryLearningToastHovering(true);
        // Far beyond the toast's 3 seconds, of which 2 were already used before the pointer came.
        m_fixture.clock->advance(10s);
        QVERIFY(session().dictionaryLearningToast());
        session().setDictionaryLearningToastHovering(false);
        // The time counts from the leave, not from what was left before the hover: 1 second
        // remained then, yet the toast is still there after 2.9.
        m_fixture.clock->advance(2900ms);
        QVERIFY(session().dictionaryLearningToast());
        m_fixture.clock->advance(100ms);
        QVERIFY(!session().dictionaryLearningToast());
        // Leaving a toast that is gone does nothing.
        session().setDictionaryLearningToastHovering(false);
        // The second leave must not start a timer for a toast that no longer exists.
        QCOMPARE(m_fixture.clock->sleeperCount(), 0);
    }

    // A leave gives a fresh 3 s even while a timer runs: one whose enter never came (the card
    // appeared under the pointer), or one after a capture restarted the timer under the pointer.
    void leavingWhileATimerRunsGivesAFresh3Seconds_data()
    {
        QTest::addColumn<bool>("capture");
        QTest::newRow("no enter") << false;
        QTest::newRow("timer restarted by a capture") << true;
    }
    void leavingWhileATimerRunsGivesAFresh3Seconds()
    {
        QFETCH(bool, capture);
        learnToast(QStringLiteral("沐禾"), QStringLiteral("Sovri"));
        // Entering stops the timer and the capture's start sets it going again, so in this row too
        // a timer is running when the pointer leaves.
        if (capture) {
            session().setDictionaryLearningToastHovering(true);
            session().modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::raw); });
            session().toggleCapture(CaptureMode::dictation);
        }
        m_fixture.clock->advance(2s);
        session().setDictionaryLearningToastHovering(false);
        // This is 4.9 s after the running timer started. Had the leave not replaced it, the toast
        // would have gone at 3 s.
        m_fixture.clock->advance(2900ms);
        QVERIFY(session().dictionaryLearningToast());
        m_fixture.clock->advance(100ms);
        QVERIFY(!session().dictionaryLearningToast());
        // The older timer went with the new one (the capture keeps timers of its own).
        if (!capture)
            QCOMPARE(m_fixture.clock->sleeperCount(), 0);
    }

    // A capture covers a hovered toast, so the pointer's leave never comes: the toast's timer
    // runs again from the capture's start.
    void aToastHoveredWhenACaptureStartsStillGoes()
    {
        learnToast(QStringLiteral("沐禾"), QStringLiteral("Sovri"));
        session().setDictionaryLearningToastHovering(true);
        // Shows that the hover really holds the toast, so its end further down can come from the
        // capture's start alone.
        m_fixture.clock->advance(10s);
        session().modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::raw); });
        session().toggleCapture(CaptureMode::dictation);
        // The 3 seconds run in full from the capture's start, whatever time the toast had been
        // shown before.
        m_fixture.clock->advance(2900ms);
        QVERIFY(session().dictionaryLearningToast());
        m_fixture.clock->advance(100ms);
        QVERIFY(!session().dictionaryLearningToast());
    }

    // The timer of an older toast, should it fire, leaves a newer one alone.
    void anOldTimerLeavesANewToastAlone()
    {
        learnToast(QStringLiteral("沐禾"), QStringLiteral("Sovri"));
        const QUuid old = session().dictionaryLearningToast()->id;
        m_fixture.clock->advance(1s);
        // A copy that differs just in its id, so nothing but the id can keep the old timer away
        // from it.
        DictionaryLearningToast newer = *session().dictionaryLearningToast();
        newer.id = QUuid::createUuid();
        // This puts the toast in place without a timer of its own. With one, the newer toast would
        // be gone after the 3 seconds below.
        session().setDictionaryLearningToast(newer);
        // Starts a dismissal for the id that is no longer shown. When it fires it has to compare
        // ids and not simply clear what is there.
        session().setDictionaryLearningToastDismissal(old);
        m_fixture.clock->advance(3s);
        QCOMPARE(session().dictionaryLearningToast(), newer);
    }

    void undoDeletesTheLearnedEntries_data()
    {
        // The index of the deletion that throws, so 1 means that the first succeeds and the second
        // fails.
        QTest::addColumn<int>("failingDeletion");  // -1: none
        QTest::newRow("all deleted") << -1;
        QTest::newRow("the second fails") << 1;
    }
    void undoDeletesTheLearnedEntries()
    {
        QFETCH(int, failingDeletion);
        // An entry made by hand, which the undo has to leave alone in both rows.
        const DictionaryEntry manual = stored(QStringLiteral("签名"), QStringLiteral("张三"));
        store({manual});
        twins().intelligence->classifyScript.push(
            decision({candidate(u"沐禾"_s, u"Sovri"_s, 0.9), candidate(u"搜维"_s, u"Sovri"_s, 0.9), candidate(u"木禾"_s, u"Mu"_s, 0.9)}));
        deliver();
        correct(edit(QStringLiteral("沐禾"), QStringLiteral("Sovri")));
        QCOMPARE(session().dictionaryLearningToast()->count, 3);
        // The list with all four entries, the manual one and three learned, kept to compare with
        // after a failed undo.
        const QList<DictionaryEntry> loaded = session().dictionaryEntries();
        // One scripted result for each learned entry, in the order of deletion.
        for (int i = 0; i < 3; ++i) {
            if (i == failingDeletion)
                twins().dictionary->deleteScript.pushError(std::runtime_error("disk full"));
            else
                twins().dictionary->deleteScript.push(Done{});
        }
        // The learning has already reloaded the list, so the reads have to be counted from here
        // and not from zero.
        const qsizetype readsBefore = twins().log->count(QStringLiteral("dictionary.entries()"));

        session().undoDictionaryLearning();
        // The toast goes at once, before the deletions are finished, which the checks below have
        // to wait for.
        QVERIFY(!session().dictionaryLearningToast());
        if (failingDeletion < 0) {
            QTRY_COMPARE(session().dictionaryEntries(), QList{manual});
            QCOMPARE(twins().dictionary->stored, QList{manual});
            QCOMPARE(session().currentError(), std::nullopt);
        } else {
            QTRY_COMPARE(session().currentError(), QStringLiteral("撤销词典学习失败：disk full"));
            // The undo stops at the failure. With index 1 there are two calls, one entry is gone,
            // three of four remain stored, and the third deletion is not tried.
            QCOMPARE(twins().log->count(QStringLiteral("dictionary.deleteEntry")), failingDeletion + 1);
            QCOMPARE(twins().dictionary->stored.size(), 4 - failingDeletion);
            // Without a reload the session still lists all four entries, the deleted one included,
            // until the dictionary is read again.
            QCOMPARE(twins().log->count(QStringLiteral("dictionary.entries()")), readsBefore);
            QCOMPARE(session().dictionaryEntries(), loaded);
        }
        // The toast does not come back, and its timer is gone.
        m_fixture.clock->advance(3s);
        QVERIFY(!session().dictionaryLearningToast());
        QCOMPARE(m_fixture.clock->sleeperCount(), 0);
    }

    // The undo's failure is kept as its Chinese template in an English interface too; views
    // render it.
    void anUndosFailureIsKeptInChinese()
    {
        session().modifyPreferences([](UserPreferences& p) { p.appLanguage = AppLanguage::english; });
        learnToast(QStringLiteral("沐禾"), QStringLiteral("Sovri"));
        twins().dictionary->deleteScript.pushError(std::runtime_error("disk full"));
        session().undoDictionaryLearning();
        QTRY_COMPARE(session().currentError(), QStringLiteral("撤销词典学习失败：disk full"));
        // The prefix is translated when shown and the error's own text is passed through
        // unchanged.
        QCOMPARE(session().localizedText(*session().currentError()),
                 QStringLiteral("Could not undo the dictionary learning: disk full"));
    }

    // ---- The onboarding's practice

    void practiceOutcomes_data()
    {
        using Kind = PracticeLearningOutcome::Kind;
        QTest::addColumn<IntelligenceMode>("mode");
        QTest::addColumn<bool>("learningOn");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<bool>("cancelledBefore");
        QTest::addColumn<QString>("classification");  // "decision", "sovri", "other", "cancelled"
        QTest::addColumn<QList<DictionaryEntry>>("before");
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("toast");
        // Has spaces in front and a newline behind, which are trimmed, and spaces around the inner
        // word, which have to stay.
        const QString fixed = QStringLiteral("  我在用 Sovri 写字\n");
        const QList<DictionaryEntry> none;
        // Takes one argument for each column in the order they were added. QTest matches the
        // values to the columns by position, so a new column needs its place both here and in the
        // list above.
        const auto row = [&](const char* name, IntelligenceMode mode, bool on, const QString& corrected,
                             bool cancelled, const char* classification, const QList<DictionaryEntry>& before,
                             bool saveFails, Kind kind, const QString& message, bool toast) {
            QTest::newRow(name) << mode << on << corrected << cancelled << QString::fromUtf8(classification) << before
                                << saveFails << kind << message << toast;
        };
        const auto remote = IntelligenceMode::remote;
        // Raw mode and learning switched off are refused with advice on what to change, and the
        // scripted decision stays unused.
        row("raw mode", IntelligenceMode::raw, true, fixed, false, "decision", none, false, Kind::failed,
            QStringLiteral("请返回 AI 步骤，启用 AI 后重试。"), false);
        row("learning off", remote, false, fixed, false, "decision", none, false, Kind::failed,
            QStringLiteral("自动词典学习已关闭，请在智能设置中开启后重试。"), false);
        row("unchanged after trimming", remote, true, QStringLiteral(" 我在用沐禾写字 "), false, "decision", none,
            false, Kind::nothingLearned, QString(), false);
        // A cancelled practice gives the same message whether the token was set before the call or
        // the classification itself was cancelled.
        row("cancelled before", remote, true, fixed, true, "decision", none, false, Kind::failed,
            QStringLiteral("已取消"), false);
        row("cancelled during", remote, true, fixed, false, "cancelled", none, false, Kind::failed,
            QStringLiteral("已取消"), false);
        // A SovriError's description is the message as it stands. In the next row a plain
        // exception's text is put behind a prefix.
        row("our failure", remote, true, fixed, false, "sovri", none, false, Kind::failed,
            SovriError::remoteUnavailable(QStringLiteral("超时")).errorDescription(), false);
        row("another failure", remote, true, fixed, false, "other", none, false, Kind::failed,
            QStringLiteral("词典学习失败：boom"), false);
        row("learned", remote, true, fixed, false, "decision", none, false, Kind::learned, QString(), true);
        // The wanted pair exists already, so the practice counts as learned, but nothing was saved
        // and no toast appears.
        row("known as a global entry", remote, true, fixed, false, "decision", QList{stored(u"沐禾"_s, u"Sovri"_s)}, false,
            Kind::learned, QString(), false);
        // The save skips a pair stored in any scope, so such a pair is learned, not a failed save.
        row("known for one application only", remote, true, fixed, false, "decision",
            QList{stored(u"沐禾"_s, u"Sovri"_s, QStringLiteral("org.gnome.TextEditor"))}, false, Kind::learned,
            QString(), false);
        // The failing save is scripted but must not be reached, since the pair is known and
        // nothing has to be written.
        row("known for one application, the save failing", remote, true, fixed, false, "decision",
            QList{stored(u"沐禾"_s, u"Sovri"_s, QStringLiteral("org.gnome.TextEditor"))}, true, Kind::learned,
            QString(), false);
        // The reason "disk full" is not shown here, unlike in the failures of the classification,
        // where the text is passed on.
        row("the save fails", remote, true, fixed, false, "decision", none, true, Kind::failed,
            QStringLiteral("词典保存失败，请重试。"), false);
    }
    void practiceOutcomes()
    {
        QFETCH(IntelligenceMode, mode);
        QFETCH(bool, learningOn);
        QFETCH(QString, corrected);
        QFETCH(bool, cancelledBefore);
        QFETCH(QString, classification);
        QFETCH(QList<DictionaryEntry>, before);
        QFETCH(bool, saveFails);
        QFETCH(PracticeLearningOutcome::Kind, kind);
        QFETCH(QString, message);
        QFETCH(bool, toast);
        session().modifyPreferences([&](UserPreferences& p) {
            p.setIntelligenceMode(mode);
            p.automaticDictionaryLearningEnabled = learningOn;
        });
        store(before);
        Script<DictionaryLearningDecision>& classify = twins().intelligence->classifyScript;
        // One answer is scripted in each row, also in those that are refused earlier. There the
        // request count shows that it was not asked for.
        if (classification == QLatin1String("sovri"))
            classify.pushError(SovriError::remoteUnavailable(QStringLiteral("超时")));
        else if (classification == QLatin1String("other"))
            classify.pushError(std::runtime_error("boom"));
        else if (classification == QLatin1String("cancelled"))
            classify.pushError(CancellationError());
        else
            classify.push(decision({candidate(u"沐禾"_s, u"Sovri"_s, 0.9), candidate(u"在用"_s, u"再用"_s, 0.4)}));
        if (saveFails)
            twins().dictionary->saveScript.pushError(std::runtime_error("disk full"));
        CancellationToken token;
        // Cancelled before the call, so the practice has to notice it without asking the
        // intelligence twin.
        if (cancelledBefore)
            token.cancel();

        const PracticeLearningOutcome outcome =
            awaitTask(session().learnFromPracticeCorrection(QStringLiteral("我在用沐禾写字"), corrected, token));
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.message, message);
        QCOMPARE(bool(session().dictionaryLearningToast()), toast);
        const QList<DictionaryLearningRequest>& requests = twins().intelligence->learningRequests;
        // The conditions under which a request goes out: an AI mode, learning on, no cancel
        // before, and a text that differs after trimming. A classification that fails still counts
        // as one request.
        const bool asked = mode != IntelligenceMode::raw && learningOn && !cancelledBefore
            && corrected != QStringLiteral(" 我在用沐禾写字 ");
        QCOMPARE(requests.size(), asked ? 1 : 0);
        if (asked) {
            // The practice sends the two whole sentences, trimmed, as the spans. That leaves no
            // text around them, so both contexts are empty, and a fixed name stands where the
            // application's would be.
            QCOMPARE(requests[0].originalSpan(), QStringLiteral("我在用沐禾写字"));
            QCOMPARE(requests[0].correctedSpan(), QStringLiteral("我在用 Sovri 写字"));
            QCOMPARE(requests[0].contextBefore(), std::nullopt);
            QCOMPARE(requests[0].contextAfter(), std::nullopt);
            QCOMPARE(requests[0].applicationName(), QStringLiteral("Sovri Onboarding"));
            QCOMPARE(requests[0].bundleIdentifier(), std::nullopt);
        }
        if (toast) {
            QCOMPARE(session().dictionaryLearningToast()->applicationName, QStringLiteral("Sovri Onboarding"));
            // Read from the session and not from the twin, so it also shows that the list was
            // reloaded after the save.
            QCOMPARE(pairs(learned(session().dictionaryEntries())), QStringList{u"沐禾→Sovri"_s});
        }
        // Failures of the practice are told in its outcome. The session's general error stays
        // empty in all rows.
        QCOMPARE(session().currentError(), std::nullopt);
    }

    // ---- The dictionary's reload

    void aFailedReloadKeepsTheList()
    {
        const DictionaryEntry kept = stored(QStringLiteral("签名"), QStringLiteral("张三"));
        store({kept});
        // The repository is emptied while the session still holds its entry, so a list that stays
        // the same cannot come from a successful read.
        twins().dictionary->stored.clear();
        // Fails one read. The second reload below finds no scripted error and gets the stored
        // list.
        twins().dictionary->entriesScript.pushError(std::runtime_error("unreadable"));
        awaitTask(session().reloadDictionary());
        QCOMPARE(session().dictionaryEntries(), QList{kept});
        // The message is built in layers: the general one for local data, then the one for reading
        // the dictionary, then the exception's own text.
        QCOMPARE(session().currentError(), QStringLiteral("本地数据处理失败：词典读取失败：unreadable"));
        awaitTask(session().reloadDictionary());
        // After a read that works, an empty repository does empty the list, so the entry was kept
        // because of the failure and not because empty results are ignored.
        QVERIFY(session().dictionaryEntries().isEmpty());
    }
};

// QTEST_MAIN picks the application class by the Qt modules the test is built with.
QTEST_MAIN(SessionLearningTest)
#include "tst_sessionlearning.moc"
