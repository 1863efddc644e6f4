/*
 * Checks how a language preference and a set of environment variables resolve to one of two
 * interface languages, zh-Hans or en, and how messages keyed by their Chinese text are turned into
 * that language, whole or put together from translated parts. The program plays two roles:
 * normally it runs the tests, but started with the child flag it prints the language it resolves
 * for its own environment and exits. The system locale cases start it that way once per row, since
 * a process reads its locale variables only once. The last cases cover the Localization object,
 * its change signal and a QML binding that depends on it.
 */
#include "app/localization/Localization.h"
#include "app/localization/LocalizedStrings.h"

#include <QCoreApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace sovri;

namespace {

using Environment = QHash<QString, QString>;

const QLocale english(QStringLiteral("en"));
const QLocale chinese(QStringLiteral("zh-Hans"));

// The process's environment as the session snapshots it.
Environment processEnvironment()
{
    // A plain copy of all variables, in the same form as the hand-made environments of the other
    // cases, so both go through the same resolving function.
    Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        environment.insert(name, system.value(name));
    return environment;
}

// Shared by the two ends: the parent passes it and main() looks for it.
const char* const childFlag = "--print-system-app-locale";

// The child's answer: the interface language for the preference `system` under its own locale
// variables, which the process reads only once.
int printSystemAppLocale()
{
    // Called from main() before any application object exists. The one line printed and the exit
    // code 0 are the whole answer that the parent checks.
    const QString identifier = appLocaleIdentifier(resolvedAppLocale(AppLanguage::system, processEnvironment()));
    std::printf("%s\n", identifier.toUtf8().constData());
    return 0;
}

// A bare object to hold a binding, so that the test needs no QML module of Qt's.
class Probe : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString shown MEMBER m_shown NOTIFY shownChanged)
signals:
    // Emitted by the code moc generates for the MEMBER property when a write changes the value.
    void shownChanged();

private:
    QString m_shown;
};

// Short form for the English lookup. The keys are Chinese literals in a UTF-8 source, hence
// fromUtf8().
QString en(const char* key) { return localizedString(QString::fromUtf8(key), english); }

}  // namespace

class LocalizedStringsTest : public QObject {
    Q_OBJECT

private slots:
    void explicitPreferencesAndFixtureLanguage_data();
    void explicitPreferencesAndFixtureLanguage();
    void systemLocaleInAChildProcess_data();
    void systemLocaleInAChildProcess();
    void lookups_data();
    void lookups();
    void composedMessagesUseTheTranslatedFormatAndParts();
    void formatKeysAreNeverComposed();
    void modelStatusMessages_data();
    void modelStatusMessages();
    void singletonNotifiesOnlyOnALanguageChange();
    void qmlBindingFollowsTheLocale();
};

void LocalizedStringsTest::explicitPreferencesAndFixtureLanguage_data()
{
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QString>("expected");

    // Sets both variables. An empty `language` still means a variable that is present, with an
    // empty value, which differs from the row that leaves one out.
    const auto fixture = [](const char* mode, const char* language) {
        return Environment{{QStringLiteral("SOVRI_FIXTURE_MODE"), QString::fromUtf8(mode)},
                           {QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), QString::fromUtf8(language)}};
    };
    QTest::newRow("chinese") << AppLanguage::simplifiedChinese << Environment{} << u"zh-Hans"_qs;
    QTest::newRow("english") << AppLanguage::english << Environment{} << u"en"_qs;
    // With the mode at "1", the fixture language outranks the user's explicit preference, in both
    // directions.
    QTest::newRow("fixture en over chinese") << AppLanguage::simplifiedChinese << fixture("1", "en") << u"en"_qs;
    QTest::newRow("fixture zh-Hans over english") << AppLanguage::english << fixture("1", "zh-Hans") << u"zh-Hans"_qs;
    // The value has to be exactly "en" or "zh-Hans". Another case, another spelling of the tag or
    // an empty value is passed over, and the preference decides as if nothing were set.
    QTest::newRow("fixture EN ignored") << AppLanguage::simplifiedChinese << fixture("1", "EN") << u"zh-Hans"_qs;
    QTest::newRow("fixture zh_CN ignored") << AppLanguage::english << fixture("1", "zh_CN") << u"en"_qs;
    QTest::newRow("fixture empty ignored") << AppLanguage::english << fixture("1", "") << u"en"_qs;
    // A valid language alone is not enough: with the mode at "0", or absent as in the next row, it
    // has no effect.
    QTest::newRow("fixture mode off") << AppLanguage::simplifiedChinese << fixture("0", "en") << u"zh-Hans"_qs;
    QTest::newRow("fixture language without mode")
        << AppLanguage::simplifiedChinese << Environment{{QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), QStringLiteral("en")}}
        << u"zh-Hans"_qs;
}

