/*
 * Covers the life of a hotkey from stored JSON to the trigger it fires. Decoding is tolerant about
 * optional keys and changes no values; normalizeStoredHotkeys then rewrites the list, folding
 * modifier key codes into bits, settling activations and dropping entries whose signature is
 * already taken. The signature says whether two hotkeys are the same press, while the id names one
 * exact definition, so they are tested apart. Triggers resolve their activation on construction.
 * The built-in defaults must pass through normalisation unchanged.
 */
#include "core/model/hotkeys/HotkeyDefinition.h"
#include "core/model/hotkeys/HotkeyNormalization.h"
#include "core/model/hotkeys/HotkeyTrigger.h"

#include <QTest>

using namespace sovri;

namespace {

// It must stay clear of the codes used in the table, which include a negative one that has to pass
// through as a real code.
constexpr qint64 noKey = -1000;  // table marker for an absent key code

// Turns the table's marker into an empty optional, so that a plain integer column can express both
// cases.
std::optional<qint64> key(qint64 code) { return code == noKey ? std::nullopt : std::optional<qint64>(code); }

// The activation defaults to toggle here, whereas a decoded definition without one gets press.
HotkeyDefinition definition(HotkeyAction action, std::optional<qint64> keyCode, quint64 modifiers, bool fn,
                            ShortcutActivation activation = ShortcutActivation::toggle)
{
    return {action, keyCode, modifiers, fn, activation, QStringLiteral("label")};
}

}  // namespace

class HotkeysTest : public QObject {
    Q_OBJECT

private slots:
    void signatureFoldsModifierKeysAndMasksBits_data()
    {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<bool>("fn");
        QTest::addColumn<qint64>("expectedKey");
        QTest::addColumn<quint64>("expectedModifiers");
        // A modifier's own key code disappears and becomes its bit: code 63 gives no key and
        // 0x800000, the same result as the flag in the next row.
        QTest::newRow("fn key code") << qint64(63) << quint64(0) << false << noKey << quint64(0x800000);
        QTest::newRow("fn flag") << noKey << quint64(0) << true << noKey << quint64(0x800000);
        QTest::newRow("stored fn bit without flag") << noKey << quint64(0x800000) << false << noKey << quint64(0x800000);
        // The folded bit joins the stored ones: 0x20000 for shift and 0x800000 for fn make
        // 0x820000. Left and right shift give the same signature.
        QTest::newRow("left shift with fn") << qint64(56) << quint64(0x800000) << false << noKey << quint64(0x820000);
        QTest::newRow("right shift with fn") << qint64(60) << quint64(0x800000) << false << noKey << quint64(0x820000);
        QTest::newRow("right command") << qint64(54) << quint64(0) << false << noKey << quint64(0x100000);
        QTest::newRow("right option") << qint64(61) << quint64(0) << false << noKey << quint64(0x80000);
        QTest::newRow("right control") << qint64(62) << quint64(0) << false << noKey << quint64(0x40000);
        // Code 57 lies among the folded codes but has no bit of its own in a signature, so it must
        // remain a key.
        QTest::newRow("caps lock stays a key") << qint64(57) << quint64(0) << false << qint64(57) << quint64(0);
        // Bits outside the known modifiers are masked off: 0x100 and 0x1000000 go, 0x140000 stays.
        // Otherwise stray bits would make equal shortcuts look different.
        QTest::newRow("foreign bits ignored") << qint64(9) << quint64(0x140000 | 0x100 | 0x1000000) << false
                                              << qint64(9) << quint64(0x140000);
        // Upper edge of the folded codes: 63 turns into a bit, 64 is an ordinary key.
        QTest::newRow("code next to the modifiers") << qint64(64) << quint64(0) << false << qint64(64) << quint64(0);
        QTest::newRow("negative code") << qint64(-3) << quint64(0x20000) << false << qint64(-3) << quint64(0x20000);
    }
    void signatureFoldsModifierKeysAndMasksBits()
    {
        QFETCH(qint64, keyCode);
        QFETCH(quint64, modifiers);
        QFETCH(bool, fn);
        QFETCH(qint64, expectedKey);
        QFETCH(quint64, expectedModifiers);
        const HotkeySignature expected{key(expectedKey), expectedModifiers};
        QCOMPARE(definition(HotkeyAction::dictate, key(keyCode), modifiers, fn).signature(), expected);
    }

