/*
 * Runs TextPipeline::clean and SnippetResolver::resolve on fixed inputs and compares whole
 * results, with no GUI. Cleaning is covered by two data tables: one passes an empty dictionary, so
 * only the built-in rules act, and the other passes entries plus an optional target application.
 * Snippet lookup is checked in a single slot, because its cases reuse the same few entries in
 * different orders. The expected strings pin down leftovers too, such as doubled commas, so a
 * change to one rule can show up in rows named after another.
 */
#include "core/intelligence/SnippetResolver.h"
#include "core/intelligence/TextPipeline.h"

#include <QTest>
#include <QTimeZone>

using namespace sovri;

namespace {

// Defaults give a manual entry that belongs to no application. Each call draws a new id, while
// both timestamps are the same fixed instant.
DictionaryEntry entry(const QString& phrase, const QString& replacement,
                      DictionaryEntrySource source = DictionaryEntrySource::manual,
                      std::optional<QString> app = std::nullopt)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'780'000'000, QTimeZone::utc());
    return DictionaryEntry{.id = QUuid::createUuid(),
                           .phrase = phrase,
                           .replacement = replacement,
                           .source = source,
                           .applicationBundleIdentifier = std::move(app),
                           .createdAt = when,
                           .updatedAt = when,
                           .useCount = 0};
}

using Entries = QList<DictionaryEntry>;

const QString kEditor = u"org.example.editor"_qs;

}  // namespace

// The macro specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Entries)

