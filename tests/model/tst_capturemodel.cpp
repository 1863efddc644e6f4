/*
 * Checks the value types that describe one capture: enums, text ranges, rectangles, the captured
 * context, sessions, speech events and audio devices. Most tests push a literal JSON document
 * through json::decodeDocument and json::encodeDocument and compare bytes, so key order, spacing
 * and omitted optional keys are part of what is pinned. Others build records with designated
 * initializers to see which values are filled in when a field is left out. Where a slot has a
 * partner ending in _data, Qt Test runs the partner first to fill a table, then runs the slot once
 * per row, handing values over by column name. No state passes between tests; the two shared
 * context documents are constants, copied before editing.
 */
#include "core/model/SidebarDestination.h"
#include "core/model/capture/CaptureSession.h"
#include "core/model/capture/CapturedContext.h"
#include "core/model/speech/AudioInputDevice.h"
#include "core/model/speech/SpeechEvent.h"
#include "core/text/GraphemeClusters.h"

#include <QTest>

using namespace sovri;

// Lets the enum be stored in a QVariant, which is how Qt Test carries table cells. The macro
// specializes a Qt template, so it has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(sovri::TextSelectionState)

namespace {

// The smallest output of the encoder: five keys in alphabetical order, with absent optionals left
// out rather than written as null. It is compared byte for byte, so a new non-optional field in
// the record changes this text.
const QByteArray allAbsentContext =
    R"({"applicationName":"备忘录","focusedElementAvailable":false,"isSecureField":false,)"
    R"("selectedTextWasTruncated":false,"selectionState":"unavailable"})";

// Sets each optional field and uses values that expose lossy handling. The fingerprint
// -9007199254740993 is -(2^53 + 1), which a double cannot hold, so it survives only if integers
// stay 64-bit. The range 3 + 2 counts UTF-16 units and picks out 选中 in focusedText. The state
// knownEmpty contradicts the selected text on purpose: a stated value has to come back unchanged.
const QByteArray fullContext =
    R"({"applicationName":"Text Editor","bundleIdentifier":"org.gnome.TextEditor.desktop","cursorAfter":"后文",)"
    R"("cursorBefore":"前文 ","focusedElementAvailable":true,"focusedElementFingerprint":-9007199254740993,)"
    R"("focusedElementScreenFrame":{"height":50,"width":100.5,"x":-10,"y":20.25},"focusedText":"前文 选中后文",)"
    R"("focusedValueFingerprint":9223372036854775807,"isSecureField":false,"processIdentifier":4242,"role":"text",)"
    R"("selectedRange":{"length":2,"location":3},"selectedText":"选中","selectedTextFingerprint":-1,)"
    R"("selectedTextWasTruncated":true,"selectionState":"knownEmpty","subrole":"entry","windowTitle":"a/b.txt"})";

// Joins whole copies only, so for the clusters used here the result holds exactly that many
// user-perceived characters.
QString repeated(const QString& cluster, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += cluster;
    return text;
}

}  // namespace

