#include "core/model/hotkeys/HotkeyNormalization.h"
#include "core/model/preferences/UserPreferences.h"

#include <QLocale>
#include <QTest>

using namespace sovri;

namespace {

// Every key with a value other than its default, hotkeys already normalised.
const QByteArray fullDocument =
    R"({"appLanguage":"english",)"
    R"("appToneProfiles":[{"applicationName":"终端","bundleIdentifier":"org.gnome.Terminal","enabled":false,"instruction":"简洁"}],)"
    R"("appearance":"dark",)"
    R"("automaticDictionaryLearningEnabled":false,)"
    R"("defaultToneInstruction":"正式一些",)"
    R"("enhancementEnabled":true,)"
    R"("handsFreeStopHintUseCount":-2,)"
    R"("hasApprovedModelDownload":true,)"
    R"("hasCompletedOnboarding":true,)"
    R"("historyRetention":"oneWeek",)"
    R"("hotkeys":[{"action":"cancel","activation":"hold","displayName":"Esc","keyCode":53,"modifiers":0,"usesFunctionKey":false},)"
    R"({"action":"dictate","activation":"hold","displayName":"Fn","modifiers":8388608,"usesFunctionKey":true}],)"
    R"("intelligenceMode":"remote",)"
    R"("kwinModifierShortcutsAllowed":true,)"
    R"("launchAtLogin":true,)"
    R"("localInvitationCode":"INV-1",)"
    R"("localModelIdentifier":"unsloth/other-GGUF:Q8_0",)"
    R"("localProfileEmail":"a@example.org",)"
    R"("microphoneDeviceUID":"alsa_input.usb-mic",)"
    R"("modelPrices":[{"cachedInputPerMillion":0.5,"currency":"usd","inputPerMillion":2,"modelIdentifier":"gpt-x","offPeakFactor":0.5,"outputPerMillion":8},)"
    R"({"cachedInputPerMillion":0,"currency":"cny","inputPerMillion":1,"modelIdentifier":"deepseek-flash","outputPerMillion":2}],)"
    R"("muteOtherAudio":false,)"
    R"("onboardingStepIndex":4,)"
    R"("quickDictateEnabled":true,)"
    R"("recognitionLocaleIdentifier":"en_US",)"
    R"("remoteProvider":{"apiKey":"","baseURL":"http://127.0.0.1:8080/v1",)"
    R"("contextSharing":{"application":true,"dictionary":false,"nearbyText":true,"selectedText":false,"tone":true,"windowTitle":false},)"
    R"("modelIdentifier":"local-test","provider":"custom"},)"
    R"("saveAudio":true,)"
    R"("showInDock":false,)"
    R"("translationLanguageIdentifiers":["ja_JP","en_US","fr_FR"]})";

const QByteArray defaultDocument =
    R"({"appLanguage":"system","appToneProfiles":[],"appearance":"system","automaticDictionaryLearningEnabled":true,)"
    R"("defaultToneInstruction":"","enhancementEnabled":false,"handsFreeStopHintUseCount":0,)"
    R"("hasApprovedModelDownload":false,"hasCompletedOnboarding":false,"historyRetention":"forever",)"
    R"("hotkeys":[{"action":"dictate","activation":"toggle","displayName":"Ctrl","modifiers":262144,"usesFunctionKey":false},)"
    R"({"action":"translate","activation":"toggle","displayName":"Ctrl+Shift","modifiers":393216,"usesFunctionKey":false},)"
    R"({"action":"pasteLastResult","activation":"toggle","displayName":"Ctrl+Alt+V","keyCode":9,"modifiers":786432,"usesFunctionKey":false}],)"
    R"("intelligenceMode":"raw","kwinModifierShortcutsAllowed":false,"launchAtLogin":false,"localInvitationCode":"",)"
    R"("localModelIdentifier":"unsloth/Qwen3.5-4B-GGUF:Q4_K_M","localProfileEmail":"","modelPrices":[],)"
    R"("muteOtherAudio":true,"quickDictateEnabled":false,"recognitionLocaleIdentifier":"zh_CN",)"
    R"("remoteProvider":{"apiKey":"","baseURL":"https://api.deepseek.com",)"
    R"("contextSharing":{"application":true,"dictionary":true,"nearbyText":true,"selectedText":true,"tone":true,"windowTitle":true},)"
    R"("modelIdentifier":"deepseek-flash","provider":"deepSeek"},)"
    R"("saveAudio":false,"showInDock":true,"translationLanguageIdentifiers":["en_US"]})";

UserPreferences decoded(const QByteArray& document) { return json::decodeDocument<UserPreferences>(document); }

}  // namespace

