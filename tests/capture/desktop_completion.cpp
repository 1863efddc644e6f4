// The capture completion over the live context capture, text deliverer, recovery copier and edit
// observer in a headless desktop (Xvfb, openbox, a session bus and the AT-SPI bus), writing into a
// small Qt target window in a process of its own.

#include "HeadlessDesktop.h"
#include "tests/delivery/TargetWindow.h"
#include "tests/support/Settle.h"
#include "tests/support/capture/CaptureFixture.h"

#include "linux/SovriLinux.h"

#include <QTest>

using namespace sovri;

namespace {

// The live edit observer, counting the observations that have bound the delivered text.
class BindingObserver final : public DeliveredTextObserving {
public:
    AccessibilityDeliveredTextObserver live {[] { return false; }};
    int bound = 0;

    QCoro::Task<EventStream<DeliveredTextEdit>> observe(QString text, TextDeliveryReceipt receipt,
                                                        std::chrono::milliseconds timeout) override
    {
        QCoro::Task<EventStream<DeliveredTextEdit>> observing = live.observe(text, receipt, timeout);
        EventStream<DeliveredTextEdit> edits = co_await std::move(observing);
        ++bound;
        co_return edits;
    }
    QCoro::Task<> stopObserving() override { return live.stopObserving(); }
};

}  // namespace

class CompletionDesktopTest : public QObject {
    Q_OBJECT

private:
    CaptureFixture f;
    std::shared_ptr<AccessibilityContextService> m_context;
    std::shared_ptr<BindingObserver> m_observer;

    CapturedContext captureIn(const TargetWindow& target) { return captureFocusIn(*m_context, target); }

    CaptureFixture::Capture begin(const CapturedContext& context, IntelligenceMode mode = IntelligenceMode::raw)
    {
        return f.beginCapture(CaptureSession(QUuid::createUuid(), CaptureMode::dictation, QDateTime::currentDateTimeUtc(),
                                             context, std::nullopt, mode, std::nullopt, std::nullopt, std::nullopt));
    }

