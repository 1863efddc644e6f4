/*
 * Feeds audio samples to a WhisperAnalyzer whose recognizer is scripted, and checks which results
 * and voice detections come out. Most tests follow one path: Run takes both output streams and
 * starts the analyzer, feed() pushes the samples, finishInput() ends them, and collect() drains a
 * stream to its end. transcriptOf() then replays the results into a ledger, and verifyFinals()
 * checks their time ranges. Closing the recognizer before feeding holds a decode at a known point,
 * so that a test can act while it runs. Decodes happen off the test's thread, so the list of
 * decoded lengths is read under the recognizer's mutex.
 */
#include "linux/speech/WhisperAnalyzer.h"

#include "ScriptedSpeech.h"
#include "Settle.h"

#include <QElapsedTimer>
#include <QTest>

using namespace sovri;

namespace {

// Dereferences the lookup without a check; the first row of languages() verifies that this locale
// is known.
WhisperLanguage chinese()
{
    return *WhisperLanguage::forLocale(QStringLiteral("zh_CN"));
}

// One analyzer with its recognizer and streams. Members are destroyed in reverse order, so the
// streams go first, then the analyzer, then this struct's hold on the recognizer.
struct Run {
    // Shared with the analyzer, so a test can set texts, count decodes and open or close it during
    // a run.
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
    std::unique_ptr<WhisperAnalyzer> analyzer;
    std::optional<EventStream<AnalyzerResult>> results;
    std::optional<EventStream<bool>> detections;

    // Without `detector` the analyzer gets a null voice-activity detector. The remaining arguments
    // go to it as they are.
    explicit Run(WhisperAnalyzerOptions options = {}, bool detector = true,
                 WhisperLanguage language = chinese())
    {
        analyzer = std::make_unique<WhisperAnalyzer>(
            recognizer, detector ? std::make_unique<ScriptedVoiceActivity>() : nullptr, language, options);
        // Both streams are taken before start(), so they are in hand before the first result can
        // be produced.
        results.emplace(analyzer->takeResults());
        detections.emplace(analyzer->takeDetections());
        analyzer->start();
    }
    // Pushes the samples in buffers of 512, or 32 ms at 16,000 per second, as small pieces rather
    // than one block. The last buffer may be shorter: one second is 31 full buffers and one of 128
    // samples. The outcome of each push is ignored here.
    void feed(const std::vector<float> &samples)
    {
        for (std::size_t i = 0; i < samples.size(); i += 512)
            analyzer->push({samples.begin() + std::ptrdiff_t(i),
                            samples.begin() + std::ptrdiff_t(std::min(samples.size(), i + 512))});
    }
};

// Puts the parts end to end without a gap, so a silent part is the only pause between two tones.
std::vector<float> join(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Finals never overlap one another and are never zero-length.
void verifyFinals(const QList<AnalyzerResult> &results)
{
    QList<TranscriptLedger::Range> finals;
    for (const AnalyzerResult &result : results) {
        // Live guesses may overlap what follows them, and an empty final claims no speech, so
        // neither is held to the rule.
        if (!result.isFinal || result.text.isEmpty())
            continue;
        QVERIFY2(result.range.duration > 0, qPrintable(result.text));
        for (const auto &earlier : finals)
            QVERIFY2(!TranscriptLedger::overlaps(earlier, result.range), qPrintable(result.text));
        finals.append(result.range);
    }
}

// A window bound short enough for a test to pass it.
WhisperAnalyzerOptions twoSecondWindow()
{
    // With these values a live decode is due after half a second of audio, and a window that
    // reaches two seconds has to be committed.
    WhisperAnalyzerOptions options;
    options.maximumWindowSeconds = 2;
    options.liveIntervalSeconds = 0.5;
    return options;
}

// Applies the results in the order they came, since a later one may replace what an earlier one
// said about the same range.
QString transcriptOf(const QList<AnalyzerResult> &results)
{
    TranscriptLedger ledger;
    for (const AnalyzerResult &result : results)
        ledger.apply(result.text, result.range, result.isFinal);
    return ledger.transcript();
}

} // namespace

class AnalyzerTest : public QObject {
    Q_OBJECT

private slots:
    void liveResultsThenFinalsAtTheEnd()
    {
        Run run;
        run.feed(tone(1.0));
        // A live guess comes while the input goes on.
        auto first = settle(run.results->next());
        QVERIFY(first.value && *first.value);
        QVERIFY(!(*first.value)->isFinal);
        run.feed(tone(2.0));
        run.analyzer->finishInput();
        std::exception_ptr error;
        auto results = collect(*run.results, &error);
        // This result was already taken from the stream, so it is put back in front to keep the
        // order for the checks below.
        results.prepend(**first.value);
        QVERIFY(!error);
        QVERIFY(std::any_of(results.begin(), results.end(), [](const auto &r) { return !r.isFinal && !r.text.isEmpty(); }));
        QVERIFY(results.last().isFinal);
        verifyFinals(results);
        // The live guesses are gone: only the tail's final stays.
        const QString transcript = transcriptOf(results);
        QVERIFY(!transcript.isEmpty());
        // The scripted texts contain one "w" per decode, so a count of 1 means that one decode's
        // text is left and no guess survived beside it.
        QCOMPARE(transcript.count(QLatin1Char('w')), 1);
        // The voice starts once and goes on to the end. The end of the input adds no closing
        // false.
        QCOMPARE(collect(*run.detections), QList<bool>{true});
    }

