/*
 * Pins the built-in prompt texts, so that an edit to one of them fails here until the expectations
 * are changed too. A table test compares size and SHA-256 digest of the listed prompts, and two
 * further tests look inside the texts: one at opening words, paragraphs and embedded JSON, the
 * other at the block layout and worked examples of the remote dictation prompt. The tests only
 * read from PromptLibrary and do not depend on each other.
 */
#include "core/intelligence/PromptLibrary.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace sovri;
using Prompt = PromptLibrary::Prompt;

// Makes the enum known to the meta-type system so that it can be a column type in the test table.
// The macro has to stand at global scope, hence the full name.
Q_DECLARE_METATYPE(sovri::PromptLibrary::Prompt)

class PromptLibraryTest : public QObject {
    Q_OBJECT

private slots:
    // One row per prompt. Here bytes counts the UTF-8 form and characters the UTF-16 units of the
    // QString, so equal numbers mean pure ASCII. Changing a prompt means updating its sizes and
    // digest together.
    void textsAreByteExact_data()
    {
        QTest::addColumn<Prompt>("prompt");
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<qsizetype>("characters");
        QTest::addColumn<QByteArray>("sha256");
        QTest::newRow("remote translate") << Prompt::remoteTranslateSystem << qsizetype(803) << qsizetype(803)
                                          << QByteArray("c4323c0a2f348802fb26c033b64b0a8edcf55c5974ac77249c0ab2cfa6617969");
        // The 12 bytes more than characters come from non-ASCII text in this prompt.
        QTest::newRow("dictionary learning") << Prompt::dictionaryLearningSystem << qsizetype(1108) << qsizetype(1096)
                                             << QByteArray("42abbbefe11d8dbebcb74907502c819e57877a71d2ddd5a31ed90eb6bda7a694");
        QTest::newRow("local polish") << Prompt::localPolishSystem << qsizetype(362) << qsizetype(362)
                                      << QByteArray("b7bcdb6debf23fd7277f86a37859fb37bf716ab942517feb44165d82094ba09f");
        QTest::newRow("local translate") << Prompt::localTranslateSystem << qsizetype(420) << qsizetype(420)
                                         << QByteArray("25b9cc17f376fd05e3d4bdc841b3cca9621e097468e1892785cf8f043ac2b127");
        // A negative character count means that only the byte size is checked.
        QTest::newRow("remote dictate") << Prompt::remoteDictateSystem << qsizetype(7385) << qsizetype(-1)
                                        << QByteArray("7ac5f1e0d91cd5905ec3a72e0189709ef596f9ce1e203fae226c612144a746b7");
    }
    void textsAreByteExact()
    {
        QFETCH(Prompt, prompt);
        QFETCH(qsizetype, bytes);
        QFETCH(qsizetype, characters);
        QFETCH(QByteArray, sha256);
        const QByteArray utf8 = PromptLibrary::text(prompt).toUtf8();
        QCOMPARE(utf8.size(), bytes);
        if (characters >= 0)
            QCOMPARE(PromptLibrary::text(prompt).size(), characters);
        // The digest is taken over the UTF-8 bytes, and toHex gives lower-case digits, so the
        // table must use lower case as well.
        QCOMPARE(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex(), sha256);
        QVERIFY(!utf8.endsWith('\n'));
        QVERIFY(!utf8.contains("macOS"));
        // Loaded once: every call hands out the same text.
        QCOMPARE(&PromptLibrary::text(prompt), &PromptLibrary::text(prompt));
    }

    void textsReadAsTheyAreQuoted()
    {
        const QString polish = PromptLibrary::text(Prompt::localPolishSystem);
        QVERIFY(polish.startsWith(u"You are the local writing engine inside a Linux dictation app. Return only"_qs));
        // The translate prompt is the polish prompt plus one sentence of 58 characters, which
        // agrees with the table: 362 + 58 = 420. An edit to the polish text must be made in both.
        QCOMPARE(PromptLibrary::text(Prompt::localTranslateSystem),
                 polish + u" Translate naturally while preserving tone and formatting."_qs);
        QVERIFY(PromptLibrary::text(Prompt::remoteTranslateSystem)
                    .startsWith(u"You are Sovri Translate, a multilingual speech-to-writing translator."_qs));
        QVERIFY(!PromptLibrary::text(Prompt::remoteTranslateSystem).contains(u'\n'));

        // Four paragraphs; the schema line and the empty answer are compact JSON.
        const QStringList paragraphs = PromptLibrary::text(Prompt::dictionaryLearningSystem).split(u"\n\n"_qs);
        // A failed QCOMPARE leaves the test function, so this size check also protects the at()
        // calls below from an index out of range.
        QCOMPARE(paragraphs.size(), 4);
        const QStringList third = paragraphs.at(2).split(u'\n');
        QCOMPARE(third.size(), 2);
        QCOMPARE(third.at(1),
                 uR"({"candidates":[{"phrase":"misrecognized span","replacement":"user correction","confidence":0.0}]})"_qs);
        QVERIFY(paragraphs.at(3).endsWith(uR"( Use {"candidates":[]} whenever uncertain.)"_qs));
    }