    static SpeechTranscription spoken(QString text)
    {
        return SpeechTranscription{.rawText = std::move(text), .localeIdentifier = QStringLiteral("zh_CN"), .duration = 1};
    }

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        QVERIFY(installTargetDesktopEntry(HeadlessDesktop::current()->folder() + QStringLiteral("/data")));
        // The first reading of the accessibility switch is made off this thread.
        QTRY_VERIFY(AccessibilityPreflight::authorized());
        QVERIFY(AtSpiWorker::shared().connected());
        AtSpiFocusReader::follow();
        m_context = std::make_shared<AccessibilityContextService>([] { return false; });
    }
    void init()
    {
        f.make([this](AppDependencies& set) {
            set.context = m_context;
            set.textDelivery = std::make_shared<AccessibilityTextDeliverer>([] { return false; });
            set.recoveryText = std::make_shared<PasteboardRecoveryTextCopier>();
            m_observer = std::make_shared<BindingObserver>();
            set.deliveredTextObserver = m_observer;
        });
    }
    void cleanup() { f.reset(); }

    // The transcript lands in the field that had the focus; the paste committed before the
    // deliverer returned, and the entry is stored.
    void theTranscriptIsWrittenIntoTheTarget()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line"), QStringLiteral("--text"), QStringLiteral("记录：")});
        QVERIFY(target.ready());
        QCOMPARE(target.command("caret 3"), QByteArray("ok"));
        const auto capture = begin(captureIn(target));
        const auto run = f.complete(capture, spoken(QStringLiteral(" 会议 moved 🙂\n")));
        QVERIFY(spinUntil([&] { return run->finished; }, 15000));
        QVERIFY2(!run->error, qPrintable(userFacingErrorText(QStringLiteral("?"), run->error)));
        QCOMPARE(target.value(), QStringLiteral("记录：会议 moved 🙂"));
        QCOMPARE(f.session->phase(), CapturePhase::idle);
        QCOMPARE(f.twins->history->stored.size(), qsizetype(1));
        const HistoryEntry entry = f.twins->history->stored.first();
        QCOMPARE(entry.finalText, QStringLiteral("会议 moved 🙂"));
        QCOMPARE(entry.status, HistoryStatus::completed);
        QVERIFY(entry.phaseTimings->milestones.contains(CaptureMilestone::deliveryCommitted));
        QCOMPARE(f.session->hudDeliveryFeedback(), std::optional(HUDDeliveryFeedback::delivered));
    }

    // After a rewritten dictation the user corrects a word in the target: the live observer
    // reports it, the classifier's confident pair is saved as a learned entry and announced.
    void aCorrectionInTheTargetIsLearned()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        f.session->modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::remote); });
        f.intelligence->processScript.push(IntelligenceResult{.text = QStringLiteral("我用沐禾写字"),
                                                              .modelIdentifier = QStringLiteral("m"),
                                                              .source = IntelligenceResultSource::remote});
        f.intelligence->classifyScript.push(DictionaryLearningDecision::validating(
            {DictionaryLearningCandidate{QStringLiteral("沐禾"), QStringLiteral("Sovri"), 0.9}}));
        const auto capture = begin(captureIn(target), IntelligenceMode::remote);
        const auto run = f.complete(capture, spoken(QStringLiteral("我用木禾写字")));
        QVERIFY(spinUntil([&] { return run->finished; }, 15000));
        QVERIFY2(!run->error, qPrintable(userFacingErrorText(QStringLiteral("?"), run->error)));
        QCOMPARE(target.value(), QStringLiteral("我用沐禾写字"));
        // The completion asked for the learning; the controller hands it to the session.
        QCOMPARE(f.host->observed.size(), qsizetype(1));
        f.session->observeDeliveredText(f.host->observed.first().first, f.host->observed.first().second);
        // The correction only after the observer has read the delivered text as its baseline.
        QVERIFY(spinUntil([&] { return m_observer->bound > 0; }, 10000));

        QCOMPARE(target.command("set 我用Sovri写字"), QByteArray("ok"));
        QVERIFY(spinUntil([&] { return !f.twins->dictionary->stored.isEmpty(); }, 10000));
        const DictionaryLearningRequest& request = f.intelligence->learningRequests.first();
        QCOMPARE(request.originalSpan(), QStringLiteral("沐禾"));
        QCOMPARE(request.correctedSpan(), QStringLiteral("Sovri"));
        QCOMPARE(request.bundleIdentifier(), QStringLiteral("app.sovri.testtarget"));
        QCOMPARE(request.mode(), IntelligenceMode::remote);
        const DictionaryEntry learned = f.twins->dictionary->stored.first();
        QCOMPARE(learned.phrase, QStringLiteral("沐禾"));
        QCOMPARE(learned.replacement, QStringLiteral("Sovri"));
        QCOMPARE(learned.source, DictionaryEntrySource::learned);
        QVERIFY(spinUntil([&] { return f.session->dictionaryLearningToast().has_value(); }));
        QCOMPARE(f.session->dictionaryLearningToast()->entryIDs, QList{learned.id});
    }

    // A password field refuses the text: it goes to the clipboard as plain text and to the notice,
    // the field keeps its secret, and the entry is stored as failed.
    void aPasswordFieldLeavesTheTextOnTheClipboard()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("password"), QStringLiteral("--text"), QStringLiteral("hunter2")});
        QVERIFY(target.ready());
        const auto capture = begin(captureIn(target));
        const auto run = f.complete(capture, spoken(QStringLiteral("口述的文字")));
        QVERIFY(spinUntil([&] { return run->finished; }, 15000));
        QVERIFY(!run->error);
        QCOMPARE(target.value(), QStringLiteral("hunter2"));
        const QByteArray clipboard = target.command("clipboard");
        QVERIFY2(clipboard.contains("text/plain=" + QStringLiteral("口述的文字").toUtf8().toHex()), clipboard.constData());
        QCOMPARE(f.session->phase(), CapturePhase::failed);
        QVERIFY(f.session->recoveryPresentation());
        QVERIFY(f.session->recoveryPresentation()->copied);
        QCOMPARE(f.session->recoveryPresentation()->text, QStringLiteral("口述的文字"));
        QCOMPARE(f.twins->history->stored.first().status, HistoryStatus::failed);
    }
};

SOVRI_DESKTOP_TEST_MAIN(CompletionDesktopTest,
                        sovri::HeadlessDesktop::Options{.x11 = true, .windowManager = true, .dbus = true, .atspi = true})
#include "desktop_completion.moc"