class PreferencesTest : public QObject {
    Q_OBJECT

private slots:
    void fullRecordRoundTripsByteForByte()
    {
        const UserPreferences preferences = decoded(fullDocument);
        QCOMPARE(preferences.intelligenceMode(), IntelligenceMode::remote);
        QCOMPARE(preferences.microphoneDeviceUID, QStringLiteral("alsa_input.usb-mic"));
        QCOMPARE(preferences.modelPrices.at(0).offPeakFactor, 0.5);
        QCOMPARE(preferences.modelPrices.at(1).offPeakFactor, std::nullopt);
        QCOMPARE(json::encodeDocument(preferences), fullDocument);
        QVERIFY(preferences != UserPreferences());
    }

    void defaultsAreWhatNothingDecodesTo()
    {
        const UserPreferences defaults;
        QCOMPARE(json::encodeDocument(defaults), defaultDocument);
        QCOMPARE(decoded("{}"), defaults);
        QCOMPARE(decoded(defaultDocument), defaults);
        QCOMPARE(defaults.hotkeys, UserPreferences::defaultHotkeys());
        QCOMPARE(defaults.remoteProvider,
                 RemoteProviderConfiguration(RemoteProviderKind::deepSeek, std::nullopt, std::nullopt, QString(),
                                             RemoteContextSharing::full()));

        // A null reads as missing, for every key.
        QJsonObject nulls;
        for (const QString& key : json::parseDocument(fullDocument).toObject().keys())
            nulls.insert(key, QJsonValue::Null);
        QCOMPARE(json::decode<UserPreferences>(nulls), defaults);
    }

