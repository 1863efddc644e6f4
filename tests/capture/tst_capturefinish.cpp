// Finishing a capture: the stop of the speech service, the hand-over to the completion, the fate of
// the recording when the completion fails, the races of a cancel during the stop and after the
// commit, the hands-free hint count, and each path's milestones and outcome as the trace observer
// receives them.
#include "tests/support/capture/ControllerFixture.h"

#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"

#include <QTest>

using namespace sovri;
using namespace Qt::StringLiterals;

namespace {

// Builds the result that the scripted speech stop hands to the finishing capture. Language and
// duration are fixed, as no test here checks them. Without a second argument the result names no
// recording, so the finishing code has no file to keep or delete.
SpeechTranscription transcription(QString text, std::optional<QString> recording = std::nullopt)
{
    return SpeechTranscription{std::move(text), u"zh_CN"_s, 2.5, std::move(recording)};
}

// Turns the expected event names into the list type the trace observer records, so that QCOMPARE
// can compare the two lists whole and report the first index that differs.
QStringList names(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

}  // namespace

// Each test builds its session with f.make(), scripts what the doubles will answer, starts a
// capture and finishes it. Scripts and gates belong to the fixture of that one run, so a test must
// call make() before it touches f.s() or f.twins.
class CaptureFinishTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, also when a failed QVERIFY
    // has left the test early. No scripted answer or leftover file state reaches the next row
    // through the fixture.
    void cleanup() { f.reset(); }

    // The rows differ in how far the completion gets before it fails. A blank transcript fails
    // before a history entry exists, so its recording goes; once an entry is stored, or the index
    // can't tell, the file stays.
    void theRecordingOfAFailedCompletion_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<QString>("trouble");  // "", "purge", "index", "deletion"
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");

