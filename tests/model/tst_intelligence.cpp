/*
 * Checks how learning requests clip their text, how dictionary-learning decisions are validated
 * and read from JSON, and which Chinese texts errors show to the user. Candidates are built by one
 * helper, and validation failures pass through another that turns the thrown error into a kind to
 * compare. A decision is read by two routes: `decodeStrictJSON` reports a wrong shape as
 * `invalidJSON`, while `json::decodeDocument` throws a `DecodingError` for it. A candidate out of
 * range gives `invalidCandidate` on both.
 */
#include "core/model/SovriError.h"
#include "core/model/intelligence/DictionaryLearningDecision.h"
#include "core/model/intelligence/DictionaryLearningRequest.h"
#include "core/model/intelligence/IntelligenceRequest.h"
#include "core/storage/FileSystemError.h"

#include <QTest>

#include <cerrno>
#include <cmath>
#include <limits>

using namespace sovri;
using Kind = DictionaryLearningValidationError::Kind;

// The macro specialises a Qt template, so it has to stand at global scope, outside the anonymous
// namespace below.
Q_DECLARE_METATYPE(DictionaryLearningValidationError::Kind)
// Declared before the first test column of the type: a release build refuses it afterwards.
Q_DECLARE_METATYPE(SovriError)

namespace {

// Builds the value without validating it, so rows can hold broken candidates and ask for the
// verdict later. The default confidence of 0.9 lies within the accepted range, which leaves the
// two texts as the only possible cause of a refusal.
DictionaryLearningCandidate candidate(const QString& phrase, const QString& replacement, double confidence = 0.9)
{
    return {phrase, replacement, confidence};
}

// The validation kind thrown, or absent when the call succeeded.
template<typename F> std::optional<Kind> refusal(F&& call)
{
    try {
        // The result of the call is dropped; callers that need it assign it inside the lambda.
        call();
    } catch (const DictionaryLearningValidationError& error) {
        // No other exception type is caught here, so an unexpected one leaves the helper instead
        // of passing for a success.
        return error.kind();
    }
    return std::nullopt;
}

// Four emoji tied by three zero-width joiners: 11 UTF-16 units that form a single grapheme
// cluster.
const QString family = u"👨‍👩‍👧‍👦"_qs;
// An "e" followed by a combining acute accent: two UTF-16 units, one cluster.
const QString accented = u"e\u0301"_qs;

}  // namespace

// QtTest runs the private slots in order of declaration. A slot whose name ends in `_data` is not
// a test itself: it fills the table for the slot of the same name, which then runs once per row.
class IntelligenceTest : public QObject {
    Q_OBJECT

private slots:
    // With `usageFeature` left out, its value follows from `task`: translating counts as
    // `translate`, polishing as `dictate`.
    void usageFeatureFollowsTheTaskUnlessGiven()
    {
        QCOMPARE(IntelligenceRequest{.task = IntelligenceTask::translate}.usageFeature, AIUsageFeature::translate);
        QCOMPARE(IntelligenceRequest{.task = IntelligenceTask::polish}.usageFeature, AIUsageFeature::dictate);
        // An explicit feature wins over the one the task would give. The extra parentheses keep
        // the comma inside the braces from splitting the macro's arguments.
        QCOMPARE((IntelligenceRequest{.task = IntelligenceTask::translate, .usageFeature = AIUsageFeature::tonePreview}
                      .usageFeature),
                 AIUsageFeature::tonePreview);
    }

