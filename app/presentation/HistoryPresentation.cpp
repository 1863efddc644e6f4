/*
 * Turns history entries and their times into the localised text, filters and menu flags of a
 * history list. The functions take all they need as arguments and keep nothing between calls,
 * except for a cache of ICU formatters behind the day titles and times. Those formatters are
 * shared and changeable, so the time zone is set again before each use. Days and times agree only
 * when the caller passes the same zone to each function.
 */
#include "app/presentation/HistoryPresentation.h"

#include "app/localization/LocalizedStrings.h"
#include "app/localization/SourceText.h"
#include "core/text/UnicodeText.h"

#include <QHash>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

namespace sovri::HistoryPresentation {

namespace {

// Halves away from zero.
qint64 wholeSeconds(double seconds)
{
    return qint64(std::round(seconds));
}

icu::Locale icuLocale(const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale result = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    // A language tag ICU rejects falls back to the root locale, so formatting still gives a
    // neutral result.
    return U_SUCCESS(status) ? result : icu::Locale::getRoot();
}

// One formatter per locale and pattern kind, made once: making one costs far more than using it.
// User-interface thread only, as every caller is.
icu::DateFormat* formatter(const QLocale& locale, bool timeOfDay)
{
    // Entries are never removed, so the raw pointer handed out stays valid; callers must not
    // delete it. A formatter that could not be made is stored as null and not tried again.
    static QHash<QString, std::shared_ptr<icu::DateFormat>> cache;
    const QString cacheKey = locale.bcp47Name() + (timeOfDay ? QStringLiteral("|t") : QStringLiteral("|d"));
    if (const auto found = cache.constFind(cacheKey); found != cache.constEnd())
        return found->get();
    const icu::Locale where = icuLocale(locale);
    std::shared_ptr<icu::DateFormat> made;
    if (timeOfDay) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(where, status));
        if (U_SUCCESS(status)) {
            // The j asks for the hour style the locale prefers: 21:05 in German, 9:05 PM in
            // American English.
            const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"jmm"), status);
            if (U_SUCCESS(status))
                made = std::make_shared<icu::SimpleDateFormat>(pattern, where, status);
            // The constructor reports failure only through the status, so a half-made formatter is
            // dropped here.
            if (U_FAILURE(status))
                made.reset();
        }
    } else {
        made.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, where));
    }
    cache.insert(cacheKey, made);
    return made.get();
}

QString format(icu::DateFormat* format, const QDateTime& time, const QTimeZone& zone)
{
    // Without a formatter the text is empty, and metaLine() then leaves the time out.
    if (!format)
        return QString();
    // An invalid zone is read as UTC.
    std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(zone.isValid() ? zone.id().toStdString() : std::string("UTC"))));
    format->setTimeZone(*icuZone);
    icu::UnicodeString out;
    format->format(UDate(time.toMSecsSinceEpoch()), out);
    // ICU's buffer need not end in a null, so the length is passed along; QString copies the
    // characters before the buffer goes away.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

}  // namespace

QList<HistoryTab> allTabs()
{
    return {HistoryTab::all, HistoryTab::dictation, HistoryTab::translation, HistoryTab::failed};
}

QString tabTitleKey(HistoryTab tab)
{
    // These are untranslated keys: the macro only marks them for extraction, and the caller has to
    // look them up. With no default case, the compiler can warn when a new tab lacks a title.
    switch (tab) {
    case HistoryTab::all:
        return QString::fromUtf8(QT_TRANSLATE_NOOP("Localizable", "全部"));
    case HistoryTab::dictation:
        return QString::fromUtf8(QT_TRANSLATE_NOOP("Localizable", "听写"));
    case HistoryTab::translation:
        return QString::fromUtf8(QT_TRANSLATE_NOOP("Localizable", "翻译"));
    case HistoryTab::failed:
        return QString::fromUtf8(QT_TRANSLATE_NOOP("Localizable", "未写入"));
    }
    return QString();
}

std::optional<CaptureMode> modeFilter(HistoryTab tab)
{
    switch (tab) {
    case HistoryTab::dictation:
        return CaptureMode::dictation;
    case HistoryTab::translation:
        return CaptureMode::translation;
    // The failed tab selects by status, not by mode, so like the tab for everything it gives no
    // mode filter; the caller has to narrow it by other means.
    case HistoryTab::all:
    case HistoryTab::failed:
        break;
    }
    return std::nullopt;
}

HistoryTab tabFor(const std::optional<CaptureMode>& mode)
{
    if (mode == CaptureMode::dictation)
        return HistoryTab::dictation;
    if (mode == CaptureMode::translation)
        return HistoryTab::translation;
    // A mode without a tab of its own, such as ask, lands here as well. The failed tab does not
    // survive a round trip: its filter is empty, and that leads back to all.
    return HistoryTab::all;
}

