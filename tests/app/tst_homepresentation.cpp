// The home page's texts and the week chart's rows: durations and their units, bar heights, the
// figures' and the chart's accessible labels, the recent rows' one-line text and time, and the
// try-it sentence.
#include "app/home/HomeWeekChartModel.h"
#include "app/presentation/HomePresentation.h"
#include "core/model/preferences/UserPreferences.h"

#include <QGuiApplication>
#include <QTest>

using namespace sovri;

namespace {

// The three constants are built before main runs, so localeNamed is called here without an
// application object. They are shared by the tests and never change.
const QLocale chinese = HomePresentation::localeNamed(QStringLiteral("zh-Hans"));
const QLocale english = HomePresentation::localeNamed(QStringLiteral("en"));
// A fixed zone keeps the expected days and clock times the same on machines set to other zones.
const QTimeZone zone("Asia/Shanghai");

// Seven days ending on Wednesday 18 March 2026 (a Wednesday), words as given.
QList<DailyWordCount> week(const QList<qint64>& words)
{
    // The list is as long as words, and an empty list gives no days. The last entry always falls
    // on 18 March: with three counts, index 0 gives 18 + 0 - 3 + 1, the 16th, a Monday. The index
    // is signed, so the offset can go below zero.
    QList<DailyWordCount> days;
    const QDate last(2026, 3, 18);
    for (qsizetype i = 0; i < words.size(); ++i)
        days.append({QDateTime(last.addDays(i - words.size() + 1), QTime(0, 0), zone), words[i]});
    return days;
}

// Sets only the action and the display name, which the try-it rows vary; the other fields keep
// their defaults.
HotkeyDefinition hotkey(HotkeyAction action, const char* name)
{
    HotkeyDefinition definition;
    definition.action = action;
    definition.displayName = QString::fromUtf8(name);
    return definition;
}

QStringList texts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

}  // namespace