    // The limits are 256 characters for a span, 160 for each context, 128 for the application name
    // and 255 for the bundle identifier.
    void learningRequestsClipByCharacters()
    {
        // Each context is 200 characters long, with the 40 "x" placed at the end farthest from the
        // span. The context before must therefore lose its head and the one after its tail, so
        // that the text next to the span survives.
        const DictionaryLearningRequest request(IntelligenceMode::local, std::nullopt, QString(300, u'a'),
                                                u"  kept  "_qs, QString(40, u'x') + QString(160, u'b'),
                                                QString(160, u'c') + QString(40, u'x'), QString(130, u'n'),
                                                QString(300, u'i'));
        QCOMPARE(request.originalSpan(), QString(256, u'a'));
        // White space at the edges belongs to the span and is not trimmed.
        QCOMPARE(request.correctedSpan(), u"  kept  "_qs);
        QCOMPARE(request.contextBefore(), std::optional(QString(160, u'b')));
        QCOMPARE(request.contextAfter(), std::optional(QString(160, u'c')));
        QCOMPARE(request.applicationName(), QString(128, u'n'));
        QCOMPARE(request.bundleIdentifier(), std::optional(QString(255, u'i')));

        // Clusters count as one and are never split, at either end.
        QString span;
        // Two neighbouring clusters take 2 + 11 = 13 units, so 300 clusters take 1950. A cut at
        // 256 units would land inside the 20th family, since 19 pairs end at 247 and the next
        // accented letter at 249.
        for (int i = 0; i < 300; ++i)
            span += (i % 2) ? family : accented;
        const DictionaryLearningRequest clusters(IntelligenceMode::raw, std::nullopt, span, u""_qs, span, std::nullopt,
                                                 u""_qs, std::nullopt);
        QString expectedFirst;
        for (int i = 0; i < 256; ++i)
            expectedFirst += (i % 2) ? family : accented;
        QString expectedLast;
        // Starts at index 140, the first of the last 160 clusters, and keeps the parity of the
        // full span so that the alternation matches.
        for (int i = 300 - 160; i < 300; ++i)
            expectedLast += (i % 2) ? family : accented;
        QCOMPARE(clusters.originalSpan(), expectedFirst);
        QCOMPARE(clusters.contextBefore(), std::optional(expectedLast));
        // A context that was not given stays absent; it does not turn into an empty text.
        QVERIFY(!clusters.contextAfter());
        QVERIFY(!clusters.bundleIdentifier());
        QCOMPARE(clusters.applicationName(), u""_qs);
    }

    // A candidate is valid when neither text is blank or has white space at an edge, the two
    // differ, and the confidence lies from 0 to 1 inclusive.
    void candidateValidity_data()
    {
        QTest::addColumn<DictionaryLearningCandidate>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << candidate(u"沐和"_qs, u"沐禾"_qs) << true;
        // A change of case alone is a real correction, so the two texts count as different.
        QTest::newRow("case only differs") << candidate(u"Sovri"_qs, u"sovri"_qs) << true;
        QTest::newRow("leading space") << candidate(u" 沐禾"_qs, u"Sovri"_qs) << false;
        QTest::newRow("trailing newline") << candidate(u"a"_qs, u"b\n"_qs) << false;
        QTest::newRow("blank") << candidate(u" "_qs, u"b"_qs) << false;
        QTest::newRow("same") << candidate(u"Sovri"_qs, u"Sovri"_qs) << false;
        // One side holds the single code point U+00E9, the other "e" with a combining accent.
        // `QString` comparison calls them different, so equality has to be judged under canonical
        // equivalence.
        QTest::newRow("canonically same") << candidate(u"caf\u00e9"_qs, u"cafe\u0301"_qs) << false;
        QTest::newRow("confidence 0") << candidate(u"a"_qs, u"b"_qs, 0) << true;
        // Negative zero compares equal to zero and so lies within the range.
        QTest::newRow("confidence -0") << candidate(u"a"_qs, u"b"_qs, -0.0) << true;
        QTest::newRow("confidence 1") << candidate(u"a"_qs, u"b"_qs, 1) << true;
        QTest::newRow("above 1") << candidate(u"a"_qs, u"b"_qs, 1.0000001) << false;
        QTest::newRow("negative") << candidate(u"a"_qs, u"b"_qs, -0.1) << false;
        // Every ordered comparison with NaN is false, so a test that only looks for values below 0
        // or above 1 would let it through.
        QTest::newRow("nan") << candidate(u"a"_qs, u"b"_qs, std::nan("")) << false;
        QTest::newRow("infinity") << candidate(u"a"_qs, u"b"_qs, std::numeric_limits<double>::infinity()) << false;
    }
    void candidateValidity()
    {
        QFETCH(DictionaryLearningCandidate, value);
        QFETCH(bool, valid);
        QCOMPARE(value.isValid(), valid);
    }

