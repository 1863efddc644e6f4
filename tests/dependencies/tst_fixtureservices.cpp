/*
 * Checks that the scripted services give fixed answers, so that fixture mode behaves alike on
 * every machine. Each test builds the service it needs, awaits its coroutines, and compares the
 * answer with a literal or with the input that should be reflected in it. Streams matter by how
 * they finish as well as by what they hold: speech stays open, while the microphone level and the
 * observed edits come to an end. The delivery test alone brings in a second thread, to show on
 * which thread the commit runs.
 */
#include "app/fixtures/FixtureApplicationCatalog.h"
#include "app/fixtures/FixtureDeliveredTextObserver.h"
#include "app/fixtures/FixtureDeviceCapabilityAssessor.h"
#include "app/fixtures/FixtureMicrophoneLevelTester.h"
#include "app/fixtures/FixturePermissionChecker.h"
#include "app/fixtures/FixtureSpeechTranscriber.h"
#include "app/fixtures/FixtureTextDeliverer.h"
#include "support/Settle.h"

#include "core/model/device/LocalAIReadiness.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

using namespace sovri;

// The scripted services answer as the fixture mode needs them to, on every machine.
class FixtureServicesTest : public QObject {
    Q_OBJECT

private slots:
    void aDictationHearsTheFixedTranscription()
    {
        FixtureSpeechTranscriber speech;
        // The session is asked for en_US on purpose: the transcription checked below is in zh_CN
        // all the same, so the requested locale does not change the script.
        EventStream<SpeechEvent> events =
            awaitTask(speech.start(QStringLiteral("en_US"), std::nullopt, true, true, true, {}));
        QCOMPARE(QCoro::waitFor(events.next()),
                 std::optional(SpeechEvent::availability(QStringLiteral("Fixture speech adapter"))));
        const SpeechTranscription transcription = QCoro::waitFor(speech.stop());
        QCOMPARE(transcription.rawText, QStringLiteral("这是一段用于视觉回归的合成口述。"));
        QCOMPARE(transcription.localeIdentifier, QStringLiteral("zh_CN"));
        QCOMPARE(transcription.duration, 1.0);
        QCOMPARE(transcription.audioRelativePath, std::nullopt);
        // No partial text and no end: the stream stays open until the next capture replaces it.
        CancellationToken token;
        // The lambda holds a copy of the token, and cancelling the copy also cancels the one
        // passed to next(). Without this timer the wait below would not end, as the stream has
        // nothing more to give.
        QTimer::singleShot(50, [token] { token.cancel(); });
        // A cancellation error shows that the stream was still open. An ended stream would have
        // given an empty value, as the microphone test below expects.
        QVERIFY(settle(events.next(token)).errorAs<CancellationError>());

        const LanguageResourceStatus status = QCoro::waitFor(speech.prepareResources(QStringLiteral("en_US")));
        // Unlike the transcription, the resource status does carry the language that was asked
        // for.
        QCOMPARE(status.state, LanguageResourceState::ready);
        QCOMPARE(status.sourceLanguageIdentifier, QStringLiteral("en_US"));
        QCOMPARE(QCoro::waitFor(speech.availableInputDevices()), QList{FixtureSpeechTranscriber::inputDevice()});
    }

    void theMicrophoneTestReportsOneLevelAndEnds()
    {
        FixtureMicrophoneLevelTester tester;
        MicrophoneLevelTestSession session = awaitTask(tester.start(std::nullopt));
        QCOMPARE(QCoro::waitFor(session.levels.next()), std::optional(0.36f));
        // An empty optional is the end of the stream, so the single level is not repeated.
        QCOMPARE(QCoro::waitFor(session.levels.next()), std::nullopt);
        QCOMPARE(QCoro::waitFor(tester.availableInputDevices()).first().uid(), QStringLiteral("fixture-input"));
        // A list given to the constructor replaces the default device, so an empty one acts as a
        // machine without a microphone.
        QVERIFY(QCoro::waitFor(FixtureMicrophoneLevelTester(QList<AudioInputDevice>()).availableInputDevices()).isEmpty());
    }

