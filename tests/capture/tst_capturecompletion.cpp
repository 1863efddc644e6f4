/*
 * Takes a capture from its finished transcription through routing, the model call, delivery, the
 * recovery copy and the history entry, with scripted services around the real completion. A test
 * first queues the answers of the services, then calls beginCapture() and complete(), waits for
 * run->finished and reads the outcome from the session, the host's recorded calls and the stored
 * entries. Gates hold a scripted step open, so that a test can cancel, replace the capture or
 * change a preference at that exact point. Time is the fixture's own clock and moves when a test
 * advances it.
 */
#include "tests/support/capture/CaptureFixture.h"

#include "app/capture/CaptureNotices.h"
#include "core/async/CancellationError.h"
#include "core/contracts/TextDelivering.h"
#include "core/model/SovriError.h"
#include "core/model/preferences/HistoryRetention.h"
#include "core/text/UsageStatistics.h"
#include "tests/support/Settle.h"

#include <QTest>

using namespace sovri;
using namespace std::chrono_literals;

namespace {

// The name ends up in the failure line, as in 未能写入 Notes, while the bundle identifier below
// decides which snippet applies.
const QString notes = QStringLiteral("Notes");
const QString notesBundle = QStringLiteral("org.example.notes");

// The smallest context in use: only the application is known. Tests add the title, the selection
// or the nearby text they need.
CapturedContext notesContext()
{
    CapturedContext context;
    context.applicationName = notes;
    context.bundleIdentifier = notesBundle;
    return context;
}

RemoteProviderConfiguration remoteProvider(RemoteContextSharing sharing = RemoteContextSharing::full())
{
    return RemoteProviderConfiguration::preset(RemoteProviderKind::openAI, QStringLiteral("sk-test"), sharing);
}

// The optional parts follow from the arguments: a target language (en) exists only for
// translation, and a provider only for the remote mode. A raw or local capture thus carries no
// provider at all.
CaptureSession makeCapture(CaptureMode mode, IntelligenceMode intelligence, CapturedContext context = notesContext(),
                           std::optional<QString> tone = std::nullopt)
{
    // The start is a fixed moment in UTC and does not depend on the machine's clock or zone. The
    // id is new for each call, which lets aReplacedCaptureIsNotServed() tell two otherwise similar
    // captures apart.
    return CaptureSession(QUuid::createUuid(), mode, QDateTime(QDate(2026, 1, 15), QTime(8, 59), QTimeZone::utc()),
                          std::move(context),
                          mode == CaptureMode::translation ? std::optional<QString>(QStringLiteral("en")) : std::nullopt,
                          intelligence,
                          intelligence == IntelligenceMode::remote ? std::optional(remoteProvider()) : std::nullopt,
                          std::move(tone), std::nullopt);
}

// The text is passed on with its surrounding blanks, since trimming is up to the completion. The
// locale and the 2.5 seconds are the values historyEntry() expects to find in the entry.
SpeechTranscription spoken(QString text, std::optional<QString> audio = std::nullopt)
{
    return SpeechTranscription{.rawText = std::move(text), .localeIdentifier = QStringLiteral("zh_CN"),
                               .duration = 2.5, .audioRelativePath = std::move(audio)};
}

// The replacement differs from the phrase. Such an entry is written in place of a dictation that
// matches it, and it is left out of the dictionary sent to the model.
DictionaryEntry snippet(QString phrase, QString replacement)
{
    return DictionaryEntry{.id = QUuid::createUuid(), .phrase = std::move(phrase),
                           .replacement = std::move(replacement)};
}

// Phrase and replacement are the same, which makes the entry vocabulary for the model and not a
// text to insert.
DictionaryEntry term(QString phrase, DictionaryEntrySource source = DictionaryEntrySource::manual)
{
    return DictionaryEntry{.id = QUuid::createUuid(), .phrase = phrase, .replacement = phrase, .source = source};
}

// Gives an empty string when there is no error, so that a row expecting success can leave its
// error column empty and use the same comparison.
QString textOf(const std::exception_ptr& error)
{
    return error ? userFacingErrorText(QStringLiteral("?"), error) : QString();
}

}  // namespace

