/*
 * Checks the messages a session shows around a capture: delivery feedback, the recovery notice
 * with its repeated copy, and pastes asked for outside a capture. Time is a manual clock, so a
 * timer fires only when a test advances it. Copies and pastes finish through the event loop, so
 * their results are polled for, or given a turn of the loop when nothing should happen. Much of it
 * guards one rule: a timer or a copy belongs to the notice it was started for, and must leave a
 * newer one alone.
 */
#include "tests/support/capture/CaptureFixture.h"

#include "app/capture/CaptureNotices.h"
#include "core/model/SovriError.h"

#include <QTest>

#include <stdexcept>

using namespace sovri;
using namespace std::chrono_literals;

namespace {

// A new id on each call, so two notices with the same text are still different. The message is
// derived from the copied flag in the way the code under test does it, which keeps the two
// consistent.
RecoveryPresentation notice(QString text, bool copied = true)
{
    return RecoveryPresentation{QUuid::createUuid(), QStringLiteral("Notes"), std::move(text),
                                CaptureNotices::recoveryMessage(copied), copied};
}

}  // namespace

class CaptureNoticesTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so they all start from a new session with the
    // clock's timers unused.
    void init() { f.make(); }
    void cleanup() { f.reset(); }

    // A raw-fallback feedback lasts 2 seconds from the moment it was set, whatever came before.
    void aNewerFeedbackSurvivesAnOlderTimer()
    {
        CaptureNotices& notices = f.session->captureNotices();
        notices.showDeliveryFeedback(HUDDeliveryFeedback::deliveredRawFallback);
        f.clock->advance(1s);
        notices.showDeliveryFeedback(HUDDeliveryFeedback::deliveredRawFallback);
        // The time is now 2.5 seconds. The first timer was due at 2 and must not clear the
        // feedback set at 1, which is due at 3; the half second below reaches that.
        f.clock->advance(1500ms);  // past the first one's 2 seconds
        QCOMPARE(f.session->hudDeliveryFeedback(), std::optional(HUDDeliveryFeedback::deliveredRawFallback));
        f.clock->advance(500ms);
        QCOMPARE(f.session->hudDeliveryFeedback(), std::nullopt);
        QCOMPARE(notices.deliveryFeedbackToken(), std::nullopt);

        // A delivered feedback within the 2 seconds stays.
        notices.showDeliveryFeedback(HUDDeliveryFeedback::deliveredRawFallback);
        f.clock->advance(1s);
        // Replaces the raw fallback at 1 second. The timer due at 2 finds another feedback and
        // leaves it, and a delivered feedback has no end of its own: it is still there at 6
        // seconds and goes only when cleared.
        notices.showDeliveryFeedback(HUDDeliveryFeedback::delivered);
        f.clock->advance(5s);
        QCOMPARE(f.session->hudDeliveryFeedback(), std::optional(HUDDeliveryFeedback::delivered));
        notices.clearHUDDeliveryFeedback();
        QCOMPARE(f.session->hudDeliveryFeedback(), std::nullopt);
        // No timer may stay asleep once the feedback is gone. It is polled because a woken sleeper
        // needs the event loop to finish.
        QTRY_COMPARE(f.clock->sleeperCount(), qsizetype(0));
    }

    // A notice replaced after 5 seconds: the first timer leaves the second alone, which closes
    // 8 seconds after it appeared, ending the failure.
    void aNewerRecoveryNoticeSurvivesAnOlderTimer()
    {
        CaptureNotices& notices = f.session->captureNotices();
        // Closing a notice ends the phase only if it is failed, so the test needs that phase to
        // see the second timer do its work.
        f.session->setPhase(CapturePhase::failed);
        notices.presentRecovery(notice(QStringLiteral("一")));
        f.clock->advance(5s);
        const RecoveryPresentation second = notice(QStringLiteral("二"));
        notices.presentRecovery(second);
        // The time is now 12 seconds: the first timer was due at 8, the second is due at 5 + 8 =
        // 13. One more second closes the second notice.
        f.clock->advance(7s);
        QCOMPARE(f.session->recoveryPresentation(), std::optional(second));
        QCOMPARE(f.session->phase(), CapturePhase::failed);
        f.clock->advance(1s);
        QCOMPARE(f.session->recoveryPresentation(), std::nullopt);
        QCOMPARE(f.session->phase(), CapturePhase::idle);
    }

    // A notice closed by the user: its timer finds nothing to close, and leaves a later failure.
    void aClosedNoticeLeavesItsTimerNothing()
    {
        CaptureNotices& notices = f.session->captureNotices();
        notices.presentRecovery(notice(QStringLiteral("一")));
        f.clock->advance(3s);
        f.session->setPhase(CapturePhase::listening);
        f.session->dismissRecoveryPresentation();
        QCOMPARE(f.session->recoveryPresentation(), std::nullopt);
        QCOMPARE(f.session->phase(), CapturePhase::listening);  // only a failed phase ends here
        // A later failure that has no notice. The timer of the closed notice is still due at 8
        // seconds, and the clock runs to 13: ending the phase or clearing the error then would
        // wipe out this failure.
        f.session->setPhase(CapturePhase::failed);
        f.session->setCaptureError(QStringLiteral("别的失败"));
        f.clock->advance(10s);
        QCOMPARE(f.session->phase(), CapturePhase::failed);
        QCOMPARE(f.session->captureError(), std::optional(QStringLiteral("别的失败")));
    }

    void closingAFailedNotice()
    {
        f.session->setPhase(CapturePhase::failed);
        f.session->setCaptureError(QStringLiteral("未能写入 Notes"));
        // The failure text is also shown as the partial transcript, so closing the notice has to
        // clear both or the message would stay visible.
        f.session->setPartialTranscript(QStringLiteral("未能写入 Notes"));
        f.session->captureNotices().presentRecovery(notice(QStringLiteral("一")));
        f.session->dismissRecoveryPresentation();
        QCOMPARE(f.session->phase(), CapturePhase::idle);
        QCOMPARE(f.session->captureError(), std::nullopt);
        QCOMPARE(f.session->partialTranscript(), QString());
        // Closing by hand also has to release the timer of the notice, without the clock being
        // advanced.
        QTRY_COMPARE(f.clock->sleeperCount(), qsizetype(0));
    }

    // Copying again: nothing without a notice; a failure is reported and changes nothing; a
    // success marks a notice whose first copy failed.
    void copyingAgain_data()
    {
        // The last column is a part of the expected error; an empty one means that no error may be
        // reported.
        QTest::addColumn<bool>("copiedBefore");
        QTest::addColumn<bool>("copyFails");
        QTest::addColumn<bool>("copiedAfter");
        QTest::addColumn<QString>("error");
        QTest::newRow("copied again") << true << false << true << "";
        QTest::newRow("first copy had failed") << false << false << true << "";
        QTest::newRow("fails again") << false << true << false << "无法把结果保存到剪贴板";
    }
    void copyingAgain()
    {
        QFETCH(bool, copiedBefore);
        QFETCH(bool, copyFails);
        QFETCH(bool, copiedAfter);
        QFETCH(QString, error);

        // No notice exists yet, so there is nothing to copy. The full list of calls compared below
        // holds a single copy, which confirms that this one left no trace.
        f.session->copyRecoveryTextAgain();
        QCOMPARE(f.twins->log->count(QStringLiteral("recoveryText")), qsizetype(0));

        if (copyFails)
            f.twins->recoveryText->copyScript.pushError(SovriError::insertionFailed(QStringLiteral("无法把结果保存到剪贴板")));
        const RecoveryPresentation shown = notice(QStringLiteral("文本"), copiedBefore);
        f.session->captureNotices().presentRecovery(shown);
        f.session->copyRecoveryTextAgain();
        QTRY_COMPARE(f.twins->log->calls(), QStringList{QStringLiteral("recoveryText.copyForRecovery(文本)")});
        QCOMPARE(f.session->recoveryPresentation()->copied, copiedAfter);
        QCOMPARE(f.session->recoveryPresentation()->message, CaptureNotices::recoveryMessage(copiedAfter));
        // The notice is updated in place: the flag and message may change, but it keeps its
        // identity.
        QCOMPARE(f.session->recoveryPresentation()->id, shown.id);
        if (error.isEmpty())
            QCOMPARE(f.session->currentError(), std::nullopt);
        else
            QVERIFY(f.session->currentError()->contains(error));
    }

    // A copy that succeeds after its notice was replaced leaves the new one as it is.
    void aLateCopyLeavesANewerNotice()
    {
        auto held = std::make_shared<Gate>();
        f.twins->recoveryText->copyScript.push(Done(), held);
        f.session->captureNotices().presentRecovery(notice(QStringLiteral("一"), false));
        f.session->copyRecoveryTextAgain();
        // Waits until the copy is really under way. Replacing the notice before that would let the
        // copy start with the new one and miss the case.
        QTRY_COMPARE(held->arrivals(), 1);
        const RecoveryPresentation newer = notice(QStringLiteral("二"), false);
        f.session->captureNotices().presentRecovery(newer);
        held->open();
        // Gives the released copy time to finish and to try its update; the check below that its
        // scripted answer was used shows that it ran.
        QTest::qWait(10);
        QCOMPARE(f.twins->recoveryText->copyScript.pending(), qsizetype(0));
        // Compares the whole notice, so the newer one must also still say that it is not copied:
        // the success belonged to the older text.
        QCOMPARE(f.session->recoveryPresentation(), std::optional(newer));
    }

    // The paste of a given text: into the focused field only, never into a password field, and
    // without touching the capture state.
    void pasteOfAGivenText_data()
    {
        // The column contextReads tells how far a paste got: 0 means it stopped before looking at
        // the focused field, 1 that it looked and then delivered or refused.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("deliveryFails");
        QTest::addColumn<int>("contextReads");
        QTest::addColumn<QStringList>("delivered");
        QTest::addColumn<QString>("error");
        const QString secure = SovriError::secureField().errorDescription();
        QTest::newRow("pasted") << "上一次" << false << false << 1 << QStringList{QStringLiteral("上一次")} << "";
        QTest::newRow("empty text reads nothing") << "" << false << false << 0 << QStringList() << "";
        QTest::newRow("password field") << "上一次" << true << false << 1 << QStringList() << secure;
        // The deliverer records a text before it fails, so the text is listed as delivered
        // although the paste ends in an error.
        QTest::newRow("refused") << "上一次" << false << true << 1 << QStringList{QStringLiteral("上一次")} << "目标拒绝";
    }
    void pasteOfAGivenText()
    {
        QFETCH(QString, text);
        QFETCH(bool, secure);
        QFETCH(bool, deliveryFails);
        QFETCH(int, contextReads);
        QFETCH(QStringList, delivered);
        QFETCH(QString, error);

        CapturedContext focused;
        focused.applicationName = QStringLiteral("Editor");
        focused.isSecureField = secure;
        f.twins->context->contextScript.push(focused);
        if (deliveryFails)
            f.deliverer->answers.append({.outcome = ScriptedDeliverer::Outcome::failsBeforeCommit});
        f.session->setLastResult(QStringLiteral("不变"));
        f.session->pasteText(text);
        QTRY_COMPARE(f.twins->log->count(QStringLiteral("context.captureCurrentContext()")), qsizetype(contextReads));
        QTRY_COMPARE(f.deliverer->texts, delivered);
        if (error.isEmpty()) {
            // A turn of the event loop, so that an error reported late would still be seen by the
            // check.
            QTest::qWait(0);
            QCOMPARE(f.session->currentError(), std::nullopt);
        } else {
            QTRY_VERIFY(f.session->currentError());
            QVERIFY2(f.session->currentError()->contains(error), qPrintable(*f.session->currentError()));
        }
        for (const bool replacing : f.deliverer->replacingSelections)
            QVERIFY(!replacing);
        // The text may go only to the field that is focused now, and must not replace a selection.
        // In the rows that deliver nothing both loops have nothing to check.
        for (const TextDeliveryTargetPolicy policy : f.deliverer->policies)
            QCOMPARE(policy, TextDeliveryTargetPolicy::requireCurrent);
        // The paste is not a capture: the last result is still the one set above and not the
        // pasted text, the phase stays idle and nothing enters the history.
        QCOMPARE(f.session->lastResult(), QStringLiteral("不变"));
        QCOMPARE(f.session->phase(), CapturePhase::idle);
        QVERIFY(f.twins->history->stored.isEmpty());
    }

    // A failure is kept as its Chinese template whatever the interface language, so that a view
    // renders it in the language of the moment.
    void failuresAreKeptInChinese_data()
    {
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("english");
        QTest::newRow("copying again") << false << QStringLiteral("复制失败：no clipboard")
                                       << QStringLiteral("Copy failed: no clipboard");
        QTest::newRow("pasting a given text") << true << QStringLiteral("文本写入失败：no clipboard")
                                              << QStringLiteral("Text insertion failed: no clipboard");
    }
    void failuresAreKeptInChinese()
    {
        QFETCH(bool, paste);
        QFETCH(QString, kept);
        QFETCH(QString, english);
        f.session->modifyPreferences([](UserPreferences& p) { p.appLanguage = AppLanguage::english; });
        if (paste) {
            // The message of a plain exception becomes the part after the colon. It is not
            // translated, so it reads the same in both languages.
            f.twins->context->contextScript.pushError(std::runtime_error("no clipboard"));
            f.session->pasteText(QStringLiteral("上一次"));
        } else {
            f.twins->recoveryText->copyScript.pushError(std::runtime_error("no clipboard"));
            // A notice has to be present, since copying again does nothing without one and the
            // scripted error would not be reached.
            f.session->captureNotices().presentRecovery(notice(QStringLiteral("文本"), false));
            f.session->copyRecoveryTextAgain();
        }
        // The interface is already set to English, and the kept error is Chinese nevertheless.
        // Only localizedText() turns it into the current language.
        QTRY_COMPARE(f.session->currentError(), std::optional(kept));
        QCOMPARE(f.session->localizedText(kept), english);
    }

    // The probe's arrival pastes the last result once; its registration goes with it.
    void probeArrival()
    {
        CaptureNotices& notices = f.session->captureNotices();
        std::shared_ptr<QObject> registration;
        // An empty registration means the probe is not armed, so this arrival pastes nothing.
        notices.deliveryProbeArrived(registration);  // not armed
        f.session->setLastResult(QStringLiteral("Sovri delivery probe 7F3C2A"));
        registration = std::make_shared<QObject>();
        const std::weak_ptr<QObject> watched = registration;
        // A capture's newer result is what the probe pastes.
        f.session->setLastResult(QStringLiteral("较新的结果"));
        notices.deliveryProbeArrived(registration);
        // The call takes the registration by reference and releases it. The weak pointer shows
        // that no other owner kept the object alive, so the next arrival finds it empty and does
        // nothing.
        QVERIFY(watched.expired());
        notices.deliveryProbeArrived(registration);
        QTRY_COMPARE(f.deliverer->texts, QStringList{QStringLiteral("较新的结果")});
        QTest::qWait(0);
        // Checked again after a turn of the event loop, so a second paste that was only slower
        // than the first would be caught. The single read of the context says the same.
        QCOMPARE(f.deliverer->texts.size(), qsizetype(1));
        QCOMPARE(f.twins->log->count(QStringLiteral("context.captureCurrentContext()")), qsizetype(1));
    }

    // A session that goes while its notices wait leaves their timers nothing to do.
    void aSessionGoesWithItsTimers()
    {
        f.session->captureNotices().showDeliveryFeedback(HUDDeliveryFeedback::deliveredRawFallback);
        f.session->captureNotices().presentRecovery(notice(QStringLiteral("一")));
        f.host.reset();
        f.session.reset();
        QTest::qWait(0);
        // Past both the 2 seconds of the feedback and the 8 of the notice, with the session
        // already gone. There is nothing left to compare: the test passes if the timers wake
        // without touching the destroyed session.
        f.clock->advance(10s);
    }

private:
    CaptureFixture f;
};

QTEST_MAIN(CaptureNoticesTest)
#include "tst_capturenotices.moc"
