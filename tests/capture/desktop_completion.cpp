// The capture completion over the live context capture, text deliverer and recovery copier in a
// headless desktop (Xvfb, openbox, a session bus and the AT-SPI bus), writing into a small Qt
// target window in a process of its own.

#include "HeadlessDesktop.h"
#include "tests/delivery/TargetWindow.h"
#include "tests/support/Settle.h"
#include "tests/support/capture/CaptureFixture.h"

#include "linux/SovriLinux.h"

#include <QTest>

using namespace sovri;

class CompletionDesktopTest : public QObject {
    Q_OBJECT

private:
    CaptureFixture f;
    std::shared_ptr<AccessibilityContextService> m_context;

    CapturedContext captureIn(const TargetWindow& target) { return captureFocusIn(*m_context, target); }

    CaptureFixture::Capture begin(const CapturedContext& context)
    {
        return f.beginCapture(CaptureSession(QUuid::createUuid(), CaptureMode::dictation, QDateTime::currentDateTimeUtc(),
                                             context, std::nullopt, IntelligenceMode::raw, std::nullopt, std::nullopt,
                                             std::nullopt));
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
        QVERIFY(AccessibilityPreflight::authorized());
        QVERIFY(AtSpiWorker::shared().connected());
        AtSpiFocusReader::follow();
        m_context = std::make_shared<AccessibilityContextService>();
    }
    void init()
    {
        f.make([this](AppDependencies& set) {
            set.context = m_context;
            set.textDelivery = std::make_shared<AccessibilityTextDeliverer>();
            set.recoveryText = std::make_shared<PasteboardRecoveryTextCopier>();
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