    void aPauseCommitsTheWindow()
    {
        WhisperAnalyzerOptions options;
        // Far beyond the three seconds fed, so no live decode can add to the count of two.
        options.liveIntervalSeconds = 100; // finals only
        Run paused(options);
        // Handed out one per decode: the first window gets the first text, the second the other. A
        // third decode or a swapped order would show in the transcript.
        paused.recognizer->texts = {QStringLiteral("你好"), QStringLiteral("世界")};
        paused.feed(join({tone(1.0), tone(1.0, 0), tone(1.0)}));
        paused.analyzer->finishInput();
        const auto results = collect(*paused.results);
        verifyFinals(results);
        QCOMPARE(transcriptOf(results), QStringLiteral("你好世界"));
        QCOMPARE(paused.recognizer->decodes.load(), 2);
        // Only speech is decoded: a second of speech and its padding, not the silence.
        {
            // Held for this block alone, so the lock is released before the detections are
            // collected.
            std::lock_guard lock(paused.recognizer->mutex);
            // One second of speech leaves less than 0.45 s for padding. A decode that took in the
            // silent second would exceed the bound.
            for (double seconds : paused.recognizer->decodedSeconds)
                QVERIFY2(seconds < 1.45, qPrintable(QString::number(seconds)));
        }
        QCOMPARE(collect(*paused.detections), (QList<bool>{true, false, true}));
    }

    void silenceIsNeverDecoded()
    {
        Run run;
        // The second argument is the loudness: 0.0 gives three seconds of pure silence.
        run.feed(tone(3.0, 0.0));
        run.analyzer->finishInput();
        const auto results = collect(*run.results);
        QCOMPARE(transcriptOf(results), QString());
        QCOMPARE(run.recognizer->decodes.load(), 0);
        // Not even a false is reported, because a pause needs speech before it.
        QVERIFY(collect(*run.detections).isEmpty());
    }

    void segmentsLikelyWithoutSpeechAreDropped()
    {
        Run run;
        run.recognizer->noSpeechProbability = 0.9f;
        run.feed(tone(1.0));
        run.analyzer->finishInput();
        QCOMPARE(transcriptOf(collect(*run.results)), QString());
        // Shows that the audio did reach the recognizer: the text was dropped because of its
        // probability, not because nothing was decoded.
        QVERIFY(run.recognizer->decodes.load() > 0);
    }

    void aLongWindowIsCommittedBeforeItGrowsTooLong()
    {
        const WhisperAnalyzerOptions options = twoSecondWindow();
        Run run(options);
        // Closed before any audio is fed, so the first decode is sure to be held and not already
        // finished.
        run.recognizer->close();
        run.feed(tone(2.5));
        // The window passed its limit at once: its decode commits it.
        QVERIFY(run.recognizer->awaitWaiting());
        run.recognizer->open();
        run.feed(tone(1.0));
        run.analyzer->finishInput();
        const auto results = collect(*run.results);
        verifyFinals(results);
        const auto finals = std::count_if(results.begin(), results.end(), [](const auto &r) { return r.isFinal && !r.text.isEmpty(); });
        // 3.5 s of speech without a pause can't fit into one window of two seconds, so at least
        // two finals must come.
        QVERIFY2(finals >= 2, qPrintable(QString::number(finals)));
        // No decode takes the window past its bound.
        std::lock_guard lock(run.recognizer->mutex);
        for (double seconds : run.recognizer->decodedSeconds)
            QVERIFY2(seconds <= options.maximumWindowSeconds, qPrintable(QString::number(seconds)));
    }

