#pragma once

#include "core/model/Json.h"

#include <QDateTime>

namespace sovri {

// How long history is kept. `never` keeps no new history at all; like `forever` it purges nothing.
enum class HistoryRetention { oneDay, oneWeek, oneMonth, forever, never };

// Whether an entry created at `createdAt` is still kept at `now`: one exactly a window old is kept,
// one a fraction of a second older is not, one dated after `now` is kept.
bool retains(HistoryRetention retention, const QDateTime& createdAt, const QDateTime& now);

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::HistoryRetention,
                {sovri::HistoryRetention::oneDay, "oneDay"},
                {sovri::HistoryRetention::oneWeek, "oneWeek"},
                {sovri::HistoryRetention::oneMonth, "oneMonth"},
                {sovri::HistoryRetention::forever, "forever"},
                {sovri::HistoryRetention::never, "never"})