        const QString empty = SovriError::emptyTranscription().errorDescription();
        // The index is unreadable here too: without a recording the finishing task does not read it.
        QTest::newRow("no recording: no index read") << u"  \n"_s << false << u"index"_s << empty << false;
        QTest::newRow("before the entry: deleted") << u" "_s << true << QString() << empty << false;
        QTest::newRow("after the entry: kept")
            << u"你好"_s << true << u"purge"_s << SovriError::localData(u"purge failed"_s).errorDescription() << true;
        QTest::newRow("index unreadable: kept, and said so")
            << u" "_s << true << u"index"_s
            << SovriError::localData(u"无法确认录音索引状态，已保留文件等待下次对账：disk gone"_s).errorDescription()
            << true;
        // The expected text stays empty because the end of this message comes from the failed file
        // operation; the test compares only its beginning.
        QTest::newRow("deletion fails: its error instead")
            << u" "_s << true << u"deletion"_s
            << QString() << true;
    }
    void theRecordingOfAFailedCompletion()
    {
        QFETCH(QString, transcript);
        QFETCH(bool, recorded);
        QFETCH(QString, trouble);
        QFETCH(QString, text);
        QFETCH(bool, kept);
        f.make(true);
        AppSession& s = f.s();
        const QString name = u"a.caf"_s;
        // A directory under the recording's name makes the deletion fail, since removing a file
        // doesn't remove a directory. It also counts as still present in the check at the end.
        if (trouble == u"deletion")
            QDir().mkpath(f.recording(name));
        else if (recorded)
            f.writeRecording(name);
        // An entry 30 days old under a one-day retention gives the purge something to remove, and
        // the scripted error then makes it fail after the new entry is stored.
        if (trouble == u"purge") {
            HistoryEntry old;
            old.id = QUuid::createUuid();
            old.createdAt = f.clock->now().addDays(-30);
            f.twins->history->stored.append(old);
            s.modifyPreferences([](UserPreferences& p) { p.historyRetention = HistoryRetention::oneDay; });
            f.twins->history->retentionScript.pushError(SovriError::localData(u"purge failed"_s));
        }
        QVERIFY(f.startListening());
        // Read while the capture is still active: the history entry is stored under this id, and
        // the session may be gone once the capture has failed.
        const QUuid captureID = s.activeSession()->id();
        f.twins->speech->stopScript.push(transcription(transcript, recorded ? std::optional<QString>(name) : std::nullopt));
        f.twins->log->clear();
        // Set only after listening has begun, so the start of the capture is not affected.
        // failAlways covers repeated reads, where a single pushed error would be used up by the
        // first one.
        if (trouble == u"index")
            f.twins->history->entriesScript.failAlways(std::runtime_error("disk gone"));

        s.finishCapture();

        // Spins the event loop until the phase is reached or the wait times out, as the failure
        // needn't have arrived when finishCapture() returns.
        QTRY_COMPARE(s.phase(), CapturePhase::failed);
        if (trouble == u"deletion")
            QVERIFY(s.captureError()->startsWith(u"本地数据处理失败：无法删除录音 a.caf："_s));
        else
            QCOMPARE(s.captureError(), text);
        QCOMPARE(f.hasRecording(name), kept);
        // Looks for this capture's own entry. The old entry of the purge row has a random id of
        // its own and can't be mistaken for it.
        const bool stored = std::any_of(f.twins->history->stored.cbegin(), f.twins->history->stored.cend(),
                                        [&](const HistoryEntry& e) { return e.id == captureID; });
        QCOMPARE(stored, trouble == u"purge");
    }

    // An exception that is no SovriError still ends the capture as failed, with its what() text
    // placed after the speech error's prefix.
    void aFailedStopFailsTheCapture()
    {
        f.make();
        AppSession& s = f.s();
        QVERIFY(f.startListening());
        f.twins->speech->stopScript.pushError(std::runtime_error("decoder crashed"));
        s.finishCapture();
        f.settle();
        QCOMPARE(s.phase(), CapturePhase::failed);
        QCOMPARE(s.captureError(), u"语音输入失败：decoder crashed"_s);
    }

    void aCancelDuringTheStop_data()
    {
        QTest::addColumn<bool>("stopThrows");
        QTest::newRow("the stop still returns") << false;
        QTest::newRow("the stop throws") << true;
    }
    // The gate holds the stop open while the capture is cancelled, then lets it return or throw.
    // The late result must change nothing the user sees, yet the recording must still go. In the
    // throwing row no transcription hands over the file's name.
    void aCancelDuringTheStop()
    {
        QFETCH(bool, stopThrows);
        f.make(true);
        AppSession& s = f.s();
        // A name of our recordings: the clean-up after the stop removes no other file.
        const QString name = u"0f8b6c2e-3d4a-4b5c-8d6e-7f8091a2b3c4.caf"_s;
        f.writeRecording(name);
        auto stopping = std::make_shared<Gate>();
        if (stopThrows)
            f.twins->speech->stopScript.pushError(CancellationError(), stopping);
        else
            f.twins->speech->stopScript.push(transcription(u"说完了"_s, name), stopping);
        QVERIFY(f.startListening());
        s.finishCapture();
        // Lets the finishing task reach the closed gate; without this the cancel could land before
        // the stop was under way.
        f.settle();
        s.cancelCapture(true);
        // Idle is reached with the gate still closed, so the cancel does not wait for the speech
        // service.
        QVERIFY(f.advanceUntil([&] { return s.phase() == CapturePhase::idle; }));

        stopping->open();
        f.settle();
        QTRY_VERIFY(!f.hasRecording(name));

        QCOMPARE(s.phase(), CapturePhase::idle);
        QCOMPARE(s.captureError(), std::nullopt);
        QCOMPARE(s.currentError(), std::nullopt);
        QVERIFY(!f.hasRecording(name));
        QVERIFY(f.deliverer->texts.isEmpty());
        QVERIFY(f.twins->history->stored.isEmpty());
        // Exactly one outcome: the stop's late return must not finish the trace a second time.
        QCOMPARE(f.trace->finished.size(), 1);
        QCOMPARE(f.trace->finished.first().outcome(), CaptureTraceOutcome::cancelled);
    }

    // The deliverer is held just after its commit. The phase is inserting here as in the next
    // test, so the phase alone doesn't tell whether a cancel is allowed; canCancelCapture() does.
    // The ignored cancel leaves the capture to complete normally.
    void aCancelAfterTheCommitIsIgnored()
    {
        f.make();
        AppSession& s = f.s();
        auto afterCommit = std::make_shared<Gate>();
        ScriptedDeliverer::Answer answer;
        answer.afterCommit = afterCommit;
        f.deliverer->answers.append(answer);
        QVERIFY(f.startListening());
        f.twins->speech->stopScript.push(transcription(u"写进去"_s));
        s.finishCapture();
        f.settle();
        QCOMPARE(s.phase(), CapturePhase::inserting);
        QVERIFY(!s.canCancelCapture());
        s.cancelCapture(true);
        QCOMPARE(s.phase(), CapturePhase::inserting);
        afterCommit->open();
        f.settle();
        QCOMPARE(s.phase(), CapturePhase::idle);
        QCOMPARE(s.lastResult(), u"写进去"_s);
        QCOMPARE(f.trace->finished.last().outcome(), CaptureTraceOutcome::completed);
    }

    // The deliverer is held before its commit, where a cancel still takes effect, and is scripted
    // to fail once released. That failure arrives after the cancel and must not surface.
    void aCancelBeforeTheCommitStopsTheCapture()
    {
        f.make();
        AppSession& s = f.s();
        auto beforeCommit = std::make_shared<Gate>();
        ScriptedDeliverer::Answer answer;
        answer.beforeCommit = beforeCommit;
        answer.outcome = ScriptedDeliverer::Outcome::failsBeforeCommit;
        f.deliverer->answers.append(answer);
        QVERIFY(f.startListening());
        f.twins->speech->stopScript.push(transcription(u"写进去"_s));
        s.finishCapture();
        f.settle();
        QCOMPARE(s.phase(), CapturePhase::inserting);
        QVERIFY(s.canCancelCapture());
        s.cancelCapture(true);
        QCOMPARE(s.phase(), CapturePhase::cancelled);
        beforeCommit->open();
        // The cancelled phase is passing: it gives way to idle once the clock moves on.
        f.advance(std::chrono::seconds(1));
        QCOMPARE(s.phase(), CapturePhase::idle);
        // The late delivery failure neither offers the text for recovery nor copies it.
        QCOMPARE(s.recoveryPresentation(), std::nullopt);
        QCOMPARE(f.twins->log->count(u"recoveryText.copyForRecovery"_s), 0);
    }

    void eachPathsMilestonesAndOutcome_data()
    {
        QTest::addColumn<QString>("path");
        // A delivery that fails before the commit lacks only deliveryCommitted; deliveryFinished
        // and historySaved still follow. A blank transcript and a cancel both end right after
        // transcriptionFinished.
        QTest::addColumn<QStringList>("tail");  // the observer's events after listening
        QTest::addColumn<QString>("phase");

        QTest::newRow("delivered") << u"delivered"_s
                                   << names({"mark(stopRequested)", "mark(transcriptionFinished)",
                                             "mark(processingFinished)", "mark(deliveryCommitted)",
                                             "mark(deliveryFinished)", "mark(historySaved)", "finish(completed)"})
                                   << u"idle"_s;
        QTest::newRow("raw fallback") << u"fallback"_s
                                      << names({"mark(stopRequested)", "mark(transcriptionFinished)",
                                                "mark(processingFinished)", "mark(deliveryCommitted)",
                                                "mark(deliveryFinished)", "mark(historySaved)",
                                                "finish(completedWithRawFallback)"})
                                      << u"idle"_s;
        QTest::newRow("delivery failed before the commit")
            << u"undelivered"_s
            << names({"mark(stopRequested)", "mark(transcriptionFinished)", "mark(processingFinished)",
                      "mark(deliveryFinished)", "mark(historySaved)", "finish(deliveryFailed)"})
            << u"failed"_s;
        QTest::newRow("empty transcript") << u"empty"_s
                                          << names({"mark(stopRequested)", "mark(transcriptionFinished)",
                                                    "finish(failed)"})
                                          << u"failed"_s;
        QTest::newRow("cancelled during the model call")
            << u"cancelled"_s << names({"mark(stopRequested)", "mark(transcriptionFinished)", "finish(cancelled)"})
            << u"cancelled"_s;
    }
    void eachPathsMilestonesAndOutcome()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, tail);
        QFETCH(QString, phase);
        f.make();
        AppSession& s = f.s();
        auto model = std::make_shared<Gate>();
        // Both paths share one setup, a remote model call that waits at the gate and then fails.
        // They differ only in whether a cancel comes before the gate opens: without it the error
        // leads to the raw transcript being delivered.
        if (path == u"fallback" || path == u"cancelled") {
            s.modifyPreferences([](UserPreferences& p) {
                p.setIntelligenceMode(IntelligenceMode::remote);
                p.remoteProvider.apiKey = u"sk-test"_s;
            });
            f.intelligence->processScript.pushError(SovriError::remoteUnavailable(u"timeout"_s), model);
        } else {
            model->open();
        }
        if (path == u"undelivered") {
            ScriptedDeliverer::Answer answer;
            answer.outcome = ScriptedDeliverer::Outcome::failsBeforeCommit;
            f.deliverer->answers.append(answer);
        }
        QVERIFY(f.startListening());
        f.twins->speech->stopScript.push(transcription(path == u"empty" ? u" "_s : u"你好"_s));
        s.finishCapture();
        f.settle();
        // The model call is still waiting here. Its error, released below, must add no event after
        // finish(cancelled) and deliver nothing.
        if (path == u"cancelled")
            s.cancelCapture(true);
        model->open();
        f.settle();

        const QStringList& events = f.trace->events;
        const qsizetype listening = events.indexOf(u"mark(listening)"_s);
        // indexOf gives -1 when the event is missing; asking for more than 0 also demands at least
        // one event before listening.
        QVERIFY(listening > 0);
        // Compares everything after listening, so an extra or reordered event fails the row just
        // as a missing one does.
        QCOMPARE(events.mid(listening + 1), tail);
        QCOMPARE(json::caseName(s.phase()), phase);
        QCOMPARE(f.trace->finished.size(), 1);
        if (path == u"cancelled")
            QVERIFY(f.deliverer->texts.isEmpty());
    }

    void theHandsFreeHintCount_data()
    {
        QTest::addColumn<QString>("how");  // hold, toggle, quick
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("saves");
        QTest::newRow("a toggle capture counts") << u"toggle"_s << 0 << 1 << 1;
        // The last step that counts: 19 becomes 20 with one save. The next row starts at 20 and
        // expects neither a change nor a save.
        QTest::newRow("counted up to 20") << u"toggle"_s << 19 << 20 << 1;
        QTest::newRow("not past 20") << u"toggle"_s << 20 << 20 << 0;
        QTest::newRow("a held capture does not") << u"hold"_s << 0 << 0 << 0;
        QTest::newRow("quick dictation does not") << u"quick"_s << 0 << 0 << 0;
    }
    void theHandsFreeHintCount()
    {
        QFETCH(QString, how);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(int, saves);
        f.make();
        AppSession& s = f.s();
        s.modifyPreferences([&](UserPreferences& p) { p.handsFreeStopHintUseCount = before; });
        // Started directly to choose the two flags: hold passes false and false, toggle true and
        // false, quick true and true. Quick dictation thus differs from a toggle capture only in
        // the third argument.
        s.capture().startCapture(CaptureMode::dictation, how != u"hold", how == u"quick", std::nullopt);
        f.settle();
        QCOMPARE(s.phase(), CapturePhase::listening);
        f.twins->speech->stopScript.push(transcription(u"你好"_s));
        // Taken after the setup's own preference change and the start, so that only saves made
        // while finishing are counted.
        const qsizetype savedBefore = f.twins->preferences->saved.size();
        s.finishCapture();
        f.settle();
        QCOMPARE(s.phase(), CapturePhase::idle);
        QCOMPARE(int(s.preferences().handsFreeStopHintUseCount), after);
        QCOMPARE(int(f.twins->preferences->saved.size() - savedBefore), saves);
    }

private:
    ControllerFixture f;
};

// Supplies main() with the application object whose event loop the QTRY macros spin. The class is
// declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(CaptureFinishTest)
#include "tst_capturefinish.moc"