// Qt Test runs each private slot as a test, except those ending in _data. Such a slot fills the
// table for the test of the same name, which then runs once per row and reads the columns with
// QFETCH by name and type. A renamed or retyped column must therefore change in both places.
class HomePresentationTest : public QObject {
    Q_OBJECT

private slots:
    void durations_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        QTest::newRow("nothing") << 0.0 << "0" << "秒";
        // Seconds and minutes are cut, not rounded: 59.9 stays 59, and 3599 / 60 = 59.98 stays 59.
        // Rounding would give "60" in the smaller unit just below each limit.
        QTest::newRow("59.9 s") << 59.9 << "59" << "秒";
        QTest::newRow("60 s") << 60.0 << "1" << "分钟";
        QTest::newRow("3599 s") << 3599.0 << "59" << "分钟";
        QTest::newRow("3600 s") << 3600.0 << "1.0" << "小时";
        QTest::newRow("5400 s") << 5400.0 << "1.5" << "小时";
        // Hours are rounded to one decimal, unlike the smaller units: 10656 s is 2.96 hours and
        // reads "3.0".
        QTest::newRow("rounded digit") << 3600.0 * 2.96 << "3.0" << "小时";
    }
    void durations()
    {
        QFETCH(double, seconds);
        QFETCH(QString, value);
        QFETCH(QString, unit);
        QCOMPARE(HomePresentation::duration(seconds), (HomePresentation::Duration{value, unit}));
    }

    void hoursKeepAPointInEveryLocale()
    {
        // A locale that writes a decimal comma still reads "1.5".
        const QLocale before;
        // The default locale belongs to the whole process, and a QLocale built without arguments
        // takes it. Number formatting that relied on it would give "1,5" here.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(HomePresentation::duration(5400).value, QStringLiteral("1.5"));
        QLocale::setDefault(before);
        HomePresentation presentation;
        QCOMPARE(presentation.durationUnit(5400, QStringLiteral("en")), QStringLiteral("hr"));
    }

    void barHeights_data()
    {
        QTest::addColumn<QList<qint64>>("words");
        QTest::addColumn<QList<double>>("heights");
        // With a largest count of zero there is nothing to scale by, so the bars all stay at the
        // minimum height of 4.
        QTest::newRow("no words") << QList<qint64>{0, 0, 0, 0, 0, 0, 0} << QList<double>{4, 4, 4, 4, 4, 4, 4};
        QTest::newRow("one busy day") << QList<qint64>{0, 0, 12, 0, 0, 0, 0} << QList<double>{4, 4, 64, 4, 4, 4, 4};
        // Heights are scaled to the largest count, which gets 64: 10 / 40 * 64 = 16. The count of
        // 1 would come to 1.6 and is raised to 4.
        QTest::newRow("10 and 40 and 1") << QList<qint64>{10, 40, 1} << QList<double>{16, 64, 4};
        QTest::newRow("today alone") << QList<qint64>{5} << QList<double>{64};
    }
    void barHeights()
    {
        QFETCH(QList<qint64>, words);
        QFETCH(QList<double>, heights);
        HomeWeekChartModel model;
        model.setDays(week(words));
        // Checked before the loop, which runs to the model's own row count: a short model would
        // otherwise pass with days untested, and a long one would read past the end of heights.
        QCOMPARE(model.rowCount(), int(words.size()));
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            QCOMPARE(model.data(index, HomeWeekChartModel::barHeightRole).toDouble(), heights[row]);
            // Today is the last day, by position.
            QCOMPARE(model.data(index, HomeWeekChartModel::isTodayRole).toBool(), row == model.rowCount() - 1);
        }
    }

    void chartLabels_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QList<qint64>>("words");
        QTest::addColumn<QStringList>("dayLabels");
        QTest::addColumn<QString>("accessible");
        // The three days are Monday to Wednesday, but the last is named as today instead of by its
        // weekday. The accessible label spells out the weekday that the row label shortens, and
        // writes 1234 without a grouping mark.
        QTest::newRow("zh-Hans") << "zh-Hans" << QList<qint64>{1234, 0, 7}
                                 << texts({"一", "二", "今天"})
                                 << "近 7 天字数，星期一 1234 字，星期二 0 字，今天 7 字";
        QTest::newRow("en") << "en" << QList<qint64>{1234, 0, 7} << texts({"M", "T", "Today"})
                            << "Words in the last 7 days，Monday 1234 words，Tuesday 0 words，Today 7 words";
        // Without days the label is the title alone, with no separator left at its end.
        QTest::newRow("no days") << "zh-Hans" << QList<qint64>{} << QStringList{} << "近 7 天字数";
    }
    void chartLabels()
    {
        QFETCH(QString, locale);
        QFETCH(QList<qint64>, words);
        QFETCH(QStringList, dayLabels);
        QFETCH(QString, accessible);
        HomeWeekChartModel model;
        model.setLocale(locale);
        model.setDays(week(words));
        QStringList labels;
        for (int row = 0; row < model.rowCount(); ++row)
            labels.append(model.data(model.index(row), HomeWeekChartModel::dayLabelRole).toString());
        // Comparing whole lists also catches a missing or extra row.
        QCOMPARE(labels, dayLabels);
        QCOMPARE(model.accessibleLabel(), accessible);
    }

    void theChartTakesTheStatisticsRows()
    {
        HomeWeekChartModel model;
        // The rows arrive as maps with the keys "day" and "words". The counts are plain ints here,
        // while week() supplies qint64, so the comparison below also covers the conversion.
        model.setDailyWords({QVariantMap{{QStringLiteral("day"), QDateTime(QDate(2026, 3, 17), QTime(0, 0), zone)}, {QStringLiteral("words"), 3}},
                             QVariantMap{{QStringLiteral("day"), QDateTime(QDate(2026, 3, 18), QTime(0, 0), zone)}, {QStringLiteral("words"), 6}}});
        QCOMPARE(model.days(), week({3, 6}));
        // 3 is half of the largest count, 6, so its bar is half of 64.
        QCOMPARE(model.data(model.index(0), HomeWeekChartModel::barHeightRole).toDouble(), 32.0);
    }

    void figureLabels_data()
    {
        QTest::addColumn<QString>("value");
        // The unit is a QVariant so that a row can pass an invalid one, meaning no unit. That part
        // is then left out together with its space.
        QTest::addColumn<QVariant>("unit");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        // The grouping mark comes from integerText; the label takes the value as finished text.
        QTest::newRow("words") << HomePresentation::integerText(1234, english) << QVariant() << "字" << "今天 1,234 字";
        QTest::newRow("duration") << "5" << QVariant(QStringLiteral("分钟")) << "口述" << "今天 5 分钟 口述";
    }
    void figureLabels()
    {
        QFETCH(QString, value);
        QFETCH(QVariant, unit);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        HomePresentation presentation;
        QCOMPARE(presentation.figureAccessibleLabel(QStringLiteral("今天"), value, unit, label), expected);
    }

    void recentTexts_data()
    {
        QTest::addColumn<QString>("finalText");
        QTest::addColumn<QString>("rawText");
        QTest::addColumn<QString>("shown");
        // A run of line breaks becomes a single space, so the empty line leaves no second one.
        QTest::newRow("two lines and an empty one") << "第一行\n\n第二行" << "" << "第一行 第二行";
        QTest::newRow("CR LF, line and paragraph separators") << "a\r\nb\u2028c\u2029d\u0085e\u000Bf\u000Cg" << ""
                                                              << "a b c d e f g";
        // The raw text stands in only when the final text itself is empty. Here it has characters,
        // so the result is empty rather than "raw", and breaks at the ends add no spaces.
        QTest::newRow("only line breaks") << "\n\r\n\n" << "raw" << "";
        // Only line breaks are replaced. The three spaces in the middle are the one after a, the
        // one for the break and the one before b.
        QTest::newRow("blanks kept") << "  a \n b  " << "" << "  a   b  ";
        QTest::newRow("empty final text") << "" << "原始文本" << "原始文本";
    }
    void recentTexts()
    {
        QFETCH(QString, finalText);
        QFETCH(QString, rawText);
        QFETCH(QString, shown);
        QCOMPARE(HomePresentation::recentText(finalText, rawText), shown);
    }

    void recentTimes_data()
    {
        QTest::addColumn<QDateTime>("createdAt");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("shown");
        const QDateTime today(QDate(2026, 3, 18), QTime(21, 5), zone);
        QTest::newRow("today, 24-hour clock") << today << "zh-Hans" << "21:05";
        QTest::newRow("today, 12-hour clock") << today << "en" << "09:05";
        QTest::newRow("yesterday") << today.addDays(-1) << "zh-Hans" << "昨天";
        QTest::newRow("yesterday in English") << today.addDays(-1) << "en" << "Yesterday";
        QTest::newRow("three days ago") << today.addDays(-3) << "en" << "Mar 15";
        // The same day and month a year earlier must not pass for today; the date is shown without
        // its year.
        QTest::newRow("a year ago") << today.addYears(-1) << "zh-Hans" << "3月18日";
        // Late in the evening in UTC is the next morning in the zone: today there.
        QTest::newRow("today in the zone") << QDateTime(QDate(2026, 3, 17), QTime(23, 30), QTimeZone::utc()) << "zh-Hans"
                                           << "07:30";
    }
    void recentTimes()
    {
        QFETCH(QDateTime, createdAt);
        QFETCH(QString, locale);
        QFETCH(QString, shown);
        // The current time is passed in, so the rows don't depend on the machine's clock. In the
        // last row, 23:30 UTC on the 17th plus eight hours is 07:30 on the 18th, the same day as
        // this one.
        const QDateTime now(QDate(2026, 3, 18), QTime(22, 0), zone);
        QCOMPARE(HomePresentation::recentTime(createdAt, now, zone, HomePresentation::localeNamed(locale)), shown);
    }

    void tryItSentences_data()
    {
        QTest::addColumn<QList<HotkeyDefinition>>("hotkeys");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("the default") << UserPreferences().hotkeys << "zh-Hans" << "按 Ctrl 说一句话试试";
        // The translate hotkey is passed over although it comes first, and F8 wins over F9 by its
        // place in the list.
        QTest::newRow("the first of two")
            << QList<HotkeyDefinition>{hotkey(HotkeyAction::translate, "Alt"), hotkey(HotkeyAction::dictate, "F8"),
                                       hotkey(HotkeyAction::dictate, "F9")}
            << "zh-Hans" << "按 F8 说一句话试试";
        // With no dictate hotkey the name is empty and the sentence keeps the spaces on both sides
        // of it.
        QTest::newRow("none") << QList<HotkeyDefinition>{hotkey(HotkeyAction::translate, "Alt")} << "zh-Hans"
                              << "按  说一句话试试";
        QTest::newRow("en") << QList<HotkeyDefinition>{hotkey(HotkeyAction::dictate, "F8")} << "en"
                            << "Press F8 and say something to try it";
    }
    void tryItSentences()
    {
        QFETCH(QList<HotkeyDefinition>, hotkeys);
        QFETCH(QString, locale);
        QFETCH(QString, sentence);
        QCOMPARE(HomePresentation::tryItSentence(hotkeys, HomePresentation::localeNamed(locale)), sentence);
    }
};

int main(int argc, char** argv)
{
    // The application object is created before the tests run and, being declared first, outlives
    // the test object.
    QGuiApplication application(argc, argv);
    HomePresentationTest test;
    // qExec returns 0 when the tests pass and a nonzero value on failures, which becomes the exit
    // status.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_homepresentation.moc"