class TextPipelineTest : public QObject {
    Q_OBJECT

private slots:
    void cleansByRules_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << u""_qs << u""_qs;
        QTest::newRow("white space only") << u" \t\n\u3000 "_qs << u""_qs;
        // Only the filler goes: the comma after "Um" stays at the front, and the two spaces left
        // around "uh" become one.
        QTest::newRow("english fillers") << u"Um, I think uh we should go"_qs << u", I think we should go"_qs;
        // Fillers match in any case. Removing this one leaves "it is, , fine", and the space
        // before the second comma then goes as well.
        QTest::newRow("you know") << u"it is, You Know, fine"_qs << u"it is,, fine"_qs;
        QTest::newRow("filler then word") << u"嗯 好的"_qs << u"好的"_qs;
        QTest::newRow("repeated filler") << u"嗯嗯嗯"_qs << u""_qs;
        QTest::newRow("whole filler") << u"然后呢"_qs << u""_qs;
        // Unlike the row above, the text runs on after the filler's characters, so nothing is
        // removed.
        QTest::newRow("filler inside word") << u"就是说"_qs << u"就是说"_qs;
        QTest::newRow("marks around filler stay") << u"好的，嗯，明白"_qs << u"好的，，明白"_qs;
        // The comma that ends the first filler is only looked at, so it survives. 那个 runs straight
        // into 我们 and is therefore kept.
        QTest::newRow("lookahead consumes nothing") << u"嗯，那个我们明天见"_qs << u"，那个我们明天见"_qs;
        QTest::newRow("repeated words") << u"the the the cat"_qs << u"the cat"_qs;
        QTest::newRow("repetition in other case") << u"Hello hello world"_qs << u"Hello world"_qs;
        // A mark between the two copies counts as a separator and disappears with the repeat.
        QTest::newRow("chinese repetition") << u"我们，我们"_qs << u"我们"_qs;
        QTest::newRow("number repetition") << u"12 12 people"_qs << u"12 people"_qs;
        // The second 我们 continues into 的, so it is not a complete repeat and the comma stays too.
        QTest::newRow("no boundary after repetition") << u"我们，我们的"_qs << u"我们，我们的"_qs;
        // Doubled single letters are left alone, unlike the doubled number above.
        QTest::newRow("one-letter words") << u"a a b"_qs << u"a a b"_qs;
        QTest::newRow("space before full-width marks") << u"你好 ，世界 。"_qs << u"你好，世界。"_qs;
        QTest::newRow("space before ascii marks") << u"Hello , world ."_qs << u"Hello, world."_qs;
        QTest::newRow("space after full-width mark") << u"你好， 世界"_qs << u"你好，世界"_qs;
        QTest::newRow("space after ascii mark stays") << u"Hello, world"_qs << u"Hello, world"_qs;
        // White space after a full-width mark is dropped even when it is a paragraph break, so the
        // two-line-feed limit of the next row does not apply here.
        QTest::newRow("paragraph after full-width mark") << u"第一段。\n\n第二段"_qs << u"第一段。第二段"_qs;
        QTest::newRow("line feeds shrink to two") << u"one\n\n\n\ntwo"_qs << u"one\n\ntwo"_qs;
        QTest::newRow("tabs and spaces collapse, no-break space stays")
            << u"a \t b\u00a0\u00a0c"_qs << u"a b\u00a0\u00a0c"_qs;
    }
    void cleansByRules()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(TextPipeline().clean(input, {}, std::nullopt), expected);
    }

    void appliesTheDictionary_data()
    {
        QTest::addColumn<Entries>("dictionary");
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const Entries ai{entry(u"ai"_qs, u"AI"_qs)};
        QTest::newRow("guarded word") << ai << QString() << u"use ai daily"_qs << u"use AI daily"_qs;
        QTest::newRow("case-insensitive") << ai << QString() << u"Ai"_qs << u"AI"_qs;
        QTest::newRow("inside a word untouched") << ai << QString() << u"said"_qs << u"said"_qs;
        QTest::newRow("chinese inside longer text")
            << Entries{entry(u"苏瑞"_qs, u"Sovri"_qs)} << QString() << u"打开苏瑞们"_qs << u"打开Sovri们"_qs;
        // The short phrase is listed first on purpose. Applied first to the leading AI, it would
        // give "A.I.助手", and the longer phrase could no longer match.
        QTest::newRow("longer phrase first")
            << Entries{entry(u"AI"_qs, u"A.I."_qs), entry(u"AI助手"_qs, u"智能助手"_qs)} << QString()
            << u"AI助手和AI"_qs << u"智能助手和A.I."_qs;
        // The text after "$" and the backslashes must come out unchanged, not be read as capture
        // references.
        QTest::newRow("replacement is literal")
            << Entries{entry(u"price"_qs, u"$1 \\0 \\\\"_qs)} << QString() << u"the price"_qs << u"the $1 \\0 \\\\"_qs;
        QTest::newRow("metacharacters in phrase")
            << Entries{entry(u"c++ (beta)"_qs, u"C++β"_qs)} << QString() << u"try c++ (beta) now"_qs
            << u"try C++β now"_qs;
        // Entries run one after another on the same text: "abc" becomes "xy", which the second
        // entry turns into "done".
        QTest::newRow("later entry sees earlier result")
            << Entries{entry(u"abc"_qs, u"xy"_qs), entry(u"xy"_qs, u"done"_qs)} << QString() << u"abc"_qs << u"done"_qs;
        // An empty search pattern would match at every position, so blank phrases must be dropped
        // before matching.
        QTest::newRow("empty phrase skipped") << Entries{entry(u""_qs, u"X"_qs), entry(u"  "_qs, u"Y"_qs)} << QString()
                                              << u"a b"_qs << u"a b"_qs;
        // Learned entries count here, whereas resolvesSnippets expects them to be ignored.
        QTest::newRow("learned entries apply")
            << Entries{entry(u"sovry"_qs, u"Sovri"_qs, DictionaryEntrySource::learned)} << QString() << u"sovry app"_qs
            << u"Sovri app"_qs;
        QTest::newRow("scoped to this application")
            << Entries{entry(u"ai"_qs, u"AI"_qs, DictionaryEntrySource::manual, kEditor)} << kEditor << u"ai"_qs << u"AI"_qs;
        QTest::newRow("scoped to another application")
            << Entries{entry(u"ai"_qs, u"AI"_qs, DictionaryEntrySource::manual, u"org.other"_qs)} << kEditor << u"ai"_qs
            << u"ai"_qs;
        QTest::newRow("scoped entry without target")
            << Entries{entry(u"ai"_qs, u"AI"_qs, DictionaryEntrySource::manual, kEditor)} << QString() << u"ai"_qs
            << u"ai"_qs;
    }
    void appliesTheDictionary()
    {
        QFETCH(Entries, dictionary);
        QFETCH(QString, bundle);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // A null bundle stands for "no target application". The test is isNull, not isEmpty, so an
        // empty but non-null string would be passed on as a target.
        const std::optional<QString> target = bundle.isNull() ? std::nullopt : std::optional(bundle);
        QCOMPARE(TextPipeline().clean(input, dictionary, target), expected);
    }

    // A snippet is found only when the whole spoken text equals an entry's phrase, after trimming,
    // collapsing white space and ignoring case. Learned entries and entries that replace a phrase
    // with itself are passed over.
    void resolvesSnippets()
    {
        const DictionaryEntry address = entry(u"my address"_qs, u"1 Harbour Road"_qs);
        const DictionaryEntry learned = entry(u"my address"_qs, u"2 Learned Lane"_qs, DictionaryEntrySource::learned);
        const DictionaryEntry term = entry(u"my address"_qs, u"my address"_qs);
        const DictionaryEntry scoped =
            entry(u"My Address"_qs, u"Editor Street"_qs, DictionaryEntrySource::manual, kEditor);
        const DictionaryEntry otherApp =
            entry(u"my address"_qs, u"Other Street"_qs, DictionaryEntrySource::manual, u"org.other"_qs);

        QCOMPARE(SnippetResolver::resolve(u"  My   Address \n"_qs, {address}, std::nullopt), address);
        QCOMPARE(SnippetResolver::resolve(u"my address"_qs, {learned, term}, std::nullopt), std::nullopt);
        // Blank text resolves to nothing, even with an entry whose phrase is blank as well.
        QCOMPARE(SnippetResolver::resolve(u"  "_qs, {address, entry(u" "_qs, u"x"_qs)}, std::nullopt), std::nullopt);
        QCOMPARE(SnippetResolver::resolve(u"my address please"_qs, {address}, std::nullopt), std::nullopt);
        // The target application's entry wins whatever the order; the first of a scope wins.
        QCOMPARE(SnippetResolver::resolve(u"my address"_qs, {address, otherApp, scoped}, kEditor), scoped);
        const DictionaryEntry second = entry(u"my address"_qs, u"Second"_qs);
        // No entry is scoped to the editor here, so lookup falls back to the unscoped ones; the
        // learned entry is skipped and "address" comes before "second".
        QCOMPARE(SnippetResolver::resolve(u"my address"_qs, {learned, address, second}, kEditor), address);
        // Without a target, both scoped entries drop out although they come first, and list order
        // then picks "second" over "address".
        QCOMPARE(SnippetResolver::resolve(u"my address"_qs, {scoped, otherApp, second, address}, std::nullopt), second);
        QCOMPARE(SnippetResolver::resolve(u"my address"_qs, {scoped, otherApp}, std::nullopt), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TextPipelineTest)
#include "tst_textpipeline.moc"