void LocalizedStringsTest::explicitPreferencesAndFixtureLanguage()
{
    QFETCH(AppLanguage, language);
    QFETCH(Environment, environment);
    QFETCH(QString, expected);
    // The environment is an argument, so these cases need neither a child process nor a change to
    // the test's own variables.
    const QLocale locale = resolvedAppLocale(language, environment);
    QCOMPARE(appLocaleIdentifier(locale), expected);
    // The identifier could be right while the locale behind it is not, so the language is checked
    // separately.
    QCOMPARE(locale.language(), expected == QLatin1String("en") ? QLocale::English : QLocale::Chinese);
}

void LocalizedStringsTest::systemLocaleInAChildProcess_data()
{
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QString>("expected");

    const auto lang = [](const char* value) { return Environment{{QStringLiteral("LANG"), QString::fromUtf8(value)}}; };
    QTest::newRow("zh_CN") << lang("zh_CN.UTF-8") << u"zh-Hans"_qs;
    // Chinese of either script resolves to zh-Hans; languages other than Chinese, and no language
    // at all, resolve to en.
    QTest::newRow("traditional zh_TW") << lang("zh_TW.UTF-8") << u"zh-Hans"_qs;
    QTest::newRow("ja_JP") << lang("ja_JP.UTF-8") << u"en"_qs;
    QTest::newRow("en_US") << lang("en_US.UTF-8") << u"en"_qs;
    QTest::newRow("C") << lang("C") << u"en"_qs;
    QTest::newRow("C.UTF-8") << lang("C.UTF-8") << u"en"_qs;
    QTest::newRow("nothing set") << Environment{} << u"en"_qs;
    // LANGUAGE is a list in order of preference, parted by colons. Its first entry, zh_CN, beats
    // the en_US of LANG.
    QTest::newRow("LANGUAGE over en_US")
        << Environment{{QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")}, {QStringLiteral("LANGUAGE"), QStringLiteral("zh_CN:en")}}
        << u"zh-Hans"_qs;
    // The same list as above, but under the C locale LANGUAGE does not count, and the answer stays
    // English.
    QTest::newRow("LANGUAGE ignored under C")
        << Environment{{QStringLiteral("LANG"), QStringLiteral("C")}, {QStringLiteral("LANGUAGE"), QStringLiteral("zh_CN:en")}} << u"en"_qs;
    // The order of rank is LC_ALL, then LC_MESSAGES, then LANG. The two values in each of these
    // rows lead to different answers, so the result shows which variable was used.
    QTest::newRow("LC_ALL over LANG")
        << Environment{{QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")}, {QStringLiteral("LC_ALL"), QStringLiteral("zh_TW.UTF-8")}}
        << u"zh-Hans"_qs;
    QTest::newRow("LC_MESSAGES over LANG")
        << Environment{{QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8")}, {QStringLiteral("LC_MESSAGES"), QStringLiteral("ja_JP.UTF-8")}}
        << u"en"_qs;
    // The fixture outranks the system locale as it does an explicit preference. In the next row
    // "EN" is not accepted, and zh_CN decides again.
    QTest::newRow("fixture en wins over zh_CN")
        << Environment{{QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8")},
                       {QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1")},
                       {QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), QStringLiteral("en")}}
        << u"en"_qs;
    QTest::newRow("fixture EN does not")
        << Environment{{QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8")},
                       {QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1")},
                       {QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), QStringLiteral("EN")}}
        << u"zh-Hans"_qs;
}

void LocalizedStringsTest::systemLocaleInAChildProcess()
{
    QFETCH(Environment, environment);
    QFETCH(QString, expected);

    // The child inherits the rest of the environment, which it may need in order to start, but not
    // the six variables that decide the answer. Without their removal the settings of the machine
    // running the test would leak into rows such as "nothing set".
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE", "SOVRI_FIXTURE_MODE", "SOVRI_FIXTURE_LANGUAGE"})
        childEnvironment.remove(QString::fromLatin1(name));
    // Added after the removal, so that the row's own values are the ones that remain.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        childEnvironment.insert(it.key(), it.value());

    QProcess child;
    child.setProcessEnvironment(childEnvironment);
    // Starts this same executable again; main() sees the flag and prints instead of testing.
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childFlag)});
    // Also false when the child could not be started, not only after 30 seconds.
    QVERIFY(child.waitForFinished(30000));
    // How the child ended is checked before its output, so that a crash is reported as such and
    // not as a wrong language.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), expected);
}

void LocalizedStringsTest::lookups_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");

    // Locales other than the two used elsewhere: C, which has no language and reads as English,
    // and traditional Chinese, which gets the simplified text.
    const QLocale none = QLocale::c();
    const QLocale traditional(QStringLiteral("zh_TW"));
    QTest::newRow("landed text") << u"模型仓库含有不安全的文件路径"_qs << english << u"The model repository contains an unsafe file path"_qs;
    QTest::newRow("landed text, chinese") << u"模型仓库含有不安全的文件路径"_qs << chinese << u"模型仓库含有不安全的文件路径"_qs;
    QTest::newRow("no language is english") << u"未知错误"_qs << none << u"Unknown error"_qs;
    QTest::newRow("traditional is chinese") << u"未知错误"_qs << traditional << u"未知错误"_qs;
    // A key without an entry comes back unchanged in either language, so a missing translation
    // shows up as Chinese text and not as a blank.
    QTest::newRow("missing key, english") << u"没有这个键"_qs << english << u"没有这个键"_qs;
    QTest::newRow("missing key, chinese") << u"没有这个键"_qs << chinese << u"没有这个键"_qs;
    QTest::newRow("phrase") << u"Sovri，需要处理"_qs << english << u"Sovri needs attention"_qs;
    QTest::newRow("phrase, chinese") << u"Sovri，空闲"_qs << chinese << u"Sovri，空闲"_qs;
    QTest::newRow("empty") << u""_qs << english << u""_qs;

    QTest::newRow("permission") << u"需要开启辅助功能权限"_qs << english << u"Accessibility permission is required"_qs;
    // Two levels: the prefix is translated, and the detail after it is itself a message that is
    // looked up and composed. The result is "Voice input failed: " followed by the translated
    // permission message.
    QTest::newRow("nested permission")
        << u"语音输入失败：需要开启麦克风权限"_qs << english << u"Voice input failed: Microphone permission is required"_qs;
    // An unknown detail does not hold back the prefix: the known part is translated and the rest
    // is kept as it came.
    QTest::newRow("prefix, untranslated detail") << u"词典读取失败：某个原因"_qs << english << u"Reading the dictionary failed: 某个原因"_qs;
    // An empty detail is still a match, so the English text ends with the colon and its space.
    QTest::newRow("prefix, empty detail") << u"智能处理失败："_qs << english << u"AI processing failed: "_qs;
    QTest::newRow("composed, chinese") << u"语音输入失败：需要开启麦克风权限"_qs << chinese << u"语音输入失败：需要开启麦克风权限"_qs;
    QTest::newRow("save and login item")
        << u"设置保存失败：未知错误；登录启动状态恢复失败：文件类型不同"_qs << english
        << u"Saving the settings failed: Unknown error; restoring the start-at-login state failed: The file types differ"_qs;
    // Only the longer form, with the login item's part after it, is composed. This shorter one has
    // the same beginning but no form of its own and comes back whole.
    QTest::newRow("save error alone stays chinese") << u"设置保存失败：未知错误"_qs << english << u"设置保存失败：未知错误"_qs;
    QTest::newRow("recording name kept") << u"无法删除录音 a.caf：未知错误"_qs << english << u"Cannot delete the recording a.caf: Unknown error"_qs;
    // The percent sign here has no digit after it and so is no placeholder; it must reach the
    // result as an ordinary character.
    QTest::newRow("recording name with percent")
        << u"无法删除录音 100%.caf：未知错误"_qs << english << u"Cannot delete the recording 100%.caf: Unknown error"_qs;
    QTest::newRow("recording splits at the first colon")
        << u"无法删除录音 a：未知错误"_qs << english << u"Cannot delete the recording a: Unknown error"_qs;
    QTest::newRow("language kept") << u"不支持语言 xx_YY"_qs << english << u"Unsupported language xx_YY"_qs;
    QTest::newRow("interrupted recording, server's words kept")
        << u"语音识别暂不可用：麦克风录音已中断（Entity killed）"_qs << english
        << u"Speech recognition is unavailable: Microphone recording was interrupted (Entity killed)"_qs;
    QTest::newRow("application kept") << u"未能写入 Notes"_qs << english << u"Could not write to Notes"_qs;
    QTest::newRow("copy prefix") << u"复制失败：未知错误"_qs << english << u"Copy failed: Unknown error"_qs;
    // The device's name is kept word for word, even though it contains 麦克风, which the table can
    // translate by itself.
    QTest::newRow("microphone kept") << u"无法使用所选麦克风（USB 麦克风）"_qs << english << u"Cannot use the selected microphone (USB 麦克风)"_qs;
    QTest::newRow("limit") << u"选中文字最多支持 4096 字符，请缩小选区后重试"_qs << english
                           << u"The selection can be at most 4096 characters; select less text and try again"_qs;
    // The limit is read as a number and written out again, so a leading plus sign is accepted but
    // does not appear in the result.
    QTest::newRow("limit with sign") << u"选中文字最多支持 +4096 字符，请缩小选区后重试"_qs << english
                                     << u"The selection can be at most 4096 characters; select less text and try again"_qs;
    // Blanks, trailing letters, nothing at all, a lone sign, a value too large for 64 bits and
    // full-width digits are not accepted as a limit. The whole message then stays Chinese and is
    // not half translated.
    for (const char* limit : {" 4096", "4096 ", "4096x", "", "+", "99999999999999999999", "４０９６"}) {
        const QString message = QStringLiteral("选中文字最多支持 %1 字符，请缩小选区后重试").arg(QString::fromUtf8(limit));
        QTest::addRow("limit '%s' stays chinese", limit) << message << english << message;
    }
    // A "%2" inside a value could be taken for a placeholder when the next value is filled in, so
    // such a message is not composed and comes back unchanged.
    QTest::newRow("a placeholder in a value stops the composition")
        << u"无法使用所选麦克风（Mic %2）"_qs << english << u"无法使用所选麦克风（Mic %2）"_qs;
}

void LocalizedStringsTest::lookups()
{
    QFETCH(QString, key);
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(localizedString(key, locale), expected);
}

void LocalizedStringsTest::composedMessagesUseTheTranslatedFormatAndParts()
{
    // Builds the expected text from the inside out: 麦克风 becomes "Microphone", that goes into "%1
    // permission is required", and the result goes into the translated failure format.
    QCOMPARE(en("语音输入失败：需要开启麦克风权限"), en("语音输入失败：%1").arg(en("需要开启%1权限").arg(en("麦克风"))));
    // The file name goes in untranslated. Passing both values to one arg() call fills them in a
    // single pass, so nothing in the first can be mistaken for the second's placeholder.
    QCOMPARE(en("无法删除录音 a.caf：未知错误"), en("无法删除录音 %1：%2").arg(QStringLiteral("a.caf"), en("未知错误")));
    // No value, as opposed to an empty or unchanged text, tells the caller that the message fits
    // none of the composed forms.
    QCOMPARE(localizedComposedMessage(QStringLiteral("不认识的消息"), english), std::nullopt);
}

void LocalizedStringsTest::formatKeysAreNeverComposed()
{
    // Each of these has the shape of a composed message, with its placeholder where a value would
    // be. If "%1" were accepted as a value, a format key would be translated as though it were a
    // finished message.
    for (const char* key : {"需要开启%1权限", "语音输入失败：%1", "无法删除录音 %1：%2", "选中文字最多支持 %L1 字符，请缩小选区后重试"})
        QCOMPARE(localizedComposedMessage(QString::fromUtf8(key), english), std::nullopt);
    // A format key the table lacks stays as it is rather than having its placeholder translated.
    QCOMPARE(en("需要开启%2权限"), QStringLiteral("需要开启%2权限"));
    // The plain lookup still finds a format key and returns its English format with the
    // placeholder in place, ready for arg().
    QCOMPARE(en("需要开启%1权限"), QStringLiteral("%1 permission is required"));
}

void LocalizedStringsTest::modelStatusMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("progress") << u"正在下载本地模型 · 42%"_qs << english << u"Downloading the local model · 42%"_qs;
    QTest::newRow("progress, chinese") << u"正在下载本地模型 · 42%"_qs << chinese << u"正在下载本地模型 · 42%"_qs;
    QTest::newRow("zero") << u"正在下载本地模型 · 0%"_qs << english << u"Downloading the local model · 0%"_qs;
    // Only whole digits directly between "· " and "%" count as progress. A fraction, no digits, an
    // extra blank or a missing percent sign sends the message to the ordinary lookup, which has no
    // entry for it and returns it as it is.
    QTest::newRow("fraction goes through the lookup") << u"正在下载本地模型 · 4.2%"_qs << english << u"正在下载本地模型 · 4.2%"_qs;
    QTest::newRow("no number") << u"正在下载本地模型 · %"_qs << english << u"正在下载本地模型 · %"_qs;
    QTest::newRow("blank") << u"正在下载本地模型 ·  42%"_qs << english << u"正在下载本地模型 ·  42%"_qs;
    QTest::newRow("no percent sign") << u"正在下载本地模型 · 42"_qs << english << u"正在下载本地模型 · 42"_qs;
    QTest::newRow("other status") << u"模型已下载，正在加载"_qs << english << u"Model downloaded, loading"_qs;
    // A status that is not progress gets the full lookup, composed messages included.
    QTest::newRow("composed status") << u"本地模型暂不可用：本地模型尚未加载"_qs << english
                                     << u"The local model is unavailable: The local model is not loaded yet"_qs;
}

void LocalizedStringsTest::modelStatusMessages()
{
    QFETCH(QString, message);
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(localizedModelStatusMessage(message, locale), expected);
}

void LocalizedStringsTest::singletonNotifiesOnlyOnALanguageChange()
{
    Localization localization;
    QSignalSpy changed(&localization, &Localization::localeChanged);
    // The object starts in Chinese before any locale has been set; the counts below build on that.
    QCOMPARE(localization.locale(), QStringLiteral("zh-Hans"));

    // zh_TW resolves to zh-Hans, which is already current, so there is no signal: what counts is
    // the resolved language and not the text passed in.
    localization.setLocale(QStringLiteral("zh_TW"));
    QCOMPARE(changed.count(), 0);
    localization.setLocale(QStringLiteral("en_US"));
    QCOMPARE(localization.locale(), QStringLiteral("en"));
    QCOMPARE(changed.count(), 1);
    // Japanese resolves to English, which is current since the line before, so the count stays at
    // 1.
    localization.setLocale(QStringLiteral("ja_JP"));
    QCOMPARE(changed.count(), 1);

    QCOMPARE(localization.text(QStringLiteral("未知错误"), QStringLiteral("en")), QStringLiteral("Unknown error"));
    // The language argument decides, not the object's current locale, which is English at this
    // point.
    QCOMPARE(localization.text(QStringLiteral("未知错误"), QStringLiteral("zh-Hans")), QStringLiteral("未知错误"));
    QCOMPARE(localization.modelStatus(QStringLiteral("正在下载本地模型 · 7%"), QStringLiteral("en")),
             QStringLiteral("Downloading the local model · 7%"));
}

void LocalizedStringsTest::qmlBindingFollowsTheLocale()
{
    // Declared before the engine and therefore destroyed after it. The registration below refers
    // to this object without owning it, so it has to outlive the engine.
    Localization localization;
    qmlRegisterSingletonInstance("Sovri", 1, 0, "Localization", &localization);
    qmlRegisterType<Probe>("SovriTest", 1, 0, "Probe");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The binding reads Localization.locale as an argument. That read is what ties it to
    // localeChanged; a call to text() alone would give the engine no property to watch, and the
    // shown text would stay in the first language.
    component.setData(R"(
        import Sovri
        import SovriTest
        Probe { shown: Localization.text("未知错误", Localization.locale) }
    )",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("shown").toString(), QStringLiteral("未知错误"));
    // The text is read right after the change without an event loop turning, so the signal must
    // update the binding directly. Going back to Chinese shows that the binding survives the first
    // update.
    localization.setLocale(QStringLiteral("en"));
    QCOMPARE(object->property("shown").toString(), QStringLiteral("Unknown error"));
    localization.setLocale(QStringLiteral("zh-Hans"));
    QCOMPARE(object->property("shown").toString(), QStringLiteral("未知错误"));
}

int main(int argc, char** argv)
{
    // Decided before the application object and Qt Test see the arguments. Only the flag on its
    // own selects the child's role; other arguments go on to Qt Test as usual.
    if (argc == 2 && std::strcmp(argv[1], childFlag) == 0)
        return printSystemAppLocale();
    // Needed by the child process cases, which ask it for the path of this executable.
    QCoreApplication application(argc, argv);
    LocalizedStringsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localizedstrings.moc"