// The tests share no state beyond the fixture f. Those that need the retention purge to have
// something to remove call expireOneEntry() before the capture begins.
class CaptureCompletionTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each data row as well, so a row starts with a
    // fixture of its own and inherits no queued answers.
    void init() { f.make(); }
    void cleanup() { f.reset(); }

    // Route × mode × intelligence mode × model outcome: the text written, the route, the model,
    // whether AI produced it and the trace's outcome.
    void routes_data()
    {
        // The first four columns are input, the others expectations. A row with an error text ends
        // before delivery; its route, model and outcome columns stay empty and are not compared.
        QTest::addColumn<CaptureMode>("mode");
        QTest::addColumn<IntelligenceMode>("intelligence");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("model");  // "answers", "fails", "cancelsItself", "" (not called)
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("modelIdentifier");
        QTest::addColumn<bool>("wasEnhanced");
        QTest::addColumn<QString>("outcome");
        // A dictation that called the local model refreshes its status once, also when that call
        // failed. The self-cancelled local translation expects 0, because its error ends the run
        // earlier.
        QTest::addColumn<int>("statusRefreshes");

        const auto dictation = CaptureMode::dictation;
        const auto translation = CaptureMode::translation;
        const auto raw = IntelligenceMode::raw;
        const auto local = IntelligenceMode::local;
        const auto remote = IntelligenceMode::remote;
        // The expected texts are taken from SovriError, so the rows check which error ends the run
        // and not how it is worded.
        const QString empty = SovriError::emptyTranscription().errorDescription();
        const QString refused = SovriError::remoteUnavailable(QStringLiteral("服务拒绝")).errorDescription();
        // A model that cancels by itself, with the capture still wanted, is reported as an
        // unavailable model and not as a cancellation.
        const QString selfCancelled = SovriError::modelUnavailable(QStringLiteral("模型请求已取消")).errorDescription();
        // clang-format off
        QTest::newRow("raw dictation, trimmed")         << dictation << raw << " 你好\n" << "" << "你好" << "" << "raw" << "raw-apple-speech" << false << "completed" << 0;
        QTest::newRow("local dictation answered")       << dictation << local << "你好" << "answers" << "模型：你好" << "" << "local" << "model-a" << true << "completed" << 1;
        QTest::newRow("remote dictation answered")      << dictation << remote << "你好" << "answers" << "模型：你好" << "" << "remote" << "model-a" << true << "completed" << 0;
        // The failure of the model is not an error of the run: " 你好 " is trimmed to 你好 and
        // written, and only the route and the outcome tell that the model was skipped.
        QTest::newRow("remote dictation falls back")    << dictation << remote << " 你好 " << "fails" << "你好" << "" << "raw" << "raw-apple-speech" << false << "completedWithRawFallback" << 0;
        QTest::newRow("local dictation falls back")     << dictation << local << "你好" << "fails" << "你好" << "" << "raw" << "raw-apple-speech" << false << "completedWithRawFallback" << 1;
        // The CancellationError comes from the model while the capture's own token is untouched.
        // It therefore counts as a model failure, and the spoken text is still written.
        QTest::newRow("local cancels by itself")        << dictation << local << "你好" << "cancelsItself" << "你好" << "" << "raw" << "raw-apple-speech" << false << "completedWithRawFallback" << 1;
        // Trimmed, " 我的签名\n" equals the phrase, so the replacement is written with its line break
        // and the model is not called, although the mode is remote.
        QTest::newRow("snippet beats the model")        << dictation << remote << " 我的签名\n" << "" << "张三\n敬上" << "" << "localSnippet" << "local-snippet" << false << "completed" << 0;
        QTest::newRow("snippet in raw mode")            << dictation << raw << "我的签名" << "" << "张三\n敬上" << "" << "localSnippet" << "local-snippet" << false << "completed" << 0;
        // The same phrase in a translation goes to the model like other text.
        QTest::newRow("translation skips snippets")     << translation << remote << "我的签名" << "answers" << "模型：我的签名" << "" << "remote" << "model-a" << true << "completed" << 0;
        // Without a model there is nothing to translate with: "你好 " is trimmed and written in the
        // language it was spoken in.
        QTest::newRow("raw translation as spoken")      << translation << raw << "你好 " << "" << "你好" << "" << "raw" << "raw-apple-speech" << false << "completed" << 0;
        // A translation has no raw fallback. The model's failure becomes the error of the run, and
        // the untranslated text is not written.
        QTest::newRow("failed translation writes none") << translation << remote << "你好" << "fails" << "" << refused << "" << "" << false << "" << 0;
        QTest::newRow("self-cancelled translation")     << translation << local << "你好" << "cancelsItself" << "" << selfCancelled << "" << "" << false << "" << 0;
        // The transcript holds nothing but white space, so nothing is left after trimming and the
        // run ends with the empty-transcription error.
        QTest::newRow("blank raw dictation")            << dictation << raw << " \n\t" << "" << "" << empty << "" << "" << false << "" << 0;
        // The blank transcript still reaches the model, as the one expected request shows. Its
        // failure leads to the raw text, which is blank too, so the user sees the
        // empty-transcription text and not the refusal.
        QTest::newRow("blank dictation after failure")  << dictation << remote << "\n" << "fails" << "" << empty << "" << "" << false << "" << 0;
        // clang-format on
    }
    void routes()
    {
        QFETCH(CaptureMode, mode);
        QFETCH(IntelligenceMode, intelligence);
        QFETCH(QString, transcript);
        QFETCH(QString, model);
        QFETCH(QString, written);
        QFETCH(QString, error);
        QFETCH(QString, route);
        QFETCH(QString, modelIdentifier);
        QFETCH(bool, wasEnhanced);
        QFETCH(QString, outcome);
        QFETCH(int, statusRefreshes);

        // Both snippets have the same phrase and the general one stands first. If the order in the
        // list decided, 全局 would be written, while the rows expect 张三\n敬上.
        f.session->setDictionaryEntries({snippet(QStringLiteral("我的签名"), QStringLiteral("全局")),
                                         snippet(QStringLiteral("我的签名"), QStringLiteral("张三\n敬上")),
                                         term(QStringLiteral("Sovri"))});
        // The snippet of the application captured at the start wins over the global one.
        QList<DictionaryEntry> entries = f.session->dictionaryEntries();
        entries[1].applicationBundleIdentifier = notesBundle;
        f.session->setDictionaryEntries(entries);
        // Used only by rows whose model answers. Raw rows would get the remote value here, but
        // they queue no result.
        const IntelligenceResultSource source =
            intelligence == IntelligenceMode::local ? IntelligenceResultSource::local : IntelligenceResultSource::remote;
        if (model == QLatin1String("answers"))
            f.intelligence->processScript.push(IntelligenceResult{.text = QStringLiteral("模型：") + transcript.trimmed(),
                                                                  .modelIdentifier = QStringLiteral("model-a"),
                                                                  .source = source});
        else if (model == QLatin1String("fails"))
            f.intelligence->processScript.pushError(SovriError::remoteUnavailable(QStringLiteral("服务拒绝")));
        else if (model == QLatin1String("cancelsItself"))
            f.intelligence->processScript.pushError(CancellationError());
        const LocalModelStatus loaded(LocalModelState::loaded, QStringLiteral("model-a"), 1, QStringLiteral("已加载"), 0, 0);
        // Queued in each row, even where no refresh is expected, so it is the count of calls that
        // shows whether the status was asked for.
        f.intelligence->statusScript.push(loaded);

        const auto capture = f.beginCapture(makeCapture(mode, intelligence));
        const auto run = f.complete(capture, spoken(transcript));
        // finished is set whether the run succeeded or failed, so the error is compared before
        // anything else is read.
        QTRY_VERIFY(run->finished);

        QCOMPARE(textOf(run->error), error);
        // An empty model column means that no request may be made; a model that fails or cancels
        // still counts as one request.
        QCOMPARE(f.intelligence->requests.size(), qsizetype(model.isEmpty() ? 0 : 1));
        QCOMPARE(f.intelligence->statusCalls, statusRefreshes);
        // A local model call comes with one poll of the model's status. Remote, raw and snippet
        // rows start none.
        QCOMPARE(f.host->polls.size(), qsizetype(intelligence == IntelligenceMode::local && !model.isEmpty() ? 1 : 0));
        // The poll has to end with the model call, also when that call failed; otherwise it would
        // go on after the capture.
        for (const SessionTask& poll : f.host->polls)
            QVERIFY(poll.token.isCancelled());
        if (statusRefreshes)
            QCOMPARE(f.session->modelStatus(), loaded);
        // A run that ends with an error leaves the closing of the capture to its caller: the
        // completion delivers and stores nothing, finishes no trace and does not set the session
        // back to idle.
        if (!error.isEmpty()) {
            QVERIFY(f.deliverer->texts.isEmpty());
            QVERIFY(f.twins->history->stored.isEmpty());
            QVERIFY(f.host->finishedTraces.isEmpty());
            QVERIFY(!f.host->calls.contains(QStringLiteral("endCapture(idle)")));
            return;
        }
        QCOMPARE(f.deliverer->texts, QStringList{written});
        QCOMPARE(f.deliverer->policies, QList{TextDeliveryTargetPolicy::requireCurrent});
        QCOMPARE(f.deliverer->replacingSelections, QList{false});
        QCOMPARE(f.twins->history->stored.size(), qsizetype(1));
        const HistoryEntry entry = f.twins->history->stored.first();
        QCOMPARE(entry.finalText, written);
        // The entry keeps the transcript as it was spoken: for " 你好\n" the raw text still has its
        // blanks, while the written text is 你好.
        QCOMPARE(entry.rawText, transcript);
        // Enumerations are compared by the names of their cases in JSON, which lets the table hold
        // plain strings.
        QCOMPARE(json::caseName(*entry.processingRoute), route);
        QCOMPARE(entry.modelIdentifier, std::optional(modelIdentifier));
        QCOMPARE(entry.wasEnhanced, wasEnhanced);
        QCOMPARE(entry.status, HistoryStatus::completed);
        QCOMPARE(json::caseName(*entry.phaseTimings->outcome), outcome);
        QCOMPARE(f.host->finishedTraces.size(), qsizetype(1));
        const CaptureTrace& trace = f.host->finishedTraces.first();
        QCOMPARE(json::caseName(*trace.outcome()), outcome);
        QCOMPARE(json::caseName(*trace.processingRoute()), route);
        QCOMPARE(f.session->phase(), CapturePhase::idle);
        QCOMPARE(f.session->activeSession(), std::nullopt);
        QCOMPARE(f.session->lastResult(), written);
        // A raw fallback has a feedback of its own, although the text was delivered just the same.
        QCOMPARE(f.session->hudDeliveryFeedback(),
                 std::optional(outcome == QLatin1String("completedWithRawFallback") ? HUDDeliveryFeedback::deliveredRawFallback
                                                                                    : HUDDeliveryFeedback::delivered));
    }

    // The one request of a capture, and the capture's own token on the model call.
    void requestCarriesTheCapture()
    {
        const DictionaryEntry learned = term(QStringLiteral("Qt"), DictionaryEntrySource::learned);
        const DictionaryEntry manual = term(QStringLiteral("Sovri"));
        // The snippet is placed before the two terms. The request must leave it out and keep the
        // learned and the manual term in their order.
        f.session->setDictionaryEntries({snippet(QStringLiteral("签名"), QStringLiteral("张三")), learned, manual});
        CapturedContext context = notesContext();
        context.windowTitle = QStringLiteral("会议记录");
        context.selectedText = QStringLiteral("选中的字");
        context.cursorBefore = QStringLiteral("前文");
        f.intelligence->processScript.push(IntelligenceResult{.text = QStringLiteral("Hello"),
                                                              .modelIdentifier = QStringLiteral("m"),
                                                              .source = IntelligenceResultSource::remote});
        const auto capture = f.beginCapture(
            makeCapture(CaptureMode::translation, IntelligenceMode::remote, context, QStringLiteral("正式")));
        // The blanks around 你好 are there to show that the request carries the trimmed transcript.
        const auto run = f.complete(capture, spoken(QStringLiteral(" 你好 ")));
        QTRY_VERIFY(run->finished);
        QVERIFY(!run->error);

        QCOMPARE(f.intelligence->requests.size(), qsizetype(1));
        const IntelligenceRequest& request = f.intelligence->requests.first();
        QCOMPARE(request.task, IntelligenceTask::translate);
        QCOMPARE(request.mode, IntelligenceMode::remote);
        QCOMPARE(request.remoteProvider, capture.session.remoteProvider());
        QCOMPARE(request.transcript, QStringLiteral("你好"));
        // The selection travels twice: in a field of its own and inside the context compared
        // below.
        QCOMPARE(request.selectedText, std::optional(QStringLiteral("选中的字")));
        QCOMPARE(request.targetLanguage, std::optional(QStringLiteral("en")));
        QCOMPARE(request.context, context);
        QCOMPARE(request.dictionary, (QList{learned, manual}));
        QCOMPARE(request.toneInstruction, std::optional(QStringLiteral("正式")));
        QCOMPARE(request.usageFeature, AIUsageFeature::translate);
        // The model gets the very token of the capture's task, so cancelling the capture reaches a
        // request that is already under way.
        QCOMPARE(f.intelligence->tokens.first(), capture.task.token);
    }

    // captured names the kinds of context the capture held, and shared the part of them that a
    // remote model was given.
    void contextReceipt_data()
    {
        using C = HistoryContextCategory;
        QTest::addColumn<CapturedContext>("context");
        QTest::addColumn<QList<DictionaryEntry>>("dictionary");
        QTest::addColumn<std::optional<QString>>("tone");
        QTest::addColumn<IntelligenceResultSource>("source");
        QTest::addColumn<RemoteContextSharing>("sharing");
        QTest::addColumn<QSet<HistoryContextCategory>>("captured");
        QTest::addColumn<QSet<HistoryContextCategory>>("shared");

        CapturedContext full = notesContext();
        full.windowTitle = QStringLiteral("标题");
        // Text after the cursor alone is enough for the nearby text category; the text before it
        // is left unset.
        full.cursorAfter = QStringLiteral("后文");
        full.selectedText = QStringLiteral("选区");
        CapturedContext emptyFields = notesContext();
        emptyFields.windowTitle = QString();
        emptyFields.cursorBefore = QString();
        emptyFields.selectedText = QString();
        const QList<DictionaryEntry> terms{term(QStringLiteral("Sovri"))};
        const QList<DictionaryEntry> onlySnippets{snippet(QStringLiteral("签名"), QStringLiteral("张三"))};
        const QSet<C> all{C::application, C::windowTitle, C::nearbyText, C::selectedText, C::dictionary, C::tone};
        const auto remote = IntelligenceResultSource::remote;
        const auto raw = IntelligenceResultSource::raw;
        const auto everything = RemoteContextSharing::full();

        QTest::newRow("nothing but the application") << notesContext() << QList<DictionaryEntry>() << std::optional<QString>()
                                                     << remote << everything << QSet<C>{C::application} << QSet<C>{C::application};
        // The empty tone and the dictionary made up of snippets count for nothing either, so the
        // application is the only category left.
        QTest::newRow("empty texts are not context") << emptyFields << onlySnippets << std::optional(QString())
                                                     << raw << everything << QSet<C>{C::application} << QSet<C>{};
        QTest::newRow("everything, shared") << full << terms << std::optional(QStringLiteral("正式")) << remote << everything
                                            << all << all;
        // balanced() holds back the window title alone. The title still counts as captured, which
        // is why the two sets differ by exactly this category.
        QTest::newRow("title captured, not shared") << full << terms << std::optional(QStringLiteral("正式")) << remote
                                                    << RemoteContextSharing::balanced() << all << (all - QSet<C>{C::windowTitle});
        // The provider is remote and may see everything, but the result came from the raw text, so
        // the source of the result decides and not the settings of the capture.
        QTest::newRow("raw fallback shares nothing") << full << terms << std::optional(QStringLiteral("正式")) << raw
                                                     << everything << all << QSet<C>{};
    }
    void contextReceipt()
    {
        QFETCH(CapturedContext, context);
        QFETCH(QList<DictionaryEntry>, dictionary);
        QFETCH(std::optional<QString>, tone);
        QFETCH(IntelligenceResultSource, source);
        QFETCH(RemoteContextSharing, sharing);
        QFETCH(QSet<HistoryContextCategory>, captured);
        QFETCH(QSet<HistoryContextCategory>, shared);

        // The receipt is computed directly from a capture, a result and a dictionary, without
        // running a completion. The invalid start time is enough, as no expected set depends on
        // it.
        const CaptureSession capture(QUuid::createUuid(), CaptureMode::dictation, QDateTime(), context, std::nullopt,
                                     IntelligenceMode::remote, remoteProvider(sharing), tone, std::nullopt);
        const HistoryContextReceipt receipt = CaptureCompletion::historyContextReceipt(
            capture, IntelligenceResult{.text = QStringLiteral("x"), .source = source}, dictionary);
        QCOMPARE(receipt.capturedCategories, captured);
        QCOMPARE(receipt.remoteSharedCategories, shared);
    }

    // Every field of the entry, with the phase timings of the trace as it stood before the save.
    void historyEntry()
    {
        // Puts one expired entry into the store, so that the purge looked for at the end of this
        // test has a reason to run.
        expireOneEntry();
        CapturedContext context = notesContext();
        context.windowTitle = QStringLiteral("会议记录");
        const CaptureSession session = makeCapture(CaptureMode::translation, IntelligenceMode::remote, context);
        f.intelligence->processScript.push(IntelligenceResult{.text = QStringLiteral("Hello"),
                                                              .modelIdentifier = QStringLiteral("gpt-x"),
                                                              .source = IntelligenceResultSource::remote});
        const auto capture = f.beginCapture(session);
        const auto run = f.complete(capture, spoken(QStringLiteral("你好 "), QStringLiteral("a.caf")));
        QTRY_VERIFY(run->finished);
        QVERIFY(!run->error);

        // The expired entry and the new one. The new one is expected at the front, ahead of the
        // entry that was stored before the capture.
        QCOMPARE(f.twins->history->stored.size(), qsizetype(2));
        const HistoryEntry entry = f.twins->history->stored.first();
        QCOMPARE(entry.id, session.id());
        QCOMPARE(entry.createdAt, session.startedAt());
        QCOMPARE(entry.mode, CaptureMode::translation);
        // The trailing blank is kept here although the request was made with the trimmed text.
        QCOMPARE(entry.rawText, QStringLiteral("你好 "));
        QCOMPARE(entry.finalText, QStringLiteral("Hello"));
        // A translation that was written into the application is no answer, so this field stays
        // empty, and so does processedText below.
        QCOMPARE(entry.answerText, std::nullopt);
        QCOMPARE(entry.targetLanguage, std::optional(QStringLiteral("en")));
        QCOMPARE(entry.sourceLanguage, std::optional(QStringLiteral("zh_CN")));
        QCOMPARE(entry.duration, 2.5);
        QCOMPARE(entry.applicationName, notes);
        QCOMPARE(entry.bundleIdentifier, std::optional(notesBundle));
        QCOMPARE(entry.windowTitle, std::optional(QStringLiteral("会议记录")));
        QCOMPARE(entry.audioRelativePath, std::optional(QStringLiteral("a.caf")));
        QCOMPARE(entry.processedText, std::nullopt);
        QVERIFY(entry.contextReceipt);
        // makeCapture() gives a remote capture a provider with full sharing, so the title counts
        // as shared and not only as captured.
        QVERIFY(entry.contextReceipt->remoteSharedCategories.contains(HistoryContextCategory::windowTitle));
        QVERIFY(entry.phaseTimings);
        QCOMPARE(f.host->finishedTraces.size(), qsizetype(1));
        // Timed up to the delivery; saved and finished come after the timings were taken.
        const CaptureTrace& trace = f.host->finishedTraces.first();
        QVERIFY(trace.instants().contains(CaptureMilestone::historySaved));
        QVERIFY(!entry.phaseTimings->milestones.contains(CaptureMilestone::historySaved));
        QVERIFY(entry.phaseTimings->milestones.contains(CaptureMilestone::deliveryFinished));
        QVERIFY(entry.phaseTimings->milestones.contains(CaptureMilestone::deliveryCommitted));
        // The complete list in its exact order: the commit lies before the end of the delivery,
        // the save comes before the trace is finished, and the session turns idle last. An
        // additional or missing mark fails here as well.
        QCOMPARE(f.host->calls,
                 (QStringList{QStringLiteral("mark(processingFinished)"), QStringLiteral("mark(deliveryCommitted)"),
                              QStringLiteral("mark(deliveryFinished)"), QStringLiteral("mark(historySaved)"),
                              QStringLiteral("finish(completed)"), QStringLiteral("endCapture(idle)")}));
        // The retention purge and the usage reload follow the save.
        const QStringList calls = f.twins->log->calls();
        const qsizetype saved = calls.indexOf(QStringLiteral("history.save(%1)").arg(session.id().toString(QUuid::WithoutBraces)));
        QVERIFY(saved >= 0);
        // The search starts at the position of the save, so a purge that ran before it is not
        // found. The result is then -1, which cannot be greater than saved.
        QVERIFY(calls.indexOf(QStringLiteral("history.applyRetention(oneWeek)"), saved) > saved);
    }

    // The retention of the moment of storing applies: "never" stores nothing, and the trace still
    // shows the step.
    void retentionNeverStoresNothing()
    {
        // The gate holds the model's answer until open() is called. One arrival means that the
        // completion has reached the model and is waiting there.
        auto held = std::make_shared<Gate>();
        f.intelligence->processScript.push(IntelligenceResult{.text = QStringLiteral("好"), .modelIdentifier = QStringLiteral("m"),
                                                              .source = IntelligenceResultSource::remote},
                                           held);
        const auto capture = f.beginCapture(makeCapture(CaptureMode::dictation, IntelligenceMode::remote));
        const auto run = f.complete(capture, spoken(QStringLiteral("好")));
        QTRY_COMPARE(held->arrivals(), 1);
        // Changed while the model is still working. A completion that used the retention from the
        // start of the capture would store the entry.
        f.session->modifyPreferences([](UserPreferences& p) { p.historyRetention = HistoryRetention::never; });
        held->open();
        QTRY_VERIFY(run->finished);
        QVERIFY(!run->error);
        QVERIFY(f.twins->history->stored.isEmpty());
        QVERIFY(f.host->finishedTraces.first().instants().contains(CaptureMilestone::historySaved));
    }

    // The failure's text is kept as its Chinese template in an English interface too; the HUD
    // renders it.
    void aDeliveryFailureIsKeptInChinese()
    {
        f.session->modifyPreferences([](UserPreferences& p) { p.appLanguage = AppLanguage::english; });
        f.intelligence->processScript.push(IntelligenceResult{.text = QStringLiteral("结果"),
                                                              .modelIdentifier = QStringLiteral("m"),
                                                              .source = IntelligenceResultSource::remote});
        f.deliverer->answers.append({.outcome = ScriptedDeliverer::Outcome::failsBeforeCommit});
        const auto capture = f.beginCapture(makeCapture(CaptureMode::dictation, IntelligenceMode::remote));
        const auto run = f.complete(capture, spoken(QStringLiteral("结果")));
        QTRY_VERIFY(run->finished);
        QCOMPARE(f.session->captureError(), std::optional(QStringLiteral("未能写入 Notes")));
        // The name is already part of the stored text, so the translation has to recognise the
        // template around Notes and carry the name over.
        QCOMPARE(f.session->localizedText(*f.session->captureError()), QStringLiteral("Could not write to Notes"));
    }

    // A desktop that would not let the program type is named as the cause, in the interface's
    // language; the text still goes to the clipboard and its notice.
    void aDesktopRefusalIsTheFailureLine_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("english");
        QTest::newRow("no route to the window") << QString::fromUtf8(DesktopTypingRefusal::windowRefused)
                                                << QStringLiteral("This desktop does not let Sovri type into that window");
        QTest::newRow("consent declined") << QString::fromUtf8(DesktopTypingRefusal::declined)
                                          << QStringLiteral("The desktop did not allow Sovri to type");
    }
    void aDesktopRefusalIsTheFailureLine()
    {
        QFETCH(QString, reason);
        QFETCH(QString, english);
        f.session->modifyPreferences([](UserPreferences& p) { p.appLanguage = AppLanguage::english; });
        f.intelligence->processScript.push(IntelligenceResult{.text = QStringLiteral("结果"),
                                                              .modelIdentifier = QStringLiteral("m"),
                                                              .source = IntelligenceResultSource::remote});
        // With this error attached, the failure line is the reason itself. The same outcome
        // without an error gives 未能写入 Notes in deliveryFailure().
        f.deliverer->answers.append({.outcome = ScriptedDeliverer::Outcome::failsBeforeCommit,
                                     .error = std::make_exception_ptr(SovriError::insertionFailed(reason))});
        const auto capture = f.beginCapture(makeCapture(CaptureMode::dictation, IntelligenceMode::remote));
        const auto run = f.complete(capture, spoken(QStringLiteral("结果")));
        QTRY_VERIFY(run->finished);
        QCOMPARE(f.session->phase(), CapturePhase::failed);
        QCOMPARE(f.session->captureError(), std::optional(reason));
        // The session keeps the reason as it was thrown, and it is translated only when it is
        // shown.
        QCOMPARE(f.session->localizedText(*f.session->captureError()), english);
        QCOMPARE(f.twins->log->count(QStringLiteral("recoveryText.copyForRecovery(结果)")), qsizetype(1));
        // Unlike the failure line, the message of the notice is already in the interface's
        // language when the notice is built.
        QCOMPARE(f.session->recoveryPresentation()->message, QStringLiteral("The text was copied to the clipboard"));
    }

    // A refused delivery, an answer or a link: the text goes to the clipboard and the notice, the
    // entry is stored as failed, the phase stays failed until the notice closes.
    void deliveryFailure_data()
    {
        QTest::addColumn<QString>("failure");  // "beforeCommit", "afterCommit", "answer", "link"
        QTest::addColumn<bool>("copyFails");
        QTest::addColumn<bool>("reachesDeliverer");
        QTest::addColumn<bool>("committed");

        // Four kinds of failure, each with a copy that works and one that fails, give eight rows.
        // The suffix keeps their names apart.
        for (const bool copyFails : {false, true}) {
            const char* copy = copyFails ? ", copy fails" : "";
            QTest::addRow("refused before its commit%s", copy) << "beforeCommit" << copyFails << true << false;
            // The text may already be in the application when this failure comes, yet the capture
            // is handled as failed and the text is copied all the same; only the trace shows the
            // commit.
            QTest::addRow("fails after its commit%s", copy) << "afterCommit" << copyFails << true << true;
            // An answer is not text for the field, so the deliverer is not called and the
            // completion goes straight to the recovery copy.
            QTest::addRow("an answer%s", copy) << "answer" << copyFails << false << false;
            QTest::addRow("a link%s", copy) << "link" << copyFails << false << false;
        }
    }
    void deliveryFailure()
    {
        QFETCH(QString, failure);
        QFETCH(bool, copyFails);
        QFETCH(bool, reachesDeliverer);
        QFETCH(bool, committed);

        IntelligenceResult result{.text = QStringLiteral("结果"), .modelIdentifier = QStringLiteral("m"),
                                  .source = IntelligenceResultSource::remote};
        if (failure == QLatin1String("answer"))
            result.disposition = IntelligenceDisposition::showAnswer;
        if (failure == QLatin1String("link")) {
            result.disposition = IntelligenceDisposition::openURL;
            result.url = QUrl(QStringLiteral("https://example.org"));
        }
        f.intelligence->processScript.push(result);
        if (failure == QLatin1String("beforeCommit"))
            f.deliverer->answers.append({.outcome = ScriptedDeliverer::Outcome::failsBeforeCommit});
        if (failure == QLatin1String("afterCommit"))
            f.deliverer->answers.append({.outcome = ScriptedDeliverer::Outcome::failsAfterCommit});
        // One error is queued, so only the first copy fails. The repeated copy further down no
        // longer meets it and succeeds.
        if (copyFails)
            f.twins->recoveryText->copyScript.pushError(SovriError::insertionFailed(QStringLiteral("无法把结果保存到剪贴板")));

        // With an expired entry in the store a purge would have something to do, which gives its
        // absence on this path a meaning.
        expireOneEntry();
        const auto capture = f.beginCapture(makeCapture(CaptureMode::dictation, IntelligenceMode::remote));
        const auto run = f.complete(capture, spoken(QStringLiteral("结果")));
        QTRY_VERIFY(run->finished);
        // The completion deals with a failed delivery itself, through the copy, the notice and the
        // entry; for the run it is no error.
        QVERIFY2(!run->error, qPrintable(textOf(run->error)));

        QCOMPARE(f.deliverer->texts.size(), qsizetype(reachesDeliverer ? 1 : 0));
        QCOMPARE(f.twins->log->count(QStringLiteral("recoveryText.copyForRecovery(结果)")), qsizetype(1));
        QCOMPARE(f.session->phase(), CapturePhase::failed);
        QCOMPARE(f.session->captureError(), std::optional(QStringLiteral("未能写入 Notes")));
        QCOMPARE(f.session->partialTranscript(), QStringLiteral("未能写入 Notes"));
        // The result is remembered although it was not written, so the text is not lost to the
        // session.
        QCOMPARE(f.session->lastResult(), QStringLiteral("结果"));
        const std::optional<RecoveryPresentation> notice = f.session->recoveryPresentation();
        QVERIFY(notice);
        QCOMPARE(notice->id, capture.session.id());
        QCOMPARE(notice->applicationName, notes);
        QCOMPARE(notice->text, QStringLiteral("结果"));
        QCOMPARE(notice->copied, !copyFails);
        // The failed copy changes only the notice. The failure line, the phase and the entry are
        // the same in both cases.
        QCOMPARE(notice->message, copyFails ? QStringLiteral("未能复制到剪贴板，可点“再次复制”重试")
                                            : QStringLiteral("内容已复制到剪贴板"));
        QCOMPARE(f.twins->history->stored.size(), qsizetype(2));
        QCOMPARE(f.twins->history->stored.first().status, HistoryStatus::failed);
        QCOMPARE(f.twins->history->stored.first().phaseTimings->outcome, CaptureTraceOutcome::deliveryFailed);
        const CaptureTrace& trace = f.host->finishedTraces.first();
        QCOMPARE(trace.outcome(), std::optional(CaptureTraceOutcome::deliveryFailed));
        QCOMPARE(trace.instants().contains(CaptureMilestone::deliveryCommitted), committed);
        // Marked in each row, even for an answer or a link that never reached the deliverer. Only
        // the commit mark tells whether writing had got that far.
        QVERIFY(trace.instants().contains(CaptureMilestone::deliveryFinished));
        QVERIFY(trace.instants().contains(CaptureMilestone::historySaved));
        // No retention purge on the failure path.
        QCOMPARE(f.twins->log->count(QStringLiteral("history.applyRetention")), qsizetype(0));

        // A copy that failed can be done again; its success says so on the notice.
        f.session->copyRecoveryTextAgain();
        // The count goes from one to two in the rows whose first copy worked as well, so copying
        // again is not tied to a failed copy.
        QTRY_COMPARE(f.twins->log->count(QStringLiteral("recoveryText.copyForRecovery(结果)")), qsizetype(2));
        QTRY_VERIFY(f.session->recoveryPresentation()->copied);
        QCOMPARE(f.session->recoveryPresentation()->message, QStringLiteral("内容已复制到剪贴板"));

        // The notice closes after 8 seconds and the failure with it.
        f.clock->advance(7999ms);
        QCOMPARE(f.session->phase(), CapturePhase::failed);
        // 7999 ms and this one make exactly 8000 ms. The check before it shows that the notice
        // does not close a millisecond early.
        f.clock->advance(1ms);
        // Closing the notice also clears the failed phase, the error and the text shown in place
        // of the transcript.
        QCOMPARE(f.session->recoveryPresentation(), std::nullopt);
        QCOMPARE(f.session->phase(), CapturePhase::idle);
        QCOMPARE(f.session->captureError(), std::nullopt);
        QCOMPARE(f.session->partialTranscript(), QString());
    }

    void replaceSelectionIsDeliveredAsSuch()
    {
        f.intelligence->processScript.push(IntelligenceResult{.text = QStringLiteral("新"),
                                                              .disposition = IntelligenceDisposition::replaceSelection,
                                                              .modelIdentifier = QStringLiteral("m"),
                                                              .source = IntelligenceResultSource::local});
        // A local model call is followed by a refresh of its status, so an answer has to be ready
        // for it; its content does not matter here.
        f.intelligence->statusScript.push(LocalModelStatus());
        const auto capture = f.beginCapture(makeCapture(CaptureMode::dictation, IntelligenceMode::local));
        const auto run = f.complete(capture, spoken(QStringLiteral("旧")));
        QTRY_VERIFY(run->finished);
        // The only difference from an ordinary dictation is the disposition of the model's result,
        // and it has to reach the deliverer as this flag.
        QCOMPARE(f.deliverer->replacingSelections, QList{true});
    }

    // Cancelling while the model works: the token reaches the model, and even an answer that
    // comes afterwards delivers, stores and refreshes nothing.
    void cancelDuringTheModelCall()
    {
        auto held = std::make_shared<Gate>();
        f.intelligence->processScript.push(IntelligenceResult{.text = QStringLiteral("晚到"), .modelIdentifier = QStringLiteral("m"),
                                                              .source = IntelligenceResultSource::local},
                                           held);
        const auto capture = f.beginCapture(makeCapture(CaptureMode::dictation, IntelligenceMode::local));
        const auto run = f.complete(capture, spoken(QStringLiteral("你好")));
        QTRY_COMPARE(held->arrivals(), 1);
        // Checked before the cancel, so that the change seen after it can only come from
        // f.cancel().
        QVERIFY(!f.intelligence->tokens.first().isCancelled());
        f.cancel(capture);
        QVERIFY(f.intelligence->tokens.first().isCancelled());
        // The model now answers successfully in spite of the cancel. The completion has to look at
        // its token again after the call, or 晚到 would be delivered.
        held->open();
        QTRY_VERIFY(run->finished);
        QVERIFY(CancellationError::isHeldBy(run->error));
        QVERIFY(f.deliverer->texts.isEmpty());
        QVERIFY(f.twins->history->stored.isEmpty());
        // A local dictation whose model merely fails refreshes the status once; a cancelled
        // capture leaves before that step.
        QCOMPARE(f.intelligence->statusCalls, 0);
        QVERIFY(f.host->polls.first().token.isCancelled());
        QVERIFY(!f.host->calls.contains(QStringLiteral("mark(processingFinished)")));
        QCOMPARE(f.session->phase(), CapturePhase::cancelled);
    }

    // Cancelled while the deliverer works, before its commit: whatever the deliverer then does,
    // nothing is copied, shown or stored.
    void cancelBeforeTheCommit_data()
    {
        QTest::addColumn<bool>("deliveryFails");
        QTest::newRow("the deliverer then succeeds") << false;
        QTest::newRow("the deliverer then fails") << true;
    }
    void cancelBeforeTheCommit()
    {
        QFETCH(bool, deliveryFails);
        auto held = std::make_shared<Gate>();
        f.deliverer->answers.append({.outcome = deliveryFails ? ScriptedDeliverer::Outcome::failsBeforeCommit
                                                              : ScriptedDeliverer::Outcome::delivered,
                                     .beforeCommit = held});
        const auto capture = f.beginCapture(makeCapture(CaptureMode::dictation, IntelligenceMode::raw));
        const auto run = f.complete(capture, spoken(QStringLiteral("你好")));
        QTRY_COMPARE(held->arrivals(), 1);
        // The phase alone does not end the right to cancel: the capture is already inserting but
        // has not committed, so it can still be stopped.
        QCOMPARE(f.session->phase(), CapturePhase::inserting);
        QVERIFY(f.session->canCancelCapture());
        f.cancel(capture);
        held->open();
        QTRY_VERIFY(run->finished);
        // This holds in both rows. When the deliverer fails after the cancel, its own error gives
        // way to the cancellation; otherwise the text would be copied and a notice shown.
        QVERIFY(CancellationError::isHeldBy(run->error));
        QCOMPARE(f.twins->log->count(QStringLiteral("recoveryText")), qsizetype(0));
        QCOMPARE(f.session->recoveryPresentation(), std::nullopt);
        QCOMPARE(f.session->hudDeliveryFeedback(), std::nullopt);
        QVERIFY(f.twins->history->stored.isEmpty());
        // The result is not remembered either, in contrast to a delivery that failed without being
        // cancelled.
        QCOMPARE(f.session->lastResult(), QString());
        QVERIFY(f.host->finishedTraces.isEmpty());
    }

    // Cancelled while the failed text is being copied: the notice and the entry are left out.
    void cancelDuringTheRecoveryCopy()
    {
        auto held = std::make_shared<Gate>();
        f.deliverer->answers.append({.outcome = ScriptedDeliverer::Outcome::failsBeforeCommit});
        // The copy itself succeeds once the gate opens, so what keeps the notice away is the check
        // for a cancel after the copy and not a failure of the copy.
        f.twins->recoveryText->copyScript.push(Done(), held);
        const auto capture = f.beginCapture(makeCapture(CaptureMode::dictation, IntelligenceMode::raw));
        const auto run = f.complete(capture, spoken(QStringLiteral("你好")));
        QTRY_COMPARE(held->arrivals(), 1);
        f.cancel(capture);
        held->open();
        QTRY_VERIFY(run->finished);
        QVERIFY(CancellationError::isHeldBy(run->error));
        QCOMPARE(f.session->recoveryPresentation(), std::nullopt);
        QVERIFY(f.twins->history->stored.isEmpty());
        QCOMPARE(f.session->phase(), CapturePhase::cancelled);
    }

    // Once the paste committed the capture cannot be cancelled and finishes normally.
    void theCommitEndsCancellability()
    {
        auto held = std::make_shared<Gate>();
        // The outcome keeps its default, a delivery that succeeds. The gate lies behind the
        // commit, where the text is written but the deliverer has not returned.
        f.deliverer->answers.append({.afterCommit = held});
        const auto capture = f.beginCapture(makeCapture(CaptureMode::dictation, IntelligenceMode::raw));
        const auto run = f.complete(capture, spoken(QStringLiteral("你好")));
        QTRY_COMPARE(held->arrivals(), 1);
        // Holds the id of the capture from the commit until its end, and is empty again once the
        // run is over. In between, canCancelCapture() is false.
        QCOMPARE(f.session->committedTextDeliverySessionID(), std::optional(capture.session.id()));
        QVERIFY(!f.session->canCancelCapture());
        // The feedback is shown at the commit and does not wait for the deliverer to return.
        QCOMPARE(f.session->hudDeliveryFeedback(), std::optional(HUDDeliveryFeedback::delivered));
        held->open();
        QTRY_VERIFY(run->finished);
        QVERIFY(!run->error);
        QCOMPARE(f.session->phase(), CapturePhase::idle);
        QCOMPARE(f.session->committedTextDeliverySessionID(), std::nullopt);
        QCOMPARE(f.twins->history->stored.size(), qsizetype(1));
        // The delivered feedback stays until the next capture clears it.
        f.clock->advance(10s);
        QCOMPARE(f.session->hudDeliveryFeedback(), std::optional(HUDDeliveryFeedback::delivered));
    }

    // The hands-free hint counts successful hands-free captures, up to 20.
    void handsFreeHintCount_data()
    {
        QTest::addColumn<bool>("handsFree");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<bool>("deliveryFails");
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");
        QTest::newRow("hands-free counts") << true << false << false << qint64(0) << qint64(1);
        QTest::newRow("up to twenty") << true << false << false << qint64(19) << qint64(20);
        // The count stays at 20 and does not wrap round or go on to 21.
        QTest::newRow("not past twenty") << true << false << false << qint64(20) << qint64(20);
        QTest::newRow("held shortcut") << false << false << false << qint64(3) << qint64(3);
        // The hands-free flag is set here too, but a quick dictation is left out of the count.
        QTest::newRow("quick dictation") << true << true << false << qint64(3) << qint64(3);
        QTest::newRow("failed delivery") << true << false << true << qint64(3) << qint64(3);
    }
    void handsFreeHintCount()
    {
        QFETCH(bool, handsFree);
        QFETCH(bool, quick);
        QFETCH(bool, deliveryFails);
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        f.session->modifyPreferences([before](UserPreferences& p) { p.handsFreeStopHintUseCount = before; });
        if (deliveryFails)
            f.deliverer->answers.append({.outcome = ScriptedDeliverer::Outcome::failsBeforeCommit});
        const auto capture = f.beginCapture(makeCapture(CaptureMode::dictation, IntelligenceMode::raw));
        // Both flags describe the capture that is running, so they are set after it has begun and
        // before its completion reads them.
        f.session->setHandsFreeCapture(handsFree);
        f.session->setQuickDictateCapture(quick);
        const auto run = f.complete(capture, spoken(QStringLiteral("你好")));
        QTRY_VERIFY(run->finished);
        QCOMPARE(f.session->preferences().handsFreeStopHintUseCount, after);
        // The flag ends with the capture, also in the row whose delivery fails.
        QCOMPARE(f.session->isHandsFreeCapture(), false);
    }

    // Post-dictation learning follows dictations whose intelligence mode is not raw.
    void learningAfterDelivery_data()
    {
        QTest::addColumn<CaptureMode>("mode");
        QTest::addColumn<IntelligenceMode>("intelligence");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("modelFails");
        QTest::addColumn<bool>("learningOn");
        QTest::addColumn<bool>("observed");
        QTest::newRow("remote dictation") << CaptureMode::dictation << IntelligenceMode::remote << "你好" << false << true << true;
        // The text came from the raw route, but the capture was made in the remote mode, and the
        // mode is what decides.
        QTest::newRow("raw fallback") << CaptureMode::dictation << IntelligenceMode::remote << "你好" << true << true << true;
        QTest::newRow("snippet in remote mode") << CaptureMode::dictation << IntelligenceMode::remote << "签名" << false << true << true;
        // The same snippet as in the row above, with only the mode changed: in raw mode nothing is
        // observed.
        QTest::newRow("snippet in raw mode") << CaptureMode::dictation << IntelligenceMode::raw << "签名" << false << true << false;
        QTest::newRow("learning off") << CaptureMode::dictation << IntelligenceMode::remote << "你好" << false << false << false;
        QTest::newRow("translation") << CaptureMode::translation << IntelligenceMode::remote << "你好" << false << true << false;
    }
    void learningAfterDelivery()
    {
        QFETCH(CaptureMode, mode);
        QFETCH(IntelligenceMode, intelligence);
        QFETCH(QString, transcript);
        QFETCH(bool, modelFails);
        QFETCH(bool, learningOn);
        QFETCH(bool, observed);
        f.session->setDictionaryEntries({snippet(QStringLiteral("签名"), QStringLiteral("张三"))});
        f.session->modifyPreferences([learningOn](UserPreferences& p) { p.automaticDictionaryLearningEnabled = learningOn; });
        // The answer is queued for the snippet rows as well, where it goes unused because the
        // snippet is written without asking the model.
        if (modelFails)
            f.intelligence->processScript.pushError(SovriError::remoteUnavailable(QStringLiteral("超时")));
        else
            f.intelligence->processScript.push(IntelligenceResult{.text = QStringLiteral("模型"), .modelIdentifier = QStringLiteral("m"),
                                                                  .source = IntelligenceResultSource::remote});
        const auto capture = f.beginCapture(makeCapture(mode, intelligence));
        const auto run = f.complete(capture, spoken(transcript));
        QTRY_VERIFY(run->finished);
        QVERIFY(!run->error);
        QCOMPARE(f.host->observed.size(), qsizetype(observed ? 1 : 0));
        // What is observed afterwards must be the text that was really written, be it the model's,
        // the raw one or a snippet.
        if (observed)
            QCOMPARE(f.host->observed.first().first, f.deliverer->texts.first());
    }

    // A completion that finds its capture replaced after the model answered does nothing more.
    void aReplacedCaptureIsNotServed()
    {
        auto held = std::make_shared<Gate>();
        f.intelligence->processScript.push(IntelligenceResult{.text = QStringLiteral("旧"), .modelIdentifier = QStringLiteral("m"),
                                                              .source = IntelligenceResultSource::remote},
                                           held);
        const auto capture = f.beginCapture(makeCapture(CaptureMode::dictation, IntelligenceMode::remote));
        const auto run = f.complete(capture, spoken(QStringLiteral("旧")));
        QTRY_COMPARE(held->arrivals(), 1);
        // The new session has an id of its own, and the token of the old capture is not cancelled.
        // Only a comparison with the active session can therefore stop the old completion.
        f.session->setActiveSession(makeCapture(CaptureMode::dictation, IntelligenceMode::raw));
        held->open();
        QTRY_VERIFY(run->finished);
        // The run ends like a cancelled one although nobody cancelled it, so its caller needs no
        // separate case for a replaced capture.
        QVERIFY(CancellationError::isHeldBy(run->error));
        QVERIFY(f.deliverer->texts.isEmpty());
        QVERIFY(f.twins->history->stored.isEmpty());
    }

    // The usage figures and recent entries after a dictation are those of a count of the whole
    // history as it is stored then, but come from the entries that changed: the history is read
    // again only by the retention purge, to find what expired, never to count it.
    void usageFiguresFollowTheChangedEntries_data()
    {
        QTest::addColumn<HistoryRetention>("retention");
        QTest::addColumn<bool>("expires");  // an older entry falls out of the window and is deleted
        // Number of times the complete history is read after the first count. A purge costs one
        // read, whether or not it finds an expired entry; with forever or never there is none.
        QTest::addColumn<int>("reads");
        QTest::newRow("added") << HistoryRetention::forever << false << 0;
        QTest::newRow("added, none expired") << HistoryRetention::oneWeek << false << 1;
        QTest::newRow("added, one deleted by the retention") << HistoryRetention::oneWeek << true << 1;
        QTest::newRow("retention never") << HistoryRetention::never << false << 0;
    }
    void usageFiguresFollowTheChangedEntries()
    {
        QFETCH(HistoryRetention, retention);
        QFETCH(bool, expires);
        QFETCH(int, reads);
        f.session->modifyPreferences([&](UserPreferences& p) { p.historyRetention = retention; });
        const QDateTime now = f.clock->now();
        const auto stored = [](QDateTime at, QString text, double seconds) {
            return HistoryEntry{.id = QUuid::createUuid(), .createdAt = at, .finalText = std::move(text),
                                .duration = seconds, .status = HistoryStatus::completed};
        };
        // These durations are exact in binary, so a total that is kept up to date equals a fresh
        // sum to the last bit: 1.75 + 2.125 and the new 2.5 make 6.375, in whatever order they are
        // added.
        f.twins->history->stored = {stored(now.addSecs(-3600), QStringLiteral("hello brave new world"), 1.75),
                                    stored(now.addDays(-2), QStringLiteral("前天说的话"), 2.125)};
        if (expires)
            f.twins->history->stored.append(stored(now.addDays(-30), QStringLiteral("很久以前"), 4.5));
        // The session counts the stored entries once before the capture. This gives it the figures
        // that the dictation then has to bring up to date.
        QVERIFY(settle(f.session->reloadHistoryUsage()).value);
        // Marks the end of the log after that first count, so its own reading of the history is
        // not held against the dictation.
        const qsizetype before = f.twins->log->calls().size();

        const auto capture = f.beginCapture(makeCapture(CaptureMode::dictation, IntelligenceMode::raw));
        const auto run = f.complete(capture, spoken(QStringLiteral("今天 dictated words")));
        QTRY_VERIFY(run->finished);
        QVERIFY(!run->error);
        // The recent entries may still be loading when the run ends, so they are compared only
        // after that.
        QTRY_VERIFY(!f.session->isLoadingHistoryPage());

        QList<HistoryEntry> history = f.twins->history->stored;
        // The expectation applies the retention rule itself and so does not rest on what the store
        // has deleted.
        history.removeIf([&](const HistoryEntry& entry) { return !retains(retention, entry.createdAt, now); });
        // Two recent entries and the new one make three. Under never the new one is not stored, so
        // the two remain; the entry of thirty days ago is not counted in its row either.
        QCOMPARE(history.size(), qsizetype(retention == HistoryRetention::never ? 2 : 3));
        // A fresh count over the expected history serves as the measure for the figures the
        // session kept up to date.
        QCOMPARE(f.session->usageStatistics(), UsageStatistics::compute(history, f.clock->now(), f.clock->timeZone()));
        QSet<QUuid> recent;
        for (const HistoryEntry& entry : f.session->recentHistoryEntries())
            recent.insert(entry.id);
        QSet<QUuid> all;
        for (const HistoryEntry& entry : history)
            all.insert(entry.id);
        // Compared as sets of ids: this test asks which entries are listed, not in what order.
        QCOMPARE(recent, all);
        const QStringList calls = f.twins->log->calls().mid(before);
        QCOMPARE(calls.count(QStringLiteral("history.entries()")), reads);
    }

private:
    // Retention of a week and one stored entry older than that, so that a purge shows.
    void expireOneEntry()
    {
        // Call this before the capture begins, since the retention in force when the entry is
        // stored is the one that applies.
        f.session->modifyPreferences([](UserPreferences& p) { p.historyRetention = HistoryRetention::oneWeek; });
        // Appended to the store directly, so no save appears in the log for it. Its age is taken
        // from the fixture's clock: thirty days are well beyond the week whatever the real date
        // is.
        f.twins->history->stored.append(HistoryEntry{.id = QUuid::createUuid(),
                                                     .createdAt = f.clock->now().addDays(-30),
                                                     .finalText = QStringLiteral("旧")});
    }

    // Holds the session, its clock, the host and the scripted services; init() makes it ready and
    // cleanup() resets it.
    CaptureFixture f;
};

QTEST_MAIN(CaptureCompletionTest)
#include "tst_capturecompletion.moc"