    void storedModeAndFlagResolve_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<IntelligenceMode>("mode");
        QTest::newRow("flag only, true") << QByteArray(R"({"enhancementEnabled":true})") << IntelligenceMode::local;
        QTest::newRow("flag only, false") << QByteArray(R"({"enhancementEnabled":false})") << IntelligenceMode::raw;
        QTest::newRow("flag true, mode raw") << QByteArray(R"({"enhancementEnabled":true,"intelligenceMode":"raw"})")
                                             << IntelligenceMode::raw;
        QTest::newRow("flag false, mode remote")
            << QByteArray(R"({"enhancementEnabled":false,"intelligenceMode":"remote"})") << IntelligenceMode::remote;
        QTest::newRow("mode only, local") << QByteArray(R"({"intelligenceMode":"local"})") << IntelligenceMode::local;
        QTest::newRow("flag null, mode null") << QByteArray(R"({"enhancementEnabled":null,"intelligenceMode":null})")
                                              << IntelligenceMode::raw;
    }
    void storedModeAndFlagResolve()
    {
        QFETCH(QByteArray, document);
        QFETCH(IntelligenceMode, mode);
        const UserPreferences preferences = decoded(document);
        QCOMPARE(preferences.intelligenceMode(), mode);
        QCOMPARE(preferences.enhancementEnabled(), mode != IntelligenceMode::raw);
    }

    void writesKeepModeAndFlagInStep_data()
    {
        QTest::addColumn<IntelligenceMode>("startMode");
        QTest::addColumn<QString>("write");
        QTest::addColumn<IntelligenceMode>("mode");
        QTest::newRow("mode remote switches enhancement on") << IntelligenceMode::raw << "mode remote" << IntelligenceMode::remote;
        QTest::newRow("mode raw switches it off") << IntelligenceMode::local << "mode raw" << IntelligenceMode::raw;
        QTest::newRow("flag off makes the mode raw") << IntelligenceMode::remote << "flag off" << IntelligenceMode::raw;
        QTest::newRow("flag on turns raw into local") << IntelligenceMode::raw << "flag on" << IntelligenceMode::local;
        QTest::newRow("flag on keeps remote") << IntelligenceMode::remote << "flag on" << IntelligenceMode::remote;
        QTest::newRow("flag on keeps local") << IntelligenceMode::local << "flag on" << IntelligenceMode::local;
    }
    void writesKeepModeAndFlagInStep()
    {
        QFETCH(IntelligenceMode, startMode);
        QFETCH(QString, write);
        QFETCH(IntelligenceMode, mode);
        UserPreferences preferences;
        preferences.setIntelligenceMode(startMode);
        if (write == QLatin1String("mode remote"))
            preferences.setIntelligenceMode(IntelligenceMode::remote);
        else if (write == QLatin1String("mode raw"))
            preferences.setIntelligenceMode(IntelligenceMode::raw);
        else
            preferences.setEnhancementEnabled(write == QLatin1String("flag on"));
        QCOMPARE(preferences.intelligenceMode(), mode);
        QCOMPARE(preferences.enhancementEnabled(), mode != IntelligenceMode::raw);
    }

    void listsKeepTheirTolerantRules()
    {
        const UserPreferences five = decoded(R"({"translationLanguageIdentifiers":["a","b","c","d","e"]})");
        QCOMPARE(five.translationLanguageIdentifiers(), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
        UserPreferences set;
        set.setTranslationLanguageIdentifiers({u"a"_qs, u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs});
        QCOMPARE(set.translationLanguageIdentifiers(), (QStringList{u"a"_qs, u"a"_qs, u"b"_qs}));

        const UserPreferences empty = decoded(R"({"translationLanguageIdentifiers":[],"hotkeys":[]})");
        QVERIFY(empty.translationLanguageIdentifiers().isEmpty());
        QVERIFY(empty.hotkeys.isEmpty());

        const UserPreferences stored = decoded(
            R"({"hotkeys":[{"action":"dictateHandsFree","displayName":"a","keyCode":1},{"action":"askHandsFree","displayName":"b"},)"
            R"({"action":"translate","displayName":"c","usesFunctionKey":true},{"action":"translate","displayName":"d","keyCode":63}]})");
        QCOMPARE(stored.hotkeys,
                 (QList<HotkeyDefinition>{
                     {HotkeyAction::dictate, 1, 0, false, ShortcutActivation::toggle, u"a"_qs},
                     {HotkeyAction::translate, std::nullopt, 0x800000, true, ShortcutActivation::hold, u"c"_qs}}));
    }

    void otherKeysAreStoredAsTheyAre()
    {
        const UserPreferences preferences = decoded(
            R"({"microphoneDeviceUID":null,"handsFreeStopHintUseCount":-7,"onboardingStepIndex":-1,"unknownKey":[1]})");
        QCOMPARE(preferences.microphoneDeviceUID, std::nullopt);
        QCOMPARE(preferences.handsFreeStopHintUseCount, qint64(-7));
        QCOMPARE(preferences.onboardingStepIndex, qint64(-1));
        const QJsonObject written = json::encode(UserPreferences()).toObject();
        QVERIFY(!written.contains(u"microphoneDeviceUID"_qs));
        QVERIFY(!written.contains(u"onboardingStepIndex"_qs));
    }

    void oneBadValueFailsTheWholeDocument_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("path");
        QTest::newRow("unknown appearance") << QByteArray(R"({"appearance":"sepia"})") << "appearance";
        QTest::newRow("text for a flag") << QByteArray(R"({"showInDock":"yes"})") << "showInDock";
        QTest::newRow("number for a text") << QByteArray(R"({"recognitionLocaleIdentifier":1})") << "recognitionLocaleIdentifier";
        QTest::newRow("fractional counter") << QByteArray(R"({"handsFreeStopHintUseCount":1.5})") << "handsFreeStopHintUseCount";
        QTest::newRow("counter beyond 64 bits") << QByteArray(R"({"handsFreeStopHintUseCount":1e300})") << "handsFreeStopHintUseCount";
        QTest::newRow("number in the language list")
            << QByteArray(R"({"translationLanguageIdentifiers":["en_US",3]})") << "translationLanguageIdentifiers[1]";
        QTest::newRow("one bad shortcut")
            << QByteArray(R"({"hotkeys":[{"action":"dictate","displayName":"a"},{"action":"translate"}]})")
            << "hotkeys[1].displayName";
        QTest::newRow("provider without sharing")
            << QByteArray(R"({"remoteProvider":{"apiKey":"","baseURL":"","modelIdentifier":"","provider":"custom"}})")
            << "remoteProvider.contextSharing";
        QTest::newRow("tone profile without enabled")
            << QByteArray(R"({"appToneProfiles":[{"applicationName":"a","bundleIdentifier":"b","instruction":"c"}]})")
            << "appToneProfiles[0].enabled";
        QTest::newRow("price without currency")
            << QByteArray(R"({"modelPrices":[{"cachedInputPerMillion":0,"inputPerMillion":1,"modelIdentifier":"m","outputPerMillion":2}]})")
            << "modelPrices[0].currency";
        QTest::newRow("not an object") << QByteArray(R"([])") << "";
    }
    void oneBadValueFailsTheWholeDocument()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, path);
        try {
            decoded(document);
            QFAIL("decoding should have failed");
        } catch (const json::DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
    }

    void derivedProperties()
    {
        UserPreferences preferences;
        preferences.saveAudio = true;
        QVERIFY(preferences.shouldSaveCaptureAudio());
        preferences.historyRetention = HistoryRetention::never;
        QVERIFY(!preferences.shouldSaveCaptureAudio());

        QVERIFY(preferences.automaticDictionaryLearningEnabled);
        QVERIFY(!preferences.isAutomaticDictionaryLearningActive());
        preferences.setIntelligenceMode(IntelligenceMode::local);
        QVERIFY(preferences.isAutomaticDictionaryLearningActive());
        preferences.automaticDictionaryLearningEnabled = false;
        QVERIFY(!preferences.isAutomaticDictionaryLearningActive());
    }

    void retains_data()
    {
        QTest::addColumn<HistoryRetention>("retention");
        QTest::addColumn<qint64>("ageMilliseconds");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a day, exactly") << HistoryRetention::oneDay << qint64(86'400'000) << true;
        QTest::newRow("a day and a half second") << HistoryRetention::oneDay << qint64(86'400'500) << false;
        QTest::newRow("dated in the future") << HistoryRetention::oneDay << qint64(-5'000) << true;
        QTest::newRow("a week, exactly") << HistoryRetention::oneWeek << qint64(604'800'000) << true;
        QTest::newRow("a week and a second") << HistoryRetention::oneWeek << qint64(604'801'000) << false;
        QTest::newRow("thirty days, exactly") << HistoryRetention::oneMonth << qint64(2'592'000'000) << true;
        QTest::newRow("thirty days and a second") << HistoryRetention::oneMonth << qint64(2'592'001'000) << false;
        QTest::newRow("forever") << HistoryRetention::forever << (qint64(1) << 40) << true;
        QTest::newRow("never") << HistoryRetention::never << (qint64(1) << 40) << true;
    }
    void retains()
    {
        QFETCH(HistoryRetention, retention);
        QFETCH(qint64, ageMilliseconds);
        QFETCH(bool, kept);
        const QDateTime now(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
        QCOMPARE(sovri::retains(retention, now.addMSecs(-ageMilliseconds), now), kept);
    }

    void languagesAndAppearances()
    {
        QCOMPARE(localeIdentifier(AppLanguage::simplifiedChinese), u"zh-Hans"_qs);
        QCOMPARE(localeIdentifier(AppLanguage::english), u"en"_qs);
        QCOMPARE(localeIdentifier(AppLanguage::system), QLocale::system().name());
        QCOMPARE(json::caseNamed<HistoryRetention>(u"oneMonth"), HistoryRetention::oneMonth);
        QCOMPARE(json::caseNamed<AppAppearance>(u"Dark"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "tst_preferences.moc"
