// The settings tabs' rules: translation targets, byte counts and remaining times, the local model
// card for each state, and the openers against recording programs on PATH.
#include "app/settings/AboutDocuments.h"
#include "app/settings/ByteCountText.h"
#include "app/settings/LocalModelCardText.h"
#include "app/settings/SystemSettingsOpener.h"
#include "app/settings/TranslationTargets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace sovri;

namespace {

// Checks the rules behind the settings tabs by calling their functions directly, with no window
// and no session. Qt Test runs a test once for each row of the table that its "_data" partner
// fills, and each QFETCH copies one column of the current row into a local variable. Both locales
// are fixed here, so the expected texts do not depend on the language of the machine. The opener
// tests go further: they start a real script through an environment whose PATH holds only that
// script's folder, then read from a log what it was given.
const QLocale chinese(QStringLiteral("zh-Hans"));
// Used where a rule must give a second language: the remaining times, and the model card's status
// that arrives as Chinese text.
const QLocale english(QStringLiteral("en"));

// A folder with an executable `name` that appends its arguments, one per line, to `name`.log.
struct RecordingProgram {
    // Removes the script and its log when the struct goes out of scope, so the struct must outlive
    // both the started program and the reading of its arguments.
    QTemporaryDir folder;
    QString name;

    explicit RecordingProgram(QString program) : name(std::move(program))
    {
        const QString path = folder.filePath(name);
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The %1 is the only marker that arg() replaces, since it looks for a percent sign with a
        // digit; the %s is left for the shell's printf. The log is named by its full path, so the
        // folder the program is started in does not matter. The loop writes once for each
        // argument, so a start without arguments leaves no log at all.
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1.log'; done\n")
                         .arg(path)
                         .toUtf8());
        // Closing writes the buffered text out, so the script is complete before anything can
        // start it.
        script.close();
        // Without the owner's execute permission the system would not run the file as a program.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    // Holds nothing of the test's own environment. With PATH set to this one folder, a lookup
    // through it cannot find a program that happens to be installed on the machine. An empty
    // desktop leaves XDG_CURRENT_DESKTOP out altogether instead of setting it to an empty text.
    QProcessEnvironment environment(const QString& desktop = QString()) const
    {
        QProcessEnvironment value;
        value.insert(QStringLiteral("PATH"), folder.path());
        if (!desktop.isEmpty())
            value.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        return value;
    }
    // Waits for the detached program to have written what it was given.
    QStringList arguments() const
    {
        QFile log(folder.filePath(name) + QStringLiteral(".log"));
        // Waits up to 20 seconds for the first write, as a detached program gives the test nothing
        // to wait on. On a timeout the list is empty, and the caller's comparison fails.
        if (!QTest::qWaitFor([&] { return log.exists() && log.size() > 0; }, 20000))
            return {};
        // The log is no longer empty after the first argument, while the script may still be
        // appending the others; the pause gives it time for them.
        QTest::qWait(100);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        // Each line ends in a newline, so "sound\n" would split into "sound" and an empty text;
        // the empty part is skipped.
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    bool ran() const { return QFile::exists(folder.filePath(name) + QStringLiteral(".log")); }
};

// Builds a status with a fixed identifier and takes the message last, unlike the constructor, so
// that rows can leave out what they don't need. Progress is a fraction from 0 to 1, the speed is
// in bytes per second, and no speed means unknown.
LocalModelStatus status(LocalModelState state, double progress = 0, qint64 downloaded = 0, qint64 total = 0,
                        std::optional<double> speed = std::nullopt, QString message = {})
{
    return LocalModelStatus(state, QStringLiteral("m"), progress, std::move(message), downloaded, total, speed);
}

}  // namespace

// Lets a whole status be a column of a test table, whose values are stored through Qt's meta-type
// system. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(LocalModelStatus)

class SettingsRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Pins the list's limits: one to three languages, none of them twice. An added language is the
    // first of en_US, zh_CN and zh_TW that the list lacks, so {en_US, zh_CN} gains zh_TW.
    void translationTargets_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("edit");  // add, remove:<p>, choose:<language>:<p>
        QTest::addColumn<QStringList>("after");
        const auto list = [](std::initializer_list<const char*> items) {
            QStringList values;
            for (const char* item : items)
                values.append(QString::fromLatin1(item));
            return values;
        };
        QTest::newRow("add to none") << QStringList() << "add" << list({"en_US"});
        QTest::newRow("add to zh") << list({"zh_CN"}) << "add" << list({"zh_CN", "en_US"});
        QTest::newRow("add to en") << list({"en_US"}) << "add" << list({"en_US", "zh_CN"});
        QTest::newRow("add third") << list({"en_US", "zh_CN"}) << "add" << list({"en_US", "zh_CN", "zh_TW"});
        QTest::newRow("no fourth") << list({"en_US", "zh_CN", "zh_TW"}) << "add" << list({"en_US", "zh_CN", "zh_TW"});
        QTest::newRow("remove 1") << list({"en_US", "zh_CN", "ja_JP"}) << "remove:1" << list({"en_US", "ja_JP"});
        // The only language stays, so an edit cannot leave the list empty.
        QTest::newRow("never the only") << list({"en_US"}) << "remove:0" << list({"en_US"});
        QTest::newRow("remove outside") << list({"en_US", "zh_CN"}) << "remove:5" << list({"en_US", "zh_CN"});
        // Choosing a language that stands at another place swaps the two instead of doubling it:
        // ja_JP moves from 1 to 0 and en_US takes 1.
        QTest::newRow("choose swaps") << list({"en_US", "ja_JP"}) << "choose:ja_JP:0" << list({"ja_JP", "en_US"});
        QTest::newRow("choose new") << list({"en_US", "ja_JP"}) << "choose:zh_TW:0" << list({"zh_TW", "ja_JP"});
        QTest::newRow("choose same") << list({"en_US", "ja_JP"}) << "choose:ja_JP:1" << list({"en_US", "ja_JP"});
        // A place past the end changes nothing; the list is not extended to reach it.
        QTest::newRow("choose outside") << list({"en_US"}) << "choose:ja_JP:3" << list({"en_US"});
    }
    void translationTargets()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, edit);
        QFETCH(QStringList, after);
        // "choose:ja_JP:0" gives three parts but "add" only one, so the later parts are read only
        // in the branches whose edits carry them.
        const QStringList parts = edit.split(u':');
        QStringList result;
        if (parts[0] == u"add")
            result = TranslationTargets::added(before);
        else if (parts[0] == u"remove")
            result = TranslationTargets::removed(before, parts[1].toInt());
        else
            result = TranslationTargets::chosen(before, parts[1], parts[2].toInt());
        QCOMPARE(result, after);
        // The add button exists exactly while adding changes the list.
        TranslationTargets targets;
        QCOMPARE(targets.canAdd(before), TranslationTargets::added(before) != before);
        // No list here reaches place 7, so each row also checks that a place outside the list
        // reads as en_US.
        QCOMPARE(TranslationTargets::languageAt(after, 7), u"en_US");
    }

    // These counts are decimal: 1 KB is 1000 bytes. KB are shown whole, MB with up to one decimal
    // and GB with up to two, and zeros at the end are dropped.
    void byteCounts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.2 GB") << qint64(1'200'000'000) << "1.2 GB";
        QTest::newRow("3.03 GB") << qint64(3'030'000'000) << "3.03 GB";
        QTest::newRow("3 GB") << qint64(3'000'000'000) << "3 GB";
        QTest::newRow("512 KB") << qint64(512'000) << "512 KB";
        QTest::newRow("KB rounds") << qint64(512'600) << "513 KB";
        QTest::newRow("45.5 MB") << qint64(45'500'000) << "45.5 MB";
        // With one decimal 999.96 rounds to 1000, so the text moves on to the next unit instead of
        // showing "1000 MB".
        QTest::newRow("999.96 MB") << qint64(999'960'000) << "1 GB";
        QTest::newRow("bytes") << qint64(999) << "999 字节";
    }
    void byteCounts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(ByteCountText::bytes(bytes, chinese), text);
    }

    // Memory counts in binary multiples, with the same units and decimals.
    void memoryCounts_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("24 GiB") << quint64(24ull << 30) << "24 GB";
        // 31 shifted by 29 is 31 halves of a GiB, that is 15.5; the 3 shifted by 19 and by 39
        // below make 1.5 in the same way.
        QTest::newRow("15.5 GiB") << quint64(31ull << 29) << "15.5 GB";
        // 8,600,000,000 divided by 1,073,741,824 is about 8.009, which rounds to 8.01.
        QTest::newRow("two decimals") << quint64(8'600'000'000) << "8.01 GB";
        QTest::newRow("1.5 MiB") << quint64(3ull << 19) << "1.5 MB";
        QTest::newRow("1023.996 MiB") << quint64((1ull << 30) - 4096) << "1 GB";
        // 1000 KiB is about 0.977 MiB, shown as 1 MB: a count of KB moves on at 1000, although the
        // unit itself holds 1024.
        QTest::newRow("1000 KiB") << quint64(1000 * 1024) << "1 MB";
        // Plain bytes, however, stay bytes up to 1023, with the locale's thousands separator.
        QTest::newRow("bytes") << quint64(1023) << "1,023 字节";
        QTest::newRow("1.5 TiB") << quint64(3ull << 39) << "1.5 TB";
    }
    void memoryCounts()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(ByteCountText::memoryBytes(bytes, chinese), text);
    }

    void remainingTimes_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("minutes") << 300.0 << "5分钟" << "5 min";
        // 3900 seconds are one hour of 3600 and 300 more, hence five minutes.
        QTest::newRow("hours and minutes") << 3900.0 << "1小时5分钟" << "1 hr 5 min";
        QTest::newRow("whole hours") << 7200.0 << "2小时" << "2 hr";
        // Minutes are the smallest unit: 20 seconds read as zero minutes, not as an empty text.
        QTest::newRow("under a minute") << 20.0 << "0分钟" << "0 min";
    }
    void remainingTimes()
    {
        QFETCH(double, seconds);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        // The fetched columns hide the locales of the same names, so the locales are reached
        // through the global scope.
        QCOMPARE(ByteCountText::duration(seconds, ::chinese), chinese);
        QCOMPARE(ByteCountText::duration(seconds, ::english), english);
    }

    // One row gives everything the card shows for a status and a saved mode. An empty primary
    // title also means that the pause button is there, and an empty progress text that the whole
    // progress block is hidden.
    void localModelCard_data()
    {
        QTest::addColumn<LocalModelStatus>("value");
        QTest::addColumn<QString>("savedMode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("primary");  // empty: "暂停" instead
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("progress");  // empty: no progress block
        QTest::addColumn<QString>("remaining");
        using enum LocalModelState;
        QTest::newRow("unavailable") << status(unavailable) << "raw" << "等待下载" << "tertiary" << "下载并启用" << false
                                     << false << "" << "";
        // 1.8 GB are left at 1,000,000 bytes a second: 1800 seconds, or 30 minutes.
        QTest::newRow("downloading") << status(downloading, 0.4, 1'200'000'000, 3'000'000'000, 1e6) << "raw" << "正在下载"
                                     << "accent" << "" << false << true << "1.2 GB / 3 GB" << "约 30分钟";
        // With no total known yet, the progress falls back to a percentage, cut rather than
        // rounded: 0.427 gives 42%. Without a speed there is no remaining time.
        QTest::newRow("first bytes") << status(downloading, 0.427) << "raw" << "正在下载" << "accent" << "" << false << true
                                     << "42%" << "";
        // The last speed is still in the status, yet a paused download shows no remaining time.
        QTest::newRow("paused") << status(paused, 0.5, 1'500'000'000, 3'000'000'000, 1e6) << "raw" << "下载已暂停"
                                << "orange" << "继续下载" << false << true << "1.5 GB / 3 GB" << "";
        QTest::newRow("loading") << status(loading, 1) << "local" << "正在加载" << "accent" << "" << false << true << "100%"
                                 << "";
        QTest::newRow("ready") << status(ready, 1) << "raw" << "模型已缓存" << "tertiary" << "加载并启用" << false << false
                               << "" << "";
        // Progress below 1 means that the cache holds only a part, so the button offers to
        // download, not just to load.
        QTest::newRow("ready, partial") << status(ready, 0.3) << "raw" << "模型已缓存" << "tertiary" << "下载并启用" << false
                                        << false << "" << "";
        // The button is disabled only when the model is loaded and local is also the saved mode;
        // the next row, saved as raw, can still be switched on.
        QTest::newRow("loaded, local") << status(loaded, 1) << "local" << "模型已加载" << "green" << "已启用" << true << false
                                       << "" << "";
        QTest::newRow("loaded, raw") << status(loaded, 1) << "raw" << "模型已加载" << "green" << "启用本地 AI" << false
                                     << false << "" << "";
        QTest::newRow("failed, message") << status(failed, 0, 0, 0, std::nullopt, QStringLiteral("磁盘空间不足"))
                                         << "raw" << "磁盘空间不足" << "red" << "重试" << false << false << "" << "";
    }
    void localModelCard()
    {
        QFETCH(LocalModelStatus, value);
        QFETCH(QString, savedMode);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        QFETCH(QString, primary);
        QFETCH(bool, disabled);
        QFETCH(bool, stop);
        QFETCH(QString, progress);
        QFETCH(QString, remaining);
        // The optional is read without a check, so the savedMode column must hold the exact name
        // of a mode.
        const IntelligenceMode mode = *json::caseNamed<IntelligenceMode>(savedMode);
        QCOMPARE(LocalModelCardText::statusText(value, chinese), text);
        QCOMPARE(LocalModelCardText::statusColor(value.state), colour);
        QCOMPARE(LocalModelCardText::primaryTitleKey(value, mode).value_or(QString()), primary);
        QCOMPARE(LocalModelCardText::showsPause(value.state), primary.isEmpty());
        QCOMPARE(LocalModelCardText::primaryDisabled(value, mode), disabled);
        QCOMPARE(LocalModelCardText::showsStop(value.state), stop);
        QCOMPARE(LocalModelCardText::showsProgress(value.state), !progress.isEmpty());
        // The text is asked for only where the block is shown; an empty column stands for a hidden
        // block, not for an empty text.
        if (!progress.isEmpty())
            QCOMPARE(LocalModelCardText::progressText(value, chinese), progress);
        QCOMPARE(LocalModelCardText::remainingTimeText(value, chinese).value_or(QString()), remaining);
    }

    void localModelCardLimitsProgressAndNamesTheSize()
    {
        QCOMPARE(LocalModelCardText::progressValue(1.7), 1.0);
        QCOMPARE(LocalModelCardText::progressValue(-0.2), 0.0);
        // NaN compares false with both limits, so a plain clamp would let it through; it has to
        // end as 0.
        QCOMPARE(LocalModelCardText::progressValue(std::nan("")), 0.0);
        // Without a total from the download the header names a built-in size; the next check shows
        // a reported total taking its place.
        QCOMPARE(LocalModelCardText::headerText(status(LocalModelState::unavailable), chinese), u"Qwen3.5 4B · 2.74 GB");
        QCOMPARE(LocalModelCardText::headerText(status(LocalModelState::downloading, 0.1, 1, 3'030'000'000), chinese),
                 u"Qwen3.5 4B · 3.03 GB");
        // A download's progress message goes through its localised format.
        const LocalModelStatus progress = status(LocalModelState::downloading, 0.42, 0, 0, std::nullopt,
                                                 QStringLiteral("正在下载本地模型 · 42%"));
        QVERIFY(!LocalModelCardText::statusText(progress, english).contains(u"正在"));
        QCOMPARE(LocalModelCardText::statusText(status(LocalModelState::paused), english), u"Download paused");
    }

    void systemSettingsCommands_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("program");  // empty: none
        QTest::addColumn<QString>("argument");
        QTest::newRow("GNOME microphone") << "GNOME" << "Privacy_Microphone" << "gnome-control-center" << "sound";
        // The variable can hold several names parted by colons, so GNOME has to be found inside
        // the list and not by comparing the whole text.
        QTest::newRow("Ubuntu accessibility") << "ubuntu:GNOME" << "Privacy_Accessibility" << "gnome-control-center"
                                              << "universal-access";
        QTest::newRow("KDE microphone") << "KDE" << "Privacy_Microphone" << "systemsettings" << "kcm_pulseaudio";
        QTest::newRow("KDE accessibility") << "KDE" << "Privacy_Accessibility" << "systemsettings" << "kcm_access";
        // Desktops other than GNOME and KDE have a program for the microphone only; for
        // accessibility there is no command, as in the next row.
        QTest::newRow("other microphone") << "XFCE" << "Privacy_Microphone" << "pavucontrol" << "--tab=4";
        QTest::newRow("other accessibility") << "XFCE" << "Privacy_Accessibility" << "" << "";
        QTest::newRow("unknown anchor") << "GNOME" << "Privacy_Camera" << "" << "";
    }
    void systemSettingsCommands()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, anchor);
        QFETCH(QString, program);
        QFETCH(QString, argument);
        // Only works out the program and its arguments and starts nothing, so none of these
        // programs has to be installed.
        const auto command = SystemSettingsOpener::command(anchor, desktop);
        QCOMPARE(command.has_value(), !program.isEmpty());
        if (command) {
            QCOMPARE(command->program, program);
            QCOMPARE(command->arguments, QStringList{argument});
        }
    }

    void systemSettingsOpenerStartsTheDesktopsProgram()
    {
        RecordingProgram control(QStringLiteral("gnome-control-center"));
        QVERIFY(SystemSettingsOpener::open(QStringLiteral("Privacy_Microphone"), control.environment(QStringLiteral("GNOME"))));
        QCOMPARE(control.arguments(), QStringList{QStringLiteral("sound")});
        // Nothing on PATH for this desktop: false, and nothing ran.
        QVERIFY(!SystemSettingsOpener::open(QStringLiteral("Privacy_Microphone"), control.environment(QStringLiteral("KDE"))));
    }

    void aboutDocumentsOpenOnlyWhatIsInstalled()
    {
        QTemporaryDir prefix;
        const QString program = prefix.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(program));
        const QString folder = AboutDocuments::documentsFolder(program);
        // The folder is found from the program's own: one level up from "bin", then down into
        // "share", so it moves with the install prefix.
        QCOMPARE(folder, prefix.filePath(QStringLiteral("share/app.sovri.mac/documents")));
        QVERIFY(QDir().mkpath(folder));
        // An empty file will do, as only its presence decides whether a path is returned.
        QFile policy(QDir(folder).filePath(QStringLiteral("PrivacyPolicy.html")));
        QVERIFY(policy.open(QIODevice::WriteOnly));
        policy.close();
        QVERIFY(!AboutDocuments::documentPath(folder, QStringLiteral("PrivacyPolicy")).isEmpty());
        QVERIFY(AboutDocuments::documentPath(folder, QStringLiteral("TermsOfUse")).isEmpty());
        QVERIFY(AboutDocuments::documentPath(folder, QStringLiteral("../PrivacyPolicy")).isEmpty());
        QVERIFY(AboutDocuments::licensesPath(folder).isEmpty());

        RecordingProgram opener(QStringLiteral("xdg-open"));
        // A document that is not installed has an empty path, and opening that reports false.
        QVERIFY(!AboutDocuments::openWithDesktop(AboutDocuments::documentPath(folder, QStringLiteral("TermsOfUse")),
                                                 opener.environment()));
        QVERIFY(AboutDocuments::openWithDesktop(AboutDocuments::documentPath(folder, QStringLiteral("PrivacyPolicy")),
                                                opener.environment()));
        const QStringList arguments = opener.arguments();
        QCOMPARE(arguments.size(), 1);
        // The opener is given a file URL and not a bare path. Only its start and end are compared,
        // because the temporary folder has another name on each run.
        QVERIFY2(arguments[0].startsWith(u"file:///") && arguments[0].endsWith(u"/PrivacyPolicy.html"),
                 qPrintable(arguments[0]));
        QVERIFY(AboutDocuments::releaseNotesAddress().endsWith(u"/changelog"));
        QVERIFY(AboutDocuments::releaseNotesAddress().startsWith(u"https://"));
    }
};

// No window is made here, so a core application without a display is enough; it still runs the
// events that the waits above rely on.
QTEST_GUILESS_MAIN(SettingsRulesTest)
#include "tst_settingsrules.moc"
