/*
 * Turns byte counts and seconds into short localized text. The static overloads do the work with a
 * QLocale; the QML overloads take doubles, convert them and build the locale from its name. Both
 * byte forms go through scaled, with base 1000 or 1024, which picks the unit and leaves the digits
 * to decimal.
 */
#include "app/settings/ByteCountText.h"

#include "app/localization/LocalizedStrings.h"

#include <cmath>
#include <limits>

namespace sovri {

namespace {

QString pattern(const char* key, const QLocale& locale)
{
    return localizedString(QString::fromUtf8(key), locale);
}

QString decimal(double value, int decimals, const QLocale& locale)
{
    QString text = locale.toString(value, 'f', decimals);
    const QString point = locale.decimalPoint();
    // Zeros may go only from a fraction: "1.50" becomes "1.5" and "2.00" becomes "2", but a plain
    // "100" must keep its zeros.
    if (decimals > 0 && text.contains(point)) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

}  // namespace

QString ByteCountText::bytes(qint64 count, const QLocale& locale)
{
    // A negative count is shown as 0 bytes.
    return scaled(double(std::max<qint64>(count, 0)), 1000, locale);
}

QString ByteCountText::memoryBytes(quint64 count, const QLocale& locale)
{
    return scaled(double(count), 1024, locale);
}

QString ByteCountText::scaled(double value, double base, const QLocale& locale)
{
    if (value < base)
        return pattern(QT_TRANSLATE_NOOP("Localizable", "%1 字节"), locale).arg(locale.toString(qint64(value)));
    struct Unit {
        const char* name;
        int power;
        int decimals;
    };
    static constexpr Unit units[] = {{"KB", 1, 0}, {"MB", 2, 1}, {"GB", 3, 2}, {"TB", 4, 2}};
    const Unit* unit = &units[0];
    // The last threshold reached wins, so the table must stay in ascending order. The value is at
    // least `base` here, so KB always fits.
    for (const Unit& candidate : units) {
        if (value >= std::pow(base, candidate.power))
            unit = &candidate;
    }
    double amount = value / std::pow(base, unit->power);
    // 999,999 bytes round to 1000 KB: the next unit says it better.
    const double factor = std::pow(10.0, unit->decimals);
    // The test uses the amount as it will be rounded: 999,960,000 bytes are 999.96 MB, which round
    // to 1000.0, so the text becomes "1 GB". The limit is 1000 for memory too: 1,024,000 bytes are
    // 1000 KB and read "1 MB". TB has no next unit and may pass 1000.
    if (std::round(amount * factor) / factor >= 1000 && unit != &units[std::size(units) - 1]) {
        ++unit;
        amount = value / std::pow(base, unit->power);
    }
    return decimal(amount, unit->decimals, locale) + u' ' + QLatin1String(unit->name);
}

QString ByteCountText::duration(double seconds, const QLocale& locale)
{
    // Rounding to whole minutes comes before the split into hours, so 3599 seconds become 60
    // minutes and read as one hour, not as 60 minutes. NaN, infinity and negative times count as
    // 0.
    const qint64 minutes = std::isfinite(seconds) && seconds > 0 ? qint64(std::llround(seconds / 60.0)) : 0;
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (hours > 0 && rest > 0)
        return pattern(QT_TRANSLATE_NOOP("Localizable", "%1小时%2分钟"), locale)
            .arg(locale.toString(hours), locale.toString(rest));
    if (hours > 0)
        return pattern(QT_TRANSLATE_NOOP("Localizable", "%1小时"), locale).arg(locale.toString(hours));
    return pattern(QT_TRANSLATE_NOOP("Localizable", "%1分钟"), locale).arg(locale.toString(rest));
}

QString ByteCountText::bytes(double count, const QString& locale) const
{
    return bytes(std::isfinite(count) ? qint64(count) : 0, QLocale(locale));
}

QString ByteCountText::memoryBytes(double count, const QString& locale) const
{
    // Written as a negation so that NaN, for which every comparison is false, also ends up as 0.
    if (!(count > 0))
        return memoryBytes(quint64(0), QLocale(locale));
    // The largest quint64 has no exact double and rounds up to 2^64, which no longer fits. Hence
    // `>=` below: such values, infinity included, are capped instead of converted.
    constexpr double largest = double(std::numeric_limits<quint64>::max());
    return memoryBytes(count >= largest ? std::numeric_limits<quint64>::max() : quint64(count), QLocale(locale));
}

QString ByteCountText::duration(double seconds, const QString& locale) const
{
    return duration(seconds, QLocale(locale));
}

}  // namespace sovri