    // The dictation prompt is ours: its structure is frozen here.
    void remoteDictationPromptKeepsItsStructure()
    {
        const QString prompt = PromptLibrary::text(Prompt::remoteDictateSystem);
        // The counts fit together: six blocks of one line, one of five and nine examples of three
        // make 38 lines, and the 15 blank lines between 16 blocks bring them to 53.
        QCOMPARE(prompt.split(u'\n').size(), 53);
        const QStringList blocks = prompt.split(u"\n\n"_qs);
        QCOMPARE(blocks.size(), 16);
        // An extra blank line would leave a newline at the start of a block and upset the line
        // positions used below.
        QVERIFY(!prompt.contains(u"\n\n\n"_qs));

        QVERIFY(blocks.at(0).startsWith(u"You are Sovri Dictate, a multilingual speech-to-writing editor."_qs));
        const QStringList usage = blocks.at(1).split(u'\n');
        QCOMPARE(usage.size(), 5);
        const QStringList keys = {u"raw_data.transcript"_qs, u"normalization_rules"_qs, u"workspace"_qs,
                                  u"personalization"_qs};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(usage.at(i + 1).startsWith(u"- "_qs + keys.at(i)), qPrintable(usage.at(i + 1)));
        QVERIFY(blocks.at(1).contains(u"personalization.known_terms"_qs));
        for (const char* sample : {"超市化 for 程序化", "石笔 for 识别", "回侧 for 回测", "Gethub for GitHub"})
            QVERIFY(blocks.at(2).contains(QString::fromUtf8(sample)));
        // The remaining blocks have several lines: block 1 is the usage list, and blocks 6 to 14
        // are the examples.
        for (int i : {0, 2, 3, 4, 5, 15})
            QVERIFY2(!blocks.at(i).contains(u'\n'), qPrintable(QString::number(i)));

        const QStringList titles = {
            u"selected text provides context"_qs,
            u"explicit correction"_qs,
            u"meaningful emphasis"_qs,
            u"explicit list"_qs,
            u"spoken paragraph controls"_qs,
            u"priority, deadline, and changed decision"_qs,
            u"explicitly excluded aside"_qs,
            u"speech recognition errors and known terms"_qs,
            u"words that sound right but are not real words or do not fit the sentence"_qs,
        };
        // Example n is block 5 + n, so 1 is block 6 and 9 is block 14, with its title at index n -
        // 1.
        for (int n = 1; n <= 9; ++n) {
            const QStringList lines = blocks.at(5 + n).split(u'\n');
            QCOMPARE(lines.size(), 3);
            QCOMPARE(lines.at(0), u"Example %1 \u2014 "_qs.arg(n) + titles.at(n - 1));
            QVERIFY(lines.at(1).startsWith(u"Input: {\"raw_data\":{"_qs));
            QVERIFY(lines.at(2).startsWith(u"Output: {\"fixes\":["_qs));
            // Skips the seven characters of "Input: "; the reply below skips the eight of "Output:
            // ".
            const QByteArray input = lines.at(1).mid(7).toUtf8();
            // Malformed JSON gives a null document and thus an empty object, so the key comparison
            // fails instead of the test crashing.
            const QJsonObject payload = QJsonDocument::fromJson(input).object();
            // keys() returns sorted names whatever the order in the text, so the written order has
            // to be checked on the raw bytes.
            QCOMPARE(payload.keys(), (QStringList{u"personalization"_qs, u"raw_data"_qs, u"workspace"_qs}));
            // Written in the order raw_data, workspace, personalization, without white space.
            QVERIFY(input.indexOf("\"raw_data\"") < input.indexOf("\"workspace\""));
            QVERIFY(input.indexOf("\"workspace\"") < input.indexOf("\"personalization\""));
            const QJsonObject reply = QJsonDocument::fromJson(lines.at(2).mid(8).toUtf8()).object();
            QVERIFY(reply.value(u"fixes"_qs).isArray());
            QVERIFY(reply.value(u"text"_qs).isString());
            QVERIFY(!reply.value(u"text"_qs).toString().isEmpty());
        }
        const auto replyOf = [&](int n) {
            return QJsonDocument::fromJson(blocks.at(5 + n).split(u'\n').at(2).mid(8).toUtf8()).object();
        };
        QCOMPARE(replyOf(8).value(u"fixes"_qs).toArray().size(), 3);
        QCOMPARE(replyOf(9).value(u"fixes"_qs).toArray().size(), 5);
        // The newline is an escape in the prompt and becomes real only once the JSON is decoded. A
        // real one would split the example's line, and the double one expected next would split
        // its block.
        QVERIFY(replyOf(4).value(u"text"_qs).toString().contains(u"：\n1. "_qs));
        QVERIFY(replyOf(5).value(u"text"_qs).toString().contains(u"\n\n"_qs));
        QVERIFY(blocks.at(15).startsWith(u"Output contract:"_qs));
        QVERIFY(blocks.at(15).contains(u"no Markdown fence"_qs));
    }
};

QTEST_GUILESS_MAIN(PromptLibraryTest)
#include "tst_promptlibrary.moc"