    // A live decode that fell behind, after which the window would pass its bound, commits its
    // window itself: no audio is decoded twice.
    void aLiveDecodeThatFellBehindCommits()
    {
        Run run(twoSecondWindow());
        run.recognizer->close();
        // Past the live interval of 0.5 s but below the bound of 2 s, so the decode that starts
        // now is a live one.
        run.feed(tone(1.0));
        QVERIFY(run.recognizer->awaitWaiting());
        run.feed(tone(1.6));
        // A push merely queues the samples. The decode may be let go only once the analyzer has
        // taken them and can know that 1.0 + 1.6 s would pass the bound. 2.59 leaves room for
        // rounding.
        QTRY_VERIFY_WITH_TIMEOUT(run.analyzer->receivedSeconds() >= 2.59, 5000);
        run.recognizer->open();
        // The decode's own result: its window's finals, not a guess.
        auto first = settle(run.results->next());
        QVERIFY(first.value && *first.value);
        QVERIFY((*first.value)->isFinal);
        run.analyzer->finishInput();
        std::exception_ptr error;
        auto results = collect(*run.results, &error);
        QVERIFY(!error);
        results.prepend(**first.value);
        verifyFinals(results);
        std::lock_guard lock(run.recognizer->mutex);
        double decoded = 0;
        for (double seconds : run.recognizer->decodedSeconds)
            decoded += seconds;
        // Each piece decoded once adds up to at most the 2.6 s fed. Decoding the first second
        // again would give about 3.6.
        QVERIFY2(decoded <= 2.6 + 0.01, qPrintable(QString::number(decoded)));
    }

    // At the end of the input a live guess still decoding is given up: the tail's finals
    // decode the same audio and replace it at once, and the final result should not wait for it.
    void theEndOfInputStopsALiveDecode()
    {
        Run run;
        run.recognizer->close();
        run.feed(tone(1.0));
        QVERIFY(run.recognizer->awaitWaiting());
        run.analyzer->finishInput();
        // The recognizer is still closed here, so the held decode ends by being aborted, not by
        // finishing.
        QTRY_VERIFY_WITH_TIMEOUT(run.recognizer->aborted.load(), 5000);
        // The second decode, the one for the tail, has to begin while the recognizer is still
        // closed. Opening it earlier would let the first decode finish normally and prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(run.recognizer->decodes.load(), 2, 5000);
        run.recognizer->open();
        std::exception_ptr error;
        const auto results = collect(*run.results, &error);
        QVERIFY(!error);
        verifyFinals(results);
        // The text of the second decode alone: the aborted first one leaves nothing behind.
        QCOMPARE(transcriptOf(results), QStringLiteral("w2"));
    }

    // The recognizer gives the same traditional text for each row; the locale alone decides
    // whether it is converted. languages() checks the flag that tells these locales apart.
    void traditionalFormsBecomeSimplified_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("transcript");
        QTest::newRow("mainland") << QStringLiteral("zh_CN") << QStringLiteral("汉语识别");
        QTest::newRow("zh-Hans") << QStringLiteral("zh-Hans") << QStringLiteral("汉语识别");
        QTest::newRow("Taiwan keeps its script") << QStringLiteral("zh_TW") << QStringLiteral("漢語識別");
    }

    void traditionalFormsBecomeSimplified()
    {
        QFETCH(QString, locale);
        QFETCH(QString, transcript);
        Run run({}, true, *WhisperLanguage::forLocale(locale));
        run.recognizer->texts = {QStringLiteral("漢語識別")};
        run.feed(tone(0.6));
        run.analyzer->finishInput();
        QCOMPARE(transcriptOf(collect(*run.results)), transcript);
    }

    void cancelAbortsARunningDecode()
    {
        Run run;
        // Never opened again in this test, so an abort is the only way for the decode to end.
        run.recognizer->close();
        run.feed(tone(1.0));
        QVERIFY(run.recognizer->awaitWaiting());
        QElapsedTimer timer;
        timer.start();
        run.analyzer->cancel();
        std::exception_ptr error;
        collect(*run.results, &error);
        // Inside the timed part, so the bound of one second covers the end of both threads and not
        // just of the stream.
        run.analyzer.reset(); // joins both threads
        QVERIFY(timer.elapsed() < 1000);
        QVERIFY(run.recognizer->aborted.load());
        // Has to come before the rethrow, which must not be given a null exception pointer.
        QVERIFY(error);
        QVERIFY_THROWS_EXCEPTION(CancellationError, std::rethrow_exception(error));
    }