bool isBlank(const QString& value)
{
    return UnicodeText::trimmed(value).isEmpty();
}

QDate dayKey(const QDateTime& time, const QTimeZone& zone)
{
    // The zone decides the day: 23:30 UTC on the 4th is already the 5th at +08:00.
    return time.toTimeZone(zone).date();
}

QString dayTitle(const QDate& day, const QDate& today, const QLocale& locale)
{
    // Both dates have to come from the same zone, or an entry near midnight gets the wrong title.
    if (day == today)
        return text(QT_TRANSLATE_NOOP("Localizable", "今天"), locale);
    if (day == today.addDays(-1))
        return text(QT_TRANSLATE_NOOP("Localizable", "昨天"), locale);
    // Noon, so that no zone's offset moves the day.
    return format(formatter(locale, false), QDateTime(day, QTime(12, 0), QTimeZone::utc()), QTimeZone::utc());
}

QString timeText(const QDateTime& time, const QTimeZone& zone, const QLocale& locale)
{
    return format(formatter(locale, true), time, zone);
}

QString durationText(double seconds, const QLocale& locale)
{
    // Rounded before it is split, so 59.6 seconds become 60 and show as 1 minute 0 seconds, not as
    // 60 seconds. Anything shorter than a second shows as 1.
    const qint64 whole = std::max<qint64>(1, wholeSeconds(seconds));
    if (whole < 60)
        return text(QT_TRANSLATE_NOOP("Localizable", "%1 秒"), locale).arg(locale.toString(whole));
    return text(QT_TRANSLATE_NOOP("Localizable", "%1 分 %2 秒"), locale)
        .arg(locale.toString(whole / 60), locale.toString(whole % 60));
}

QString displayText(const HistoryEntry& entry, const QLocale& locale)
{
    switch (entry.status) {
    case HistoryStatus::completed:
        return isBlank(entry.finalText) ? text(QT_TRANSLATE_NOOP("Localizable", "没有检测到语音"), locale)
                                        : entry.finalText;
    case HistoryStatus::failed:
        // Final text comes first, then the raw transcript, and the failure message only when both
        // are blank.
        if (!isBlank(entry.finalText))
            return entry.finalText;
        if (!isBlank(entry.rawText))
            return entry.rawText;
        return text(QT_TRANSLATE_NOOP("Localizable", "转写失败"), locale);
    case HistoryStatus::cancelled:
        return text(QT_TRANSLATE_NOOP("Localizable", "已取消的录音"), locale);
    case HistoryStatus::undone:
        return text(QT_TRANSLATE_NOOP("Localizable", "已撤回 · %1"), locale).arg(entry.finalText);
    }
    // Reached only by a status outside the enumeration.
    return entry.finalText;
}

QString metaLine(const HistoryEntry& entry, const QTimeZone& zone, const QLocale& locale)
{
    QString label;
    switch (entry.mode) {
    case CaptureMode::translation:
        label = text(QT_TRANSLATE_NOOP("Localizable", "翻译"), locale);
        break;
    case CaptureMode::ask:
        label = text(QT_TRANSLATE_NOOP("Localizable", "指令"), locale);
        break;
    case CaptureMode::dictation:
        // Plain dictation gets no label; only an enhanced one is marked.
        if (entry.wasEnhanced)
            label = text(QT_TRANSLATE_NOOP("Localizable", "AI 润色"), locale);
        break;
    }
    QStringList parts;
    // Empty parts are skipped so that no separator stands alone: plain dictation without an
    // application name shows just the time.
    for (const QString& part : {entry.applicationName, timeText(entry.createdAt, zone, locale), label})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(" · "));
}

QString playbackTimeText(double seconds)
{
    // The floor is 0 here, not 1 as in durationText(), so that playback can start at 0:00. Seconds
    // are padded to two digits and minutes run on past the hour: 65 gives 1:05 and 3600 gives
    // 60:00.
    const qint64 whole = std::max<qint64>(0, wholeSeconds(seconds));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

MenuItems menuItems(const HistoryEntry& entry)
{
    // Blank raw text rules out both copying and reprocessing. An ask entry cannot be reprocessed
    // even with raw text, while exporting depends on the recording's path alone.
    const bool hasRaw = !isBlank(entry.rawText);
    return MenuItems{
        .copyRaw = hasRaw,
        .reprocess = hasRaw && entry.mode != CaptureMode::ask,
        .exportRecording = entry.audioRelativePath.has_value(),
    };
}

}  // namespace sovri::HistoryPresentation
