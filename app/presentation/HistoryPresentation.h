#pragma once

#include "core/model/capture/CaptureMode.h"
#include "core/model/history/HistoryEntry.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace sovri {

// The tabs above the history list, in the picker's order. `failed` asks the session for every
// mode and filters on the page.
enum class HistoryTab { all, dictation, translation, failed };

// The history pages' shared vocabulary: tabs, days and the texts of one entry. Pure functions of
// their inputs; texts in `locale` through the runtime tables. Keys are the Chinese texts.
namespace HistoryPresentation {

QList<HistoryTab> allTabs();
// "全部", "听写", "翻译", "未写入" (keys, not yet localised).
QString tabTitleKey(HistoryTab tab);
std::optional<CaptureMode> modeFilter(HistoryTab tab);
// dictation → dictation, translation → translation, ask or none → all.
HistoryTab tabFor(const std::optional<CaptureMode>& mode);

bool isBlank(const QString& text);

// The calendar day of `time` in `zone`.
QDate dayKey(const QDateTime& time, const QTimeZone& zone);
// "今天", "昨天", else the locale's medium date.
QString dayTitle(const QDate& day, const QDate& today, const QLocale& locale);
// Hour and minute as the locale prefers them (ICU skeleton "jmm").
QString timeText(const QDateTime& time, const QTimeZone& zone, const QLocale& locale);
// Whole seconds (halves away from zero, at least 1): "%1 秒" to 59, then "%1 分 %2 秒".
QString durationText(double seconds, const QLocale& locale);
// The entry's main text by its status.
QString displayText(const HistoryEntry& entry, const QLocale& locale);
// Application name, time of day and mode label, the empty ones left out, joined by " · ".
QString metaLine(const HistoryEntry& entry, const QTimeZone& zone, const QLocale& locale);
// "m:ss", not localised; negative as 0:00.
QString playbackTimeText(double seconds);

// Which optional items the entry menu shows.
struct MenuItems {
    bool copyRaw = false;
    bool reprocess = false;
    bool exportRecording = false;
};
MenuItems menuItems(const HistoryEntry& entry);

}  // namespace HistoryPresentation

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::HistoryTab, {sovri::HistoryTab::all, "all"}, {sovri::HistoryTab::dictation, "dictation"},
                {sovri::HistoryTab::translation, "translation"}, {sovri::HistoryTab::failed, "failed"})