    void deliveryCommitsOnceOnTheInterfaceThreadBeforeItsReceipt()
    {
        FixtureTextDeliverer deliverer;
        const CapturedContext context{.applicationName = QStringLiteral("Target")};
        int commits = 0;
        QThread* committedOn = nullptr;
        // Captures locals by reference. They stay valid because the test waits for the commit and
        // the receipt before it returns.
        auto onCommit = [&] {
            ++commits;
            committedOn = QThread::currentThread();
        };
        // Called from a pool thread, as a service might.
        QThread caller;
        std::optional<TextDeliveryReceipt> receipt;
        // Starts at -1 so that "never recorded" cannot be taken for "no commit yet", which would
        // be 0.
        int commitsAtReceipt = -1;
        QObject worker;
        // The call queued to this object runs in the event loop of the other thread, so deliver()
        // is entered away from the interface thread.
        worker.moveToThread(&caller);
        caller.start();
        QMetaObject::invokeMethod(&worker, [&] {
            // The coroutine lambda captures nothing and gets everything as parameters. Parameters
            // live in the coroutine frame, while captures would be gone with the temporary lambda
            // once the coroutine first suspends.
            [](FixtureTextDeliverer& d, CapturedContext c, std::function<void()> commit, auto& out, auto& seen,
               int& count) -> QCoro::Task<> {
                out = co_await d.deliver(QStringLiteral("hello"), c, false, TextDeliveryTargetPolicy::requireCurrent,
                                         commit);
                // Reads the commit count right after the receipt arrives, so a commit that came
                // later would leave 0 here.
                seen = count;
            }(deliverer, context, onCommit, receipt, commitsAtReceipt, commits);
        });
        // Keeps the event loop of the main thread turning. The commit is expected on that thread,
        // and a blocking wait would hold it back for good.
        QTRY_VERIFY(receipt.has_value());
        // The thread must have finished before its QThread is destroyed at the end of the test,
        // which Qt treats as fatal otherwise.
        caller.quit();
        caller.wait();
        QCOMPARE(commits, 1);
        QCOMPARE(commitsAtReceipt, 1);
        QCOMPARE(committedOn, QCoreApplication::instance()->thread());
        QCOMPARE(receipt->context, context);
        // The receipt carries the fingerprint of the delivered text itself, as if the field held
        // exactly "hello".
        QCOMPARE(receipt->focusedValueFingerprint, std::optional(CapturedContext::fingerprint(u"hello")));
        QVERIFY(!receipt->id.isNull());
    }

    void anObservationEndsWithoutAnEdit()
    {
        FixtureDeliveredTextObserver observer;
        EventStream<DeliveredTextEdit> edits =
            awaitTask(observer.observe(QStringLiteral("text"), TextDeliveryReceipt(), std::chrono::seconds(60)));
        // The stream finishes with no edit although it was asked to watch for 60 seconds, so
        // nothing is learned from a fixture delivery.
        QCOMPARE(QCoro::waitFor(edits.next()), std::nullopt);
    }

    void theFixtureDeviceIsRecommendedForTheLocalModel()
    {
        // The verdict comes from LocalAIReadiness, not from the fixture. Changing its limits can
        // therefore fail this test until the fixture snapshot is adjusted.
        const LocalAIReadiness readiness(QCoro::waitFor(FixtureDeviceCapabilityAssessor().snapshot()));
        QCOMPARE(readiness.recommendation, LocalAIRecommendation::localRecommended);
        QVERIFY(readiness.hasComfortableMemory);
        QVERIFY(readiness.hasEnoughStorage);
    }

    void permissionsAndCatalog()
    {
        FixturePermissionChecker granted;
        QVERIFY(granted.accessibilityAuthorized(true));
        QVERIFY(QCoro::waitFor(granted.requestMicrophone()));
        // The flag refuses microphone and accessibility alike, and passing true to the
        // accessibility check does not turn the refusal into a grant.
        FixturePermissionChecker refused(false);
        QVERIFY(!refused.accessibilityAuthorized(true));
        QVERIFY(!QCoro::waitFor(refused.microphoneAuthorized()));

        const QList<ApplicationDescriptor> applications = QCoro::waitFor(FixtureApplicationCatalog().applications());
        QCOMPARE(applications.size(), qsizetype(8));
        QCOMPARE(applications.first().name, QStringLiteral("Thunderbird"));
        QCOMPARE(applications.first().bundleIdentifier, QStringLiteral("org.mozilla.Thunderbird"));
        // The catalogue has a fixed order and holds both running and idle applications, here side
        // by side at positions 3 and 4.
        QVERIFY(applications.at(3).isRunning);
        QVERIFY(!applications.at(4).isRunning);
        QCOMPARE(applications.at(5).bundleIdentifier, QStringLiteral("org.gnome.TextEditor"));
    }
};

QTEST_GUILESS_MAIN(FixtureServicesTest)
#include "tst_fixtureservices.moc"
