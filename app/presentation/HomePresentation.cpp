/*
 * Computes the home page's texts and bar heights in static functions that depend only on their
 * arguments. The const methods at the end serve QML: they turn loose values (doubles, QVariant,
 * language names) into typed ones and pass them to those functions. Words come from
 * localizedString by a Chinese key, while clock times and dates come from ICU patterns chosen for
 * the locale. The object keeps no state, so the page must ask again when a figure, the language or
 * the day changes.
 */
#include "app/presentation/HomePresentation.h"

#include "app/localization/LocalizedStrings.h"
#include "app/localization/SourceText.h"
#include "app/session/AppSession.h"
#include "app/session/SessionClock.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace sovri {

namespace {

icu::UnicodeString icuText(const QString& text)
{
    // Both classes hold UTF-16, so the code units are copied without conversion. ICU counts
    // lengths in 32 bits, hence the cast.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString qtText(const icu::UnicodeString& text)
{
    // The ICU buffer need not end in a zero, so the length has to be passed along.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// `instant` in `zone` by the locale's best pattern for an ICU skeleton.
QString formatSkeleton(const QDateTime& instant, const QTimeZone& zone, const QLocale& locale, const char* skeleton)
{
    // One status runs through all the ICU calls. Each stage is checked before its result is used,
    // since a failed createInstance leaves no generator to call. A failure returns an empty
    // string.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return {};
    icu::SimpleDateFormat format(pattern, icuLocale, status);
    if (U_FAILURE(status))
        return {};
    // The formatter takes ownership of the zone, so it is not deleted here. ICU falls back to GMT
    // for an id it does not know.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icuText(QString::fromUtf8(zone.id()))));
    icu::UnicodeString out;
    // UDate counts milliseconds since the epoch, as QDateTime does here, so the instant needs no
    // conversion; the zone matters only for the fields written.
    format.format(UDate(instant.toMSecsSinceEpoch()), out);
    return qtText(out);
}

bool isLineBreak(QChar c)
{
    // Carriage return and line feed are separate cases, so a CR LF pair counts as two breaks with
    // nothing between them. recentText drops that empty piece.
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

}  // namespace

HomePresentation::Duration HomePresentation::duration(double seconds)
{
    // The largest unit that fits wins, and only hours keep a decimal: 5400 gives "1.5" hours,
    // while 3599 is cut to 59 minutes and 119 to 1 minute. The number has a point in every locale.
    if (seconds >= 3600)
        return {QString::asprintf("%.1f", seconds / 3600), key(QT_TRANSLATE_NOOP("Localizable", "小时"))};
    if (seconds >= 60)
        return {QString::number(qint64(seconds / 60)), key(QT_TRANSLATE_NOOP("Localizable", "分钟"))};
    // A negative span reads as 0 seconds, and a fraction is cut: 59.9 gives 59.
    return {QString::number(qint64(std::max(0.0, seconds))), key(QT_TRANSLATE_NOOP("Localizable", "秒"))};
}

double HomePresentation::barHeight(qint64 words, qint64 maximum, double chartHeight)
{
    // With no words on any day there is nothing to divide by, so the bar gets the minimum height.
    if (maximum < 1)
        return minimumBarHeight;
    // The bar is proportional to the busiest day, but never below the minimum. In a chart 100 high
    // with a maximum of 200, 50 words give 25, and 1 word gives 0.5, raised to 4.
    return std::max(minimumBarHeight, chartHeight * double(words) / double(maximum));
}

QString HomePresentation::integerText(qint64 value, const QLocale& locale)
{
    return locale.toString(value);
}

QString HomePresentation::figureLabel(const QString& rangeTitle, const QString& value,
                                      const std::optional<QString>& unit, const QString& label)
{
    QString text = rangeTitle + u' ' + value;
    // Without a unit its space is left out too, so the label follows the value after a single
    // space.
    if (unit)
        text += u' ' + *unit;
    return text + u' ' + label;
}

QString HomePresentation::chartLabel(const QList<DailyWordCount>& days, const QLocale& locale)
{
    QStringList parts{localizedString(key(QT_TRANSLATE_NOOP("Localizable", "近 7 天字数")), locale)};
    const QString words = localizedString(key(QT_TRANSLATE_NOOP("Localizable", "字")), locale);
    for (qsizetype i = 0; i < days.size(); ++i) {
        // The last element is taken for today without looking at its date, so the list must run
        // from the oldest day to today. An empty list leaves just the heading.
        const bool isToday = i == days.size() - 1;
        const QString name = isToday ? localizedString(key(QT_TRANSLATE_NOOP("Localizable", "今天")), locale)
                                     : locale.dayName(days[i].day.date().dayOfWeek(), QLocale::LongFormat);
        parts.append(name + u' ' + QString::number(days[i].words) + u' ' + words);
    }
    return parts.join(QStringLiteral("，"));
}

QString HomePresentation::dayLabel(const QDateTime& day, bool isToday, const QLocale& locale)
{
    if (isToday)
        return localizedString(key(QT_TRANSLATE_NOOP("Localizable", "今天")), locale);
    // Qt numbers weekdays from Monday as 1 in both QDate and QLocale, so the number passes
    // unchanged.
    return locale.standaloneDayName(day.date().dayOfWeek(), QLocale::NarrowFormat);
}

QString HomePresentation::recentText(const QString& finalText, const QString& rawText)
{
    // Only an empty final text falls back to the raw one; a text of spaces is kept. The reference
    // avoids copying either string.
    const QString& text = finalText.isEmpty() ? rawText : finalText;
    QStringList pieces;
    QString piece;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            // Empty pieces are skipped, so a run of breaks becomes one space and breaks at either
            // end leave none: "a", CR LF, LF, "b" gives "a b".
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    // The text after the last break has no break to close it, so it is added here.
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(u' ');
}

QString HomePresentation::recentTime(const QDateTime& createdAt, const QDateTime& now, const QTimeZone& zone,
                                     const QLocale& locale)
{
    // Both instants are moved to `zone` before their days are compared, so midnight is that
    // zone's. A result from 23:50 seen at 00:10 is yesterday's, though only 20 minutes old.
    const QDate day = createdAt.toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    if (day == today)
        return formatSkeleton(createdAt, zone, locale, "JJmm");
    if (day == today.addDays(-1))
        return localizedString(key(QT_TRANSLATE_NOOP("Localizable", "昨天")), locale);
    // Older days land here, and so does a day after today. The pattern has no year.
    return formatSkeleton(createdAt, zone, locale, "MMMd");
}

QString HomePresentation::tryItSentence(const QList<HotkeyDefinition>& hotkeys, const QLocale& locale)
{
    QString name;
    // The first dictation shortcut in list order is named. If there is none, the placeholder is
    // filled with an empty string.
    const auto dictate = std::ranges::find(hotkeys, HotkeyAction::dictate, &HotkeyDefinition::action);
    if (dictate != hotkeys.end())
        name = dictate->displayName;
    // One placeholder, filled once.
    return localizedString(key(QT_TRANSLATE_NOOP("Localizable", "按 %1 说一句话试试")), locale).arg(name);
}

QLocale HomePresentation::localeNamed(const QString& identifier)
{
    // Matches the beginning only, so "zh-Hans" and "zh_CN" both count as Chinese. Other
    // identifiers, the empty one included, give US English.
    if (identifier.startsWith(QLatin1String("zh")))
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QString HomePresentation::durationUnit(double seconds, const QString& locale) const
{
    // The view asks for value and unit separately. Both go through duration(), so they agree as
    // long as the view passes the same seconds.
    return localizedString(duration(seconds).unitKey, localeNamed(locale));
}

QString HomePresentation::integer(double value, const QString& locale) const
{
    // QML hands numbers over as doubles; the fraction is cut, not rounded.
    return integerText(qint64(value), localeNamed(locale));
}

QString HomePresentation::figureAccessibleLabel(const QString& rangeTitle, const QString& value, const QVariant& unit,
                                                const QString& label) const
{
    // QML may pass undefined, null or an empty string for a figure without a unit. The three are
    // treated alike, so figureLabel adds no stray space.
    const bool hasUnit = unit.isValid() && !unit.isNull() && !unit.toString().isEmpty();
    return figureLabel(rangeTitle, value, hasUnit ? std::optional<QString>(unit.toString()) : std::nullopt, label);
}

QString HomePresentation::recentTimeText(AppSession* session, const QDateTime& createdAt, const QString& locale) const
{
    // A binding may run while it has no session; it then shows nothing.
    if (!session)
        return {};
    const SessionClock& clock = session->clock();
    return recentTime(createdAt, clock.now(), clock.timeZone(), localeNamed(locale));
}

QString HomePresentation::tryItText(const QVariantList& hotkeys, const QString& locale) const
{
    QList<HotkeyDefinition> definitions;
    for (const QVariant& row : hotkeys) {
        const QVariantMap map = row.toMap();
        HotkeyDefinition definition;
        const auto action = json::caseNamed<HotkeyAction>(map.value(QStringLiteral("action")).toString());
        // A row whose action name is unknown is left out, and the rest keep their order.
        // tryItSentence depends on that order to find the first dictation shortcut.
        if (!action)
            continue;
        definition.action = *action;
        definition.displayName = map.value(QStringLiteral("displayName")).toString();
        definitions.append(definition);
    }
    return tryItSentence(definitions, localeNamed(locale));
}

}  // namespace sovri