    void equalSignaturesCanHaveDifferentIds()
    {
        // Both reduce to the fn bit without a key, yet the ids are dictate:63:0:plain:toggle and
        // dictate:modifier:0:fn:toggle. Look for clashes by signature, not by id.
        const HotkeyDefinition asKey = definition(HotkeyAction::dictate, 63, 0, false);
        const HotkeyDefinition asFlag = definition(HotkeyAction::dictate, std::nullopt, 0, true);
        QCOMPARE(asKey.signature(), asFlag.signature());
        QVERIFY(asKey.id() != asFlag.id());
        // An absent and a present key code never match.
        QVERIFY((HotkeySignature{std::nullopt, 0} != HotkeySignature{0, 0}));
    }

    // The parts are action, key code or the word modifier, modifiers in decimal, fn or plain, and
    // activation. They show the stored values, without folding or masking.
    void idJoinsTheFiveParts_data()
    {
        QTest::addColumn<HotkeyDefinition>("hotkey");
        QTest::addColumn<QString>("id");
        QTest::newRow("modifier only with fn")
            << definition(HotkeyAction::translate, std::nullopt, 131072, true) << "translate:modifier:131072:fn:toggle";
        // 0x140000 is 1310720 and the extra 0x100 adds 256, giving 1310976. The signature would
        // mask that extra bit, the id keeps it.
        QTest::newRow("stored bits unmasked")
            << definition(HotkeyAction::pasteLastResult, 9, 0x140000 | 0x100, false, ShortcutActivation::hold)
            << "pasteLastResult:9:1310976:plain:hold";
        QTest::newRow("negative key code")
            << definition(HotkeyAction::cancel, -5, 0, false, ShortcutActivation::doublePress)
            << "cancel:-5:0:plain:doublePress";
        // The top bit is set, so formatting through a signed 64-bit number would print a minus
        // sign.
        QTest::newRow("bits above the signed range")
            << definition(HotkeyAction::ask, 1, quint64(1) << 63, false, ShortcutActivation::press)
            << "ask:1:9223372036854775808:plain:press";
    }
    void idJoinsTheFiveParts()
    {
        QFETCH(HotkeyDefinition, hotkey);
        QFETCH(QString, id);
        QCOMPARE(hotkey.id(), id);
        // The display name takes part in equality but not in the id, so a relabelled hotkey keeps
        // its id.
        HotkeyDefinition renamed = hotkey;
        renamed.displayName = QStringLiteral("other");
        QCOMPARE(renamed.id(), id);
        QVERIFY(renamed != hotkey);
    }

    void minimalObjectTakesTheTolerantDefaults()
    {
        // An explicit null must act like a missing key for the four optional settings, and an
        // unknown key is skipped. Both documents therefore decode to the same definition.
        for (const char* document : {R"({"action":"dictate","displayName":"Fn"})",
                                     R"({"action":"dictate","displayName":"Fn","keyCode":null,"modifiers":null,)"
                                     R"("usesFunctionKey":null,"activation":null,"unknown":1})"}) {
            const auto decoded = json::decodeDocument<HotkeyDefinition>(document);
            QCOMPARE(decoded, (HotkeyDefinition{HotkeyAction::dictate, std::nullopt, 0, false,
                                                ShortcutActivation::press, QStringLiteral("Fn")}));
            QCOMPARE(decoded.id(), QStringLiteral("dictate:modifier:0:plain:press"));
        }
    }

    void storedValuesAreTakenAsTheyAre()
    {
        // Normalising is the preferences reader's job, not the decoder's.
        const auto decoded = json::decodeDocument<HotkeyDefinition>(
            R"({"action":"askHandsFree","displayName":"x","keyCode":56,"activation":"doublePress"})");
        // A normalised list would hold dictate with toggle and a shift bit instead of code 56; the
        // decoder leaves all three values alone.
        QCOMPARE(decoded.action, HotkeyAction::askHandsFree);
        QCOMPARE(decoded.keyCode, qint64(56));
        QCOMPARE(decoded.activation, ShortcutActivation::doublePress);
    }