    // At most three candidates are allowed, and the count is judged before any candidate is looked
    // at.
    void decisionsValidateCountThenCandidates()
    {
        const auto a = candidate(u"a"_qs, u"A"_qs);
        const auto b = candidate(u"b"_qs, u"B"_qs);
        const auto c = candidate(u"c"_qs, u"C"_qs);
        // Invalid because phrase and replacement are the same.
        const auto bad = candidate(u"x"_qs, u"x"_qs);
        // Four candidates with a bad one among them report the count; three with a bad one, below,
        // report the candidate.
        QCOMPARE(refusal([&] { DictionaryLearningDecision::validating({a, b, c, bad}); }), Kind::tooManyCandidates);
        QCOMPARE(refusal([&] { DictionaryLearningDecision::validating({a, b, bad}); }), Kind::invalidCandidate);
        // The same phrase and replacement make a duplicate even when the confidence differs, here
        // 0.9 and 0.1.
        QCOMPARE(refusal([&] { DictionaryLearningDecision::validating({a, candidate(u"a"_qs, u"A"_qs, 0.1)}); }),
                 Kind::invalidCandidate);
        // These two phrases differ only in case and have different replacements, so they are not
        // duplicates and both are kept.
        const auto kept = DictionaryLearningDecision::validating(
            {candidate(u"Sovri"_qs, u"沐禾"_qs), candidate(u"sovri"_qs, u"沐和"_qs)});
        QCOMPARE(kept.candidates().size(), 2);
        // An empty list is a valid decision, equal to having nothing to learn.
        QVERIFY(DictionaryLearningDecision::validating({}) == DictionaryLearningDecision::noLearning());
    }