    // A listener the processor keeps waiting while a minute of audio arrives in small buffers:
    // every buffer waits, and the finals cover all of it once the listener runs.
    void aListenerThatFallsBehindLosesNothing()
    {
        // Declared before the Run that uses its hook, so it outlives the analyzer's threads.
        HeldListener listener;
        WhisperAnalyzerOptions options;
        options.beforeTakingInput = listener.hook();
        Run run(options);
        QVERIFY(listener.awaitWaiting());
        // 64 s × 16,000 = 1,024,000 samples, exactly 2,000 buffers of 512. The loop below relies
        // on this: i + 512 never passes the end.
        const std::vector<float> minute = tone(64.0);
        // Pushes directly instead of through feed(), because here the outcome of each push is what
        // is tested.
        for (std::size_t i = 0; i < minute.size(); i += 512)
            QCOMPARE(run.analyzer->push({minute.begin() + std::ptrdiff_t(i), minute.begin() + std::ptrdiff_t(i + 512)}),
                     EventStreamPush::enqueued);
        listener.release();
        run.analyzer->finishInput();
        std::exception_ptr error;
        const QList<AnalyzerResult> results = collect(*run.results, &error);
        QVERIFY(!error);
        QCOMPARE(run.analyzer->receivedSeconds(), 64.0);
        double finalEnd = 0;
        for (const AnalyzerResult &result : results)
            if (result.isFinal && !result.text.isEmpty())
                finalEnd = std::max(finalEnd, result.range.end());
        // Leaves a tenth of a second at the end for where the last final may stop.
        QVERIFY2(finalEnd > 63.9, qPrintable(QString::number(finalEnd)));
        verifyFinals(results);
    }

    // Only a take longer than the capture may last is refused.
    void theInputHoldsAWholeTakeAndNoMore()
    {
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        // Never started, so nothing takes samples out and the pushes alone fill the input.
        WhisperAnalyzer analyzer(recognizer, nullptr, chinese());
        // The limit counts samples, so the capture's time limit in seconds is multiplied by
        // 16,000.
        QVERIFY(WhisperAnalyzerOptions::inputLimit >= std::size_t(captureTimeLimit.count()) * 16000);
        // One below the limit is accepted, the next sample reaches the limit exactly and is still
        // accepted, and the one after that is dropped. The limit itself is therefore allowed.
        QCOMPARE(analyzer.push(std::vector<float>(WhisperAnalyzerOptions::inputLimit - 1)), EventStreamPush::enqueued);
        QCOMPARE(analyzer.push({0.0f}), EventStreamPush::enqueued);
        QCOMPARE(analyzer.push({0.0f}), EventStreamPush::dropped);
    }

    // An empty `code` marks a locale that must give no language at all; the other two columns then
    // go unchecked.
    void languages_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("simplified");
        // The one spelling the status and the capture carry.
        QTest::addColumn<QString>("resolved");
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN") << QStringLiteral("zh") << true << QStringLiteral("zh_CN");
        QTest::newRow("zh-CN") << QStringLiteral("zh-CN") << QStringLiteral("zh") << true << QStringLiteral("zh_CN");
        // The input starts with a blank: blanks, letter case and the kind of separator must not
        // matter.
        QTest::newRow("zh_cn") << QStringLiteral(" zh_cn") << QStringLiteral("zh") << true << QStringLiteral("zh_CN");
        QTest::newRow("zh-Hans-CN") << QStringLiteral("zh-Hans-CN") << QStringLiteral("zh") << true
                                    << QStringLiteral("zh_Hans_CN");
        // The traditional script, named here and implied by the region in the next row, keeps its
        // language code but is not marked as simplified.
        QTest::newRow("zh-hant") << QStringLiteral("zh-hant") << QStringLiteral("zh") << false << QStringLiteral("zh_Hant");
        QTest::newRow("zh_HK") << QStringLiteral("zh_HK") << QStringLiteral("zh") << false << QStringLiteral("zh_HK");
        QTest::newRow("en_US") << QStringLiteral("en_US") << QStringLiteral("en") << false << QStringLiteral("en_US");
        QTest::newRow("en") << QStringLiteral("EN") << QStringLiteral("en") << false << QStringLiteral("en");
        QTest::newRow("ja-JP") << QStringLiteral("ja-JP") << QStringLiteral("ja") << false << QStringLiteral("ja_JP");
        QTest::newRow("unknown") << QStringLiteral("xx_YY") << QString() << false << QString();
        QTest::newRow("empty") << QString() << QString() << false << QString();
        QTest::newRow("name, not a code") << QStringLiteral("chinese") << QString() << false << QString();
    }

    void languages()
    {
        QFETCH(QString, locale);
        QFETCH(QString, code);
        QFETCH(bool, simplified);
        QFETCH(QString, resolved);
        const auto language = WhisperLanguage::forLocale(locale);
        QCOMPARE(language.has_value(), !code.isEmpty());
        if (language) {
            QCOMPARE(QString::fromStdString(language->code), code);
            QCOMPARE(language->localeIdentifier, resolved);
            QCOMPARE(language->simplifiedChinese, simplified);
            // A prompt is given for simplified Chinese alone; for the other languages it is empty.
            QCOMPARE(language->initialPrompt().empty(), !simplified);
        }
    }
};

// Runs under a QCoreApplication: there is an event loop for the waiting macros, but no display is
// needed.
QTEST_GUILESS_MAIN(AnalyzerTest)
#include "tst_analyzer.moc"