class CaptureModelTest : public QObject {
    Q_OBJECT

private slots:
    // Case names are matched with exact letter case, and an unknown name gives nullopt from
    // caseNamed but an exception from the decoder. The order of allCases is pinned for
    // CaptureMode, so reordering that enum breaks this test.
    void enumerationsKeepTheirOrderAndNames()
    {
        QCOMPARE(json::caseNamed<SidebarDestination>(u"appTones"), SidebarDestination::appTones);
        QCOMPARE(json::caseNamed<SidebarDestination>(u"AppTones"), std::nullopt);
        QCOMPARE(json::allCases<SidebarDestination>().size(), 4);
        QCOMPARE(json::allCases<CaptureMode>(),
                 (QList<CaptureMode>{CaptureMode::dictation, CaptureMode::translation, CaptureMode::ask}));
        QCOMPARE(json::encodeDocument(QList<CapturePhase>{CapturePhase::idle, CapturePhase::cancelled}),
                 QByteArray(R"(["idle","cancelled"])"));
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decodeDocument<QList<CaptureMode>>(R"(["Dictation"])"));
    }

    void rangesAndRectangles()
    {
        // The constructor raises negative arguments to zero, so (-5, -1) becomes (0, 0).
        const UTF16TextRange clamped(-5, -1);
        QCOMPARE(clamped, UTF16TextRange(0, 0));
        // Decoding does not go through that clamp: a stored location of -5 is kept as it is. Code
        // that takes a range from JSON can therefore meet negative values.
        const auto decoded = json::decodeDocument<UTF16TextRange>(R"({"length":3,"location":-5})");
        QCOMPARE(decoded.location, qint64(-5));
        QCOMPARE(decoded.length, qint64(3));
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decodeDocument<UTF16TextRange>(R"({"location":1})"));

        const ScreenRect rect{10, 20, 100, 50};
        // Midpoints are origin plus half the extent: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45.
        QCOMPARE(rect.midX(), 60.0);
        QCOMPARE(rect.midY(), 45.0);
        // -0.0 and 0.0 compare equal but have different bit patterns. A hash taken over the raw
        // bits would give equal rectangles different hashes and break lookups in QHash or QSet.
        const ScreenRect negativeZero{-0.0, 0, -0.0, 0};
        const ScreenRect positiveZero{0, 0, 0, 0};
        QCOMPARE(negativeZero, positiveZero);
        QCOMPARE(qHash(negativeZero), qHash(positiveZero));
        // A number written as a string is an error; the decoder does not convert "0" to 0.
        QVERIFY_THROWS_EXCEPTION(json::DecodingError,
                                 json::decodeDocument<ScreenRect>(R"({"height":1,"width":1,"x":"0","y":0})"));
    }

    // An empty second column means that the caller stated no selection state. Non-empty text then
    // yields knownSelection, while empty and absent text both yield unavailable, so knownEmpty is
    // not something the derivation produces in these rows. The last row shows that a stated state
    // wins even when the text disagrees.
    void selectionStateIsDerivedOnlyWhenNotGiven_data()
    {
        QTest::addColumn<std::optional<QString>>("selectedText");
        QTest::addColumn<std::optional<TextSelectionState>>("given");
        QTest::addColumn<TextSelectionState>("state");
        QTest::newRow("text") << std::optional<QString>(QStringLiteral("abc")) << std::optional<TextSelectionState>()
                              << TextSelectionState::knownSelection;
        QTest::newRow("empty text") << std::optional<QString>(QString()) << std::optional<TextSelectionState>()
                                    << TextSelectionState::unavailable;
        QTest::newRow("no text") << std::optional<QString>() << std::optional<TextSelectionState>()
                                 << TextSelectionState::unavailable;
        QTest::newRow("given contradicts") << std::optional<QString>(QStringLiteral("abc"))
                                           << std::optional(TextSelectionState::knownEmpty)
                                           << TextSelectionState::knownEmpty;
    }
    void selectionStateIsDerivedOnlyWhenNotGiven()
    {
        QFETCH(std::optional<QString>, selectedText);
        QFETCH(std::optional<TextSelectionState>, given);
        QFETCH(TextSelectionState, state);
        // Leaving selectionState out of the initializer is what triggers the derivation, so this
        // half makes sense only for rows without a given state.
        if (!given) {
            const CapturedContext built{.applicationName = QStringLiteral("x"), .selectedText = selectedText};
            QCOMPARE(built.selectionState, state);
        }
        // The decoder follows the same rule for a missing or null key.
        QJsonObject object{{QStringLiteral("applicationName"), QStringLiteral("x")},
                           {QStringLiteral("isSecureField"), false},
                           {QStringLiteral("selectionState"), given ? json::encode(*given) : QJsonValue()}};
        // Absent text leaves the key out, while empty text is inserted as "". Both forms reach the
        // decoder as they could appear in a stored document.
        if (selectedText)
            object.insert(QStringLiteral("selectedText"), *selectedText);
        QCOMPARE(json::decode<CapturedContext>(object).selectionState, state);
    }

    void contextJsonRoundTripsByteForByte_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("all absent") << allAbsentContext;
        QTest::newRow("every field") << fullContext;
    }
    // The first comparison catches anything lost or reformatted between bytes and record. The
    // second checks that the record itself equals its re-read copy, which also exercises
    // operator== on the optional fields.
    void contextJsonRoundTripsByteForByte()
    {
        QFETCH(QByteArray, document);
        const auto context = json::decodeDocument<CapturedContext>(document);
        QCOMPARE(json::encodeDocument(context), document);
        QCOMPARE(json::decodeDocument<CapturedContext>(json::encodeDocument(context)), context);
    }

    void allAbsentContextIsTheDefaultRecord()
    {
        const CapturedContext built{.applicationName = QStringLiteral("备忘录")};
        QCOMPARE(json::encodeDocument(built), allAbsentContext);
        // The five are applicationName, focusedElementAvailable, isSecureField,
        // selectedTextWasTruncated and selectionState.
        QCOMPARE(json::encode(built).toObject().size(), 5);
        // Only applicationName and isSecureField are given. The other three keys may be missing on
        // input and take the same defaults as a freshly built record, although the encoder writes
        // them out.
        const auto minimal =
            json::decodeDocument<CapturedContext>(R"({"applicationName":"备忘录","isSecureField":false})");
        QCOMPARE(minimal, built);
    }

    // Most rows make one edit to a copy of fullContext, because QByteArray::replace changes its
    // object in place. The search text has to match the constant exactly: if it stopped matching,
    // the document would stay valid and the row would fail for lack of an exception.
    void contextDecodingFailures_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("path");
        QTest::newRow("no isSecureField")
            << QByteArray(fullContext).replace(R"("isSecureField":false,)", "") << "isSecureField";
        QTest::newRow("null isSecureField")
            << QByteArray(fullContext).replace(R"("isSecureField":false)", R"("isSecureField":null)")
            << "isSecureField";
        QTest::newRow("null applicationName")
            << QByteArray(R"({"applicationName":null,"isSecureField":true})") << "applicationName";
        QTest::newRow("unknown selection state")
            << QByteArray(fullContext).replace("knownEmpty", "partial") << "selectionState";
        // A flag has to be a JSON boolean; 1 is not read as true.
        QTest::newRow("flag as number")
            << QByteArray(fullContext).replace(R"("selectedTextWasTruncated":true)", R"("selectedTextWasTruncated":1)")
            << "selectedTextWasTruncated";
        // 4294967296 is 2^32, which a plain narrowing to 32 bits would turn into 0. The decoder
        // has to report it instead.
        QTest::newRow("pid beyond 32 bits")
            << QByteArray(fullContext).replace("4242", "4294967296") << "processIdentifier";
        // Errors inside a nested object carry the outer key as a prefix, joined with a dot.
        QTest::newRow("nested range")
            << QByteArray(fullContext).replace(R"({"length":2,"location":3})", R"({"length":2})")
            << "selectedRange.location";
    }
    void contextDecodingFailures()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, path);
        // QFAIL returns from the slot, so reaching it ends the row. Only DecodingError is caught
        // here; another exception type would escape and not count as the expected failure.
        try {
            json::decodeDocument<CapturedContext>(document);
            QFAIL("decoding should fail");
        } catch (const json::DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
    }

    void contextsCompareAndHashOverEveryField()
    {
        const auto context = json::decodeDocument<CapturedContext>(fullContext);
        CapturedContext moved = context;
        // Changes a single coordinate inside an optional member, so equality has to look through
        // the optional into the rectangle. The frame is known to be present because fullContext
        // sets it.
        moved.focusedElementScreenFrame->x += 1;
        QVERIFY(moved != context);
        CapturedContext copy = context;
        QCOMPARE(copy, context);
        QCOMPARE(qHash(copy), qHash(context));
    }

    // The selection keeps at most 4096 user-perceived characters and never splits one.
    void selectionIsCutAtWholeClusters_data()
    {
        QTest::addColumn<QString>("cluster");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("truncated");
        // One visible character made of four emoji and three joiners, 11 UTF-16 units in all. At
        // the limit, 4096 of them take 45056 units and still count as untruncated, so a limit
        // based on QString::size() would fail this row.
        const QString family = QStringLiteral("👨‍👩‍👧‍👦");
        // A base letter plus a combining accent: two code units, one cluster. Cutting by units
        // could leave the letter without its accent.
        const QString accented = QStringLiteral("e\u0301");
        QTest::newRow("ascii at the limit") << QStringLiteral("a") << 4096 << false;
        QTest::newRow("ascii over the limit") << QStringLiteral("a") << 4097 << true;
        QTest::newRow("families at the limit") << family << 4096 << false;
        QTest::newRow("families over the limit") << family << 5000 << true;
        QTest::newRow("combining marks over the limit") << accented << 4097 << true;
        // Each flag is a pair of regional indicators. A cut between the two would leave half a
        // flag at the end.
        QTest::newRow("flags over the limit") << QStringLiteral("🇨🇳") << 4100 << true;
    }
    void selectionIsCutAtWholeClusters()
    {
        QFETCH(QString, cluster);
        QFETCH(int, count);
        QFETCH(bool, truncated);
        const QString whole = repeated(cluster, count);
        CapturedContext context{.applicationName = QStringLiteral("x")};
        context.setSelection(whole);
        // Has to come before the dereferences below; QVERIFY leaves the slot when the optional is
        // empty.
        QVERIFY(context.selectedText);
        QCOMPARE(context.selectedTextWasTruncated, truncated);
        QCOMPARE(GraphemeClusters::count(*context.selectedText), qsizetype(std::min(count, 4096)));
        // The count alone would accept 4096 wrong clusters, so the kept text is also compared with
        // the expected prefix.
        QCOMPARE(*context.selectedText, repeated(cluster, std::min(count, 4096)));
        // The fingerprint is taken from the whole selection, not from the shortened text. For 4097
        // letters it covers all 4097, although only 4096 are stored.
        QCOMPARE(context.selectedTextFingerprint, CapturedContext::fingerprint(whole));
    }

    void emptySelectionLeavesTheFieldsAbsent()
    {
        CapturedContext context{.applicationName = QStringLiteral("x")};
        // Fills the fields first, so that the later empty selection is seen to clear old values
        // and not merely to leave a new record untouched.
        context.setSelection(QStringLiteral("abc"));
        QCOMPARE(context.selectedText, QStringLiteral("abc"));
        QVERIFY(context.selectedTextFingerprint);
        QVERIFY(CapturedContext::fingerprint(u"abc") != CapturedContext::fingerprint(u"abd"));
        context.setSelection(QString());
        QVERIFY(!context.selectedText && !context.selectedTextFingerprint && !context.selectedTextWasTruncated);
    }

    // A matching profile supplies its instruction exactly as stored, blanks included, together
    // with its application name. Without an enabled match the default is used after trimming, so "
    // 默认\n" becomes "默认", and no profile name is reported. A default that is blank after trimming
    // counts as no instruction at all.
    void sessionsPickTheirTone_data()
    {
        QTest::addColumn<std::optional<QString>>("bundle");
        QTest::addColumn<QString>("defaultInstruction");
        QTest::addColumn<std::optional<QString>>("instruction");
        QTest::addColumn<std::optional<QString>>("profileName");
        // Gives the cells the exact type std::optional<QString>. A bare literal would not match
        // the column type.
        const auto text = [](const char* value) { return std::optional<QString>(QString::fromUtf8(value)); };
        QTest::newRow("first enabled match") << text("org.kde.kate") << "默认" << text(" 正式 ") << text("Kate");
        QTest::newRow("disabled skipped") << text("org.gnome.gedit") << "  默认\n" << text("默认")
                                          << std::optional<QString>();
        QTest::newRow("no bundle, blank default") << std::optional<QString>() << " \n "
                                                  << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("no match") << text("org.other") << "" << std::optional<QString>() << std::optional<QString>();
    }
    void sessionsPickTheirTone()
    {
        QFETCH(std::optional<QString>, bundle);
        QFETCH(QString, defaultInstruction);
        QFETCH(std::optional<QString>, instruction);
        QFETCH(std::optional<QString>, profileName);
        // The order matters: two enabled profiles share a bundle identifier, and the expected name
        // "Kate" shows that the earlier one wins. The disabled gedit profile is passed over, so
        // that bundle falls back to the default instruction.
        const QList<AppToneProfile> profiles{
            {QStringLiteral("org.gnome.gedit"), QStringLiteral("gedit"), QStringLiteral("随意"), false},
            {QStringLiteral("org.kde.kate"), QStringLiteral("Kate"), QStringLiteral(" 正式 "), true},
            {QStringLiteral("org.kde.kate"), QStringLiteral("Kate 2"), QStringLiteral("第二"), true},
        };
        const CapturedContext context{.applicationName = QStringLiteral("x"), .bundleIdentifier = bundle};
        const CaptureSession::Tone tone = CaptureSession::toneFor(context, profiles, defaultInstruction);
        QCOMPARE(tone.instruction, instruction);
        QCOMPARE(tone.profileApplicationName, profileName);
    }

    void sessionsCompareTheirWholeContext()
    {
        const QUuid id = QUuid::createUuid();
        const QDateTime start(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
        // Id and start time are shared by all sessions made here, which leaves the application
        // name as the only possible difference.
        const auto make = [&](const QString& app) {
            return CaptureSession(id, CaptureMode::dictation, start, CapturedContext{.applicationName = app},
                                  std::nullopt, IntelligenceMode::remote, RemoteProviderConfiguration(), std::nullopt,
                                  std::nullopt);
        };
        QCOMPARE(make(QStringLiteral("a")), make(QStringLiteral("a")));
        QVERIFY(make(QStringLiteral("a")) != make(QStringLiteral("b")));
        // Sessions with the same id can still be unequal, so operator== cannot stand in for an
        // identity check.
        QCOMPARE(make(QStringLiteral("a")).id(), make(QStringLiteral("b")).id());
    }

    void speechEventsAndDevices()
    {
        // Both the kind of event and its payload take part in the comparison: the same text "a" as
        // a partial and as a final transcript gives two different events.
        QVERIFY(SpeechEvent::partial(QStringLiteral("a")) != SpeechEvent::finalTranscript(QStringLiteral("a")));
        QCOMPARE(SpeechEvent::audioLevel(0.25f), SpeechEvent::audioLevel(0.25f));
        QVERIFY(SpeechEvent::audioLevel(0.25f) != SpeechEvent::audioLevel(0.5f));
        QCOMPARE(SpeechEvent::speechStarted(), SpeechEvent::speechStarted());

        const QByteArray device = R"({"isDefault":true,"name":"内置麦克风","uid":"alsa_input.pci-0000_00_1f.3"})";
        const auto decoded = json::decodeDocument<AudioInputDevice>(device);
        // The identifier is the stored uid, not the display name.
        QCOMPARE(decoded.id(), QStringLiteral("alsa_input.pci-0000_00_1f.3"));
        QCOMPARE(json::encodeDocument(decoded), device);
        // isDefault is required; a missing flag is an error and is not read as false.
        QVERIFY_THROWS_EXCEPTION(json::DecodingError,
                                 json::decodeDocument<AudioInputDevice>(R"({"name":"x","uid":"y"})"));
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The moc output is included at
// the end because the Q_OBJECT class is defined in this source file and has to be complete before
// that code is compiled.
QTEST_GUILESS_MAIN(CaptureModelTest)
#include "tst_capturemodel.moc"