    void strictDecoding_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("candidates");  // -1: refused
        // Read only for refused rows. Accepted rows still need a value, because a row has to fill
        // each column.
        QTest::addColumn<Kind>("kind");
        const QString one = uR"({"phrase":"沐和","replacement":"沐禾","confidence":0.92})"_qs;
        QTest::newRow("one") << (u"{\"candidates\":["_qs + one + u"]}"_qs) << 1 << Kind::invalidJSON;
        // White space around the object is tolerated, but the fence and the prose in the rows
        // below are not stripped.
        QTest::newRow("white space around") << (u" \n {\"candidates\":[]}\n\t"_qs) << 0 << Kind::invalidJSON;
        // JSON has a single number type, so a confidence written without a decimal point is
        // accepted.
        QTest::newRow("integer confidence")
            << uR"({"candidates":[{"phrase":"a","replacement":"b","confidence":1}]})"_qs << 1 << Kind::invalidJSON;
        QTest::newRow("fenced") << (u"```json\n{\"candidates\":[]}\n```"_qs) << -1 << Kind::invalidJSON;
        QTest::newRow("prose before") << (u"Here: {\"candidates\":[]}"_qs) << -1 << Kind::invalidJSON;
        // The `candidates` key is required: a reply with nothing to learn has to carry an empty
        // array.
        QTest::newRow("empty object") << u"{}"_qs << -1 << Kind::invalidJSON;
        QTest::newRow("empty text") << u"  "_qs << -1 << Kind::invalidJSON;
        QTest::newRow("top-level array") << u"[]"_qs << -1 << Kind::invalidJSON;
        QTest::newRow("broken") << u"{\"candidates\":[}"_qs << -1 << Kind::invalidJSON;
        QTest::newRow("extra top-level key") << u"{\"candidates\":[],\"note\":1}"_qs << -1 << Kind::invalidJSON;
        QTest::newRow("candidates not an array") << u"{\"candidates\":{}}"_qs << -1 << Kind::invalidJSON;
        QTest::newRow("element not an object") << u"{\"candidates\":[1]}"_qs << -1 << Kind::invalidJSON;
        QTest::newRow("extra candidate key")
            << uR"({"candidates":[{"phrase":"a","replacement":"b","confidence":1,"why":"x"}]})"_qs << -1
            << Kind::invalidJSON;
        QTest::newRow("confidence as text")
            << uR"({"candidates":[{"phrase":"a","replacement":"b","confidence":"0.9"}]})"_qs << -1 << Kind::invalidJSON;
        QTest::newRow("confidence as boolean")
            << uR"({"candidates":[{"phrase":"a","replacement":"b","confidence":true}]})"_qs << -1 << Kind::invalidJSON;
        QTest::newRow("missing confidence") << uR"({"candidates":[{"phrase":"a","replacement":"b"}]})"_qs << -1
                                            << Kind::invalidJSON;
        QTest::newRow("phrase as number") << uR"({"candidates":[{"phrase":1,"replacement":"b","confidence":1}]})"_qs
                                          << -1 << Kind::invalidJSON;
        // Shape is judged before the count, the count before validity.
        QTest::newRow("four, one malformed")
            << (u"{\"candidates\":["_qs + one + u","_qs + one + u","_qs + one + u",{\"phrase\":1}]}"_qs) << -1
            << Kind::invalidJSON;
        // Four distinct, valid pairs, so the count alone can cause the refusal.
        QTest::newRow("four valid")
            << uR"({"candidates":[{"phrase":"a","replacement":"A","confidence":1},{"phrase":"b","replacement":"B","confidence":1},{"phrase":"c","replacement":"C","confidence":1},{"phrase":"d","replacement":"D","confidence":1}]})"_qs
            << -1 << Kind::tooManyCandidates;
        // Shape and count are both fine here; the repeated pair is what fails.
        QTest::newRow("duplicate") << (u"{\"candidates\":["_qs + one + u","_qs + one + u"]}"_qs) << -1
                                   << Kind::invalidCandidate;
        QTest::newRow("out of range")
            << uR"({"candidates":[{"phrase":"a","replacement":"b","confidence":1.5}]})"_qs << -1
            << Kind::invalidCandidate;
    }
    void strictDecoding()
    {
        QFETCH(QString, reply);
        QFETCH(int, candidates);
        QFETCH(Kind, kind);
        std::optional<DictionaryLearningDecision> decision;
        // The assignment happens only if decoding returns, so `decision` stays empty after a
        // refusal.
        const auto refused = refusal([&] { decision = DictionaryLearningDecision::decodeStrictJSON(reply); });
        if (candidates < 0) {
            QCOMPARE(refused, std::optional(kind));
            return;
        }
        // Has to come before the dereference below, since a refused reply leaves no decision to
        // read.
        QVERIFY(!refused);
        QCOMPARE(decision->candidates().size(), candidates);
    }

    void decisionsRoundTripThroughTheirJsonForm()
    {
        const auto decision = DictionaryLearningDecision::validating({candidate(u"沐和"_qs, u"沐禾"_qs, 0.75)});
        const QByteArray bytes = json::encodeDocument(decision);
        // Keys come out sorted, not in the order of the struct's fields, and Chinese text is not
        // escaped. The value 0.75 is exact in binary, so it prints with the same digits.
        QCOMPARE(bytes, QByteArray(R"({"candidates":[{"confidence":0.75,"phrase":"沐和","replacement":"沐禾"}]})"));
        QVERIFY(json::decodeDocument<DictionaryLearningDecision>(bytes) == decision);
        // Decoding the stored form applies the candidate rules too: a confidence of 2 is
        // well-formed JSON but is still refused.
        QCOMPARE(refusal([] {
                     json::decodeDocument<DictionaryLearningDecision>(
                         R"({"candidates":[{"confidence":2,"phrase":"a","replacement":"b"}]})");
                 }),
                 std::optional(Kind::invalidCandidate));
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decodeDocument<DictionaryLearningDecision>("{}"));
    }

    // Each row pairs an error with the text shown to the user and with its case name, which stays
    // in English and carries no detail.
    void sovriErrorTexts_data()
    {
        QTest::addColumn<SovriError>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        // The detail goes into the middle of this sentence, while most of the other texts put it
        // after a colon.
        QTest::newRow("permission") << SovriError::permissionRequired(u"麦克风"_qs) << u"需要开启麦克风权限"_qs
                                    << u"permissionRequired"_qs;
        QTest::newRow("speech") << SovriError::speechUnavailable(u"没有可用的麦克风输入格式"_qs)
                                << u"语音识别暂不可用：没有可用的麦克风输入格式"_qs << u"speechUnavailable"_qs;
        QTest::newRow("insertion") << SovriError::insertionFailed(u"另一项文本写入仍在进行"_qs)
                                   << u"文本写入失败：另一项文本写入仍在进行"_qs << u"insertionFailed"_qs;
        // The "%1" is part of the detail and has to come out unchanged; filling in the detail must
        // not treat it as a placeholder.
        QTest::newRow("local data") << SovriError::localData(u"无法完成录音目录清理：%1"_qs)
                                    << u"本地数据处理失败：无法完成录音目录清理：%1"_qs << u"localData"_qs;
        QTest::newRow("model") << SovriError::modelUnavailable(u"本地模型尚未加载"_qs)
                               << u"本地模型暂不可用：本地模型尚未加载"_qs << u"modelUnavailable"_qs;
        QTest::newRow("remote") << SovriError::remoteUnavailable(u"远程模型没有生成有效内容"_qs)
                                << u"远程模型暂不可用：远程模型没有生成有效内容"_qs << u"remoteUnavailable"_qs;
        QTest::newRow("translation") << SovriError::translationUnavailable(u"x"_qs) << u"设备端翻译暂不可用：x"_qs
                                     << u"translationUnavailable"_qs;
        // The number is written without a grouping separator.
        QTest::newRow("selection") << SovriError::selectionTooLong(5000)
                                   << u"选中文字最多支持 5000 字符，请缩小选区后重试"_qs << u"selectionTooLong"_qs;
        QTest::newRow("empty") << SovriError::emptyTranscription() << u"没有识别到语音"_qs
                               << u"emptyTranscription"_qs;
        QTest::newRow("secure") << SovriError::secureField() << u"为保护敏感信息，密码输入框中已停用语音输入"_qs
                                << u"secureField"_qs;
        QTest::newRow("cancelled") << SovriError::cancelled() << u"已取消"_qs << u"cancelled"_qs;
    }
    void sovriErrorTexts()
    {
        QFETCH(SovriError, error);
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QCOMPARE(error.errorDescription(), text);
        QCOMPARE(error.kindName(), kind);
        // `what()` returns plain bytes, so they have to be the UTF-8 form of the same description.
        QCOMPARE(QString::fromUtf8(error.what()), text);
    }

    // A `SovriError` already reads as a full message and is shown without the prefix. A file
    // system error gets the prefix, a full-width colon and its own `what()`.
    void otherErrorsTakeTheCallersPrefix()
    {
        const QString prefix = u"无法保存历史记录"_qs;
        QCOMPARE(userFacingErrorText(prefix, std::make_exception_ptr(SovriError::cancelled())), u"已取消"_qs);
        const FileSystemError failure(ENOSPC, u"/tmp/history.json"_qs);
        // The expected text is built from `failure.what()`, so the test does not depend on how the
        // system words a full disk.
        QCOMPARE(userFacingErrorText(prefix, std::make_exception_ptr(failure)),
                 prefix + u"："_qs + QString::fromUtf8(failure.what()));
    }
};

// A `QCoreApplication` is enough for these checks, so no display is needed. The moc output is
// included afterwards because the `Q_OBJECT` class is defined in a source file.
QTEST_GUILESS_MAIN(IntelligenceTest)
#include "tst_intelligence.moc"