    void badDefinitionsFail_data()
    {
        // The path column names the key the error must point at, so a document that fails for
        // another reason does not pass.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("path");
        QTest::newRow("no action") << QByteArray(R"({"displayName":"x"})") << "action";
        // Null is tolerated for optional keys only; action and displayName need a real value.
        QTest::newRow("null action") << QByteArray(R"({"action":null,"displayName":"x"})") << "action";
        QTest::newRow("unknown action") << QByteArray(R"({"action":"paste","displayName":"x"})") << "action";
        QTest::newRow("no display name") << QByteArray(R"({"action":"dictate"})") << "displayName";
        QTest::newRow("null display name") << QByteArray(R"({"action":"dictate","displayName":null})") << "displayName";
        // Modifiers are unsigned, so a negative number is refused instead of wrapping round to a
        // huge one.
        QTest::newRow("negative modifiers") << QByteArray(R"({"action":"dictate","displayName":"x","modifiers":-1})") << "modifiers";
        QTest::newRow("fractional modifiers") << QByteArray(R"({"action":"dictate","displayName":"x","modifiers":1.5})") << "modifiers";
        QTest::newRow("key code as text") << QByteArray(R"({"action":"dictate","displayName":"x","keyCode":"9"})") << "keyCode";
        QTest::newRow("flag as number") << QByteArray(R"({"action":"dictate","displayName":"x","usesFunctionKey":1})") << "usesFunctionKey";
        // Case names are matched exactly: hold is a case, Hold is not.
        QTest::newRow("unknown activation") << QByteArray(R"({"action":"dictate","displayName":"x","activation":"Hold"})") << "activation";
    }
    void badDefinitionsFail()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, path);
        // The exception is caught by hand because its path is checked too. QFAIL records the
        // failure and returns, so a document that decodes cannot slip through.
        try {
            json::decodeDocument<HotkeyDefinition>(document);
            QFAIL("decoding should have failed");
        } catch (const json::DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
    }

    void definitionsRoundTripByteForByte_data()
    {
        QTest::addColumn<QByteArray>("document");
        // Keys are in alphabetical order and without spaces, as the encoder writes them, and an
        // absent key code is left out rather than written as null.
        QTest::newRow("without key code")
            << QByteArray(R"({"action":"dictate","activation":"toggle","displayName":"Ctrl","modifiers":262144,"usesFunctionKey":false})");
        // The fn flag is true while its bit 8388608 is missing from the modifiers. A plain round
        // trip must not add it; that is the normaliser's work.
        QTest::newRow("with key code")
            << QByteArray(R"({"action":"pasteLastResult","activation":"hold","displayName":"Ctrl+Alt+V","keyCode":9,"modifiers":786432,"usesFunctionKey":true})");
    }
    void definitionsRoundTripByteForByte()
    {
        QFETCH(QByteArray, document);
        QCOMPARE(json::encodeDocument(json::decodeDocument<HotkeyDefinition>(document)), document);
    }

    void enumerationsByCaseName()
    {
        QStringList actions;
        for (HotkeyAction action : json::allCases<HotkeyAction>())
            actions << json::caseName(action);
        // Comparing one joined string fixes the names and their order together. The names are also
        // the text in stored documents, so renaming a case would make old files unreadable.
        QCOMPARE(actions.join(QLatin1Char(',')),
                 QStringLiteral("dictate,translate,ask,dictateHandsFree,translateHandsFree,askHandsFree,"
                                "pasteLastResult,cancel"));
        QStringList activations;
        for (ShortcutActivation activation : json::allCases<ShortcutActivation>())
            activations << json::caseName(activation) + QLatin1Char('>') + json::caseName(resolved(activation));
        // Four activations can be stored, but only hold and toggle are left after resolving; press
        // and doublePress both become toggle.
        QCOMPARE(activations.join(QLatin1Char(',')),
                 QStringLiteral("hold>hold,toggle>toggle,press>toggle,doublePress>toggle"));
        QCOMPARE(json::caseNamed<HotkeyGesturePhase>(u"ended"), HotkeyGesturePhase::ended);
        QCOMPARE(json::caseNamed<HotkeyAction>(u"Dictate"), std::nullopt);
    }

    void triggerStoresTheResolvedActivation()
    {
        // The constructor resolves the activation, so code that receives a trigger has just hold
        // and toggle to handle.
        const HotkeyTrigger doubled(HotkeyAction::dictate, ShortcutActivation::doublePress, HotkeyGesturePhase::began);
        QCOMPARE(doubled.activation(), ShortcutActivation::toggle);
        const HotkeyTrigger held(HotkeyAction::dictate, ShortcutActivation::hold, HotkeyGesturePhase::ended);
        QCOMPARE(held.activation(), ShortcutActivation::hold);
    }

    void triggerEqualityIgnoresThePressInstant()
    {
        const auto now = std::chrono::steady_clock::now();
        const QString id = QStringLiteral("dictate:modifier:262144:plain:toggle");
        // The second trigger differs in two ways that must not matter: its press resolves to
        // toggle, and its instant is three seconds later. Id and phase do count, as the checks
        // below show.
        const HotkeyTrigger first(HotkeyAction::dictate, ShortcutActivation::toggle, HotkeyGesturePhase::began, id, now);
        const HotkeyTrigger later(HotkeyAction::dictate, ShortcutActivation::press, HotkeyGesturePhase::began, id,
                                  now + std::chrono::seconds(3));
        QVERIFY(first == later);
        QVERIFY(first != HotkeyTrigger(HotkeyAction::dictate, ShortcutActivation::toggle, HotkeyGesturePhase::began,
                                       std::nullopt, now));
        QVERIFY(first != HotkeyTrigger(HotkeyAction::dictate, ShortcutActivation::toggle, HotkeyGesturePhase::ended, id, now));
    }

    void normalizeStoredHotkeys_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("expected");
        // Hands-free actions turn into their plain ones and toggle whatever was stored, so hold is
        // overridden. The second entry has press with fn, which would mean hold on a plain
        // translate, so the hands-free rule has to win. The fn flag also sets its bit, 8388608.
        QTest::newRow("hands-free becomes plain toggle")
            << QByteArray(R"([{"action":"dictateHandsFree","activation":"hold","displayName":"a","keyCode":1},)"
                          R"({"action":"translateHandsFree","activation":"press","displayName":"b","keyCode":2,"usesFunctionKey":true}])")
            << QByteArray(R"([{"action":"dictate","activation":"toggle","displayName":"a","keyCode":1,"modifiers":0,"usesFunctionKey":false},)"
                          R"({"action":"translate","activation":"toggle","displayName":"b","keyCode":2,"modifiers":8388608,"usesFunctionKey":true}])");
        // Both ask actions are dropped. Cancel has no stored activation, so it is read as press
        // and leaves as toggle.
        QTest::newRow("ask shortcuts disappear")
            << QByteArray(R"([{"action":"askHandsFree","displayName":"a","keyCode":1},{"action":"ask","displayName":"b","keyCode":2,"activation":"hold"},)"
                          R"({"action":"cancel","displayName":"c","keyCode":53}])")
            << QByteArray(R"([{"action":"cancel","activation":"toggle","displayName":"c","keyCode":53,"modifiers":0,"usesFunctionKey":false}])");
        // Dictate has no activation and so counts as press, which with fn becomes hold; its
        // modifiers are 131072 plus 8388608, or 8519680. Pasting is no capture action, so the same
        // combination gives toggle there.
        QTest::newRow("press with fn holds on capture actions only")
            << QByteArray(R"([{"action":"translate","activation":"press","displayName":"a","usesFunctionKey":true},)"
                          R"({"action":"dictate","displayName":"b","usesFunctionKey":true,"modifiers":131072},)"
                          R"({"action":"pasteLastResult","activation":"press","displayName":"c","usesFunctionKey":true,"keyCode":9}])")
            << QByteArray(R"([{"action":"translate","activation":"hold","displayName":"a","modifiers":8388608,"usesFunctionKey":true},)"
                          R"({"action":"dictate","activation":"hold","displayName":"b","modifiers":8519680,"usesFunctionKey":true},)"
                          R"({"action":"pasteLastResult","activation":"toggle","displayName":"c","keyCode":9,"modifiers":8388608,"usesFunctionKey":true}])");
        // The fn exception applies to press alone: doublePress with fn still toggles, and a stored
        // hold is kept even on cancel.
        QTest::newRow("press and doublePress without fn toggle")
            << QByteArray(R"([{"action":"translate","activation":"press","displayName":"a","keyCode":1},)"
                          R"({"action":"dictate","activation":"doublePress","displayName":"b","keyCode":2,"usesFunctionKey":true},)"
                          R"({"action":"cancel","activation":"hold","displayName":"c","keyCode":3}])")
            << QByteArray(R"([{"action":"translate","activation":"toggle","displayName":"a","keyCode":1,"modifiers":0,"usesFunctionKey":false},)"
                          R"({"action":"dictate","activation":"toggle","displayName":"b","keyCode":2,"modifiers":8388608,"usesFunctionKey":true},)"
                          R"({"action":"cancel","activation":"hold","displayName":"c","keyCode":3,"modifiers":0,"usesFunctionKey":false}])");
        // Code 56 becomes 131072 and code 62 adds 262144 to the stored 256, making 262400. Unlike
        // the signature, the stored modifiers keep that foreign bit. Code 57 stays a key.
        QTest::newRow("modifier key codes fold into bits, foreign bits stay")
            << QByteArray(R"([{"action":"dictate","displayName":"a","keyCode":56,"activation":"hold"},)"
                          R"({"action":"translate","displayName":"b","keyCode":62,"modifiers":256,"activation":"hold"},)"
                          R"({"action":"cancel","displayName":"c","keyCode":57,"activation":"hold"}])")
            << QByteArray(R"([{"action":"dictate","activation":"hold","displayName":"a","modifiers":131072,"usesFunctionKey":false},)"
                          R"({"action":"translate","activation":"hold","displayName":"b","modifiers":262400,"usesFunctionKey":false},)"
                          R"({"action":"cancel","activation":"hold","displayName":"c","keyCode":57,"modifiers":0,"usesFunctionKey":false}])");
        // Entries are compared by signature alone, so a different action does not save a
        // duplicate. First and second both mean fn; third and fourth, codes 54 and 55, both fold
        // to 1048576. List order decides who stays. Folding code 63 sets the fn bit but leaves
        // usesFunctionKey false.
        QTest::newRow("first of equal signatures wins")
            << QByteArray(R"([{"action":"dictate","displayName":"first","keyCode":63,"activation":"hold"},)"
                          R"({"action":"translate","displayName":"second","usesFunctionKey":true,"activation":"toggle"},)"
                          R"({"action":"cancel","displayName":"third","keyCode":54,"modifiers":1048576,"activation":"hold"},)"
                          R"({"action":"pasteLastResult","displayName":"fourth","keyCode":55,"activation":"toggle"}])")
            << QByteArray(R"([{"action":"dictate","activation":"hold","displayName":"first","modifiers":8388608,"usesFunctionKey":false},)"
                          R"({"action":"cancel","activation":"hold","displayName":"third","modifiers":1048576,"usesFunctionKey":false}])");
        // Ask entries must go before signatures are claimed, or this one would block dictate on
        // the same key and then vanish itself, leaving the key without a shortcut.
        QTest::newRow("an ask shortcut does not claim its signature")
            << QByteArray(R"([{"action":"ask","displayName":"a","keyCode":1,"activation":"hold"},)"
                          R"({"action":"dictate","displayName":"b","keyCode":1,"activation":"hold"}])")
            << QByteArray(R"([{"action":"dictate","activation":"hold","displayName":"b","keyCode":1,"modifiers":0,"usesFunctionKey":false}])");
        QTest::newRow("empty stays empty") << QByteArray("[]") << QByteArray("[]");
    }
    void normalizeStoredHotkeys()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, expected);
        // The namespace is needed because the slot has the same name and would hide the free
        // function inside this class.
        const auto normalized = sovri::normalizeStoredHotkeys(json::decodeDocument<QList<HotkeyDefinition>>(stored));
        // Comparing the encoded text covers order, labels and left-out key codes in one go.
        QCOMPARE(json::encodeDocument(normalized), expected);
    }

    void defaultsAreTheLinuxSetAndSurviveNormalisation()
    {
        const QList<HotkeyDefinition>& defaults = defaultHotkeys();
        // The modifiers are sums of single bits: control is 262144, shift adds 131072 for 393216,
        // and alt adds 524288 for 786432.
        QCOMPARE(json::encodeDocument(defaults),
                 QByteArray(R"([{"action":"dictate","activation":"toggle","displayName":"Ctrl","modifiers":262144,"usesFunctionKey":false},)"
                            R"({"action":"translate","activation":"toggle","displayName":"Ctrl+Shift","modifiers":393216,"usesFunctionKey":false},)"
                            R"({"action":"pasteLastResult","activation":"toggle","displayName":"Ctrl+Alt+V","keyCode":9,"modifiers":786432,"usesFunctionKey":false}])"));
        // The defaults have to be in normal form already, or a saved default set would change when
        // it is next read.
        QCOMPARE(sovri::normalizeStoredHotkeys(defaults), defaults);
        // Each call returns a reference to the same list, so callers may hold on to it, as the
        // line above does.
        QCOMPARE(&defaultHotkeys(), &defaults);
    }
};

QTEST_GUILESS_MAIN(HotkeysTest)
#include "tst_hotkeys.moc"
