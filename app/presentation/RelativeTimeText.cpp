/*
 * Turns the time between two instants into a short ICU phrase. The seconds are clamped at zero,
 * matched against a table of unit sizes from year down to minute, and given to the formatter as a
 * negative count, which means the past. An ICU failure gives an empty string.
 */
#include "app/presentation/RelativeTimeText.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace sovri {

namespace {

QString fromIcu(const icu::UnicodeString& text)
{
    // The length is passed because the ICU buffer need not end in a zero.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString relativeTimeText(const QDateTime& date, const QDateTime& now, const QLocale& locale)
{
    const qint64 seconds = std::max<qint64>(0, date.secsTo(now));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    icu::RelativeDateTimeFormatter formatter(icuLocale, nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    if (U_FAILURE(status))
        return QString();
    icu::UnicodeString text;
    struct Step {
        qint64 size;
        URelativeDateTimeUnit unit;
    };
    // The unit by magnitude: the largest whose whole count is at least one.
    constexpr Step steps[] = {
        {365LL * 86400, UDAT_REL_UNIT_YEAR}, {30LL * 86400, UDAT_REL_UNIT_MONTH}, {7LL * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    // The table runs from large to small, so the first match is the largest unit. The sizes are
    // fixed spans, not calendar ones: 364 days is 12 months of 30 days, and 20 hours across
    // midnight stays in hours. The division cuts the rest, so 47 hours count as 1 day.
    for (const Step& step : steps) {
        if (seconds >= step.size) {
            // formatNumeric would say "1 day ago"; format gives the named day ("yesterday").
            formatter.format(-double(seconds / step.size), step.unit, text, status);
            return U_SUCCESS(status) ? fromIcu(text) : QString();
        }
    }
    // Under a minute no step matches; an offset of zero seconds gives the language's word for now.
    formatter.format(0.0, UDAT_REL_UNIT_SECOND, text, status);
    return U_SUCCESS(status) ? fromIcu(text) : QString();
}

}  // namespace sovri
