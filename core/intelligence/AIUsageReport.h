#pragma once

#include "core/intelligence/AIUsageTotals.h"
#include "core/text/UnicodeText.h"
#include "core/model/ai/AIUsageFeature.h"
#include "core/model/ai/RemoteProviderKind.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace sovri {

// One calendar day of a report window; `day` is the start of that day in the report's zone.
struct AIUsageDay {
    QDateTime day;
    AIUsageTotals totals;

    const QDateTime& id() const { return day; }
    friend bool operator==(const AIUsageDay&, const AIUsageDay&) = default;
};

struct AIUsageFeatureBreakdown {
    AIUsageFeature feature = AIUsageFeature::dictate;
    AIUsageTotals totals;

    AIUsageFeature id() const { return feature; }
    friend bool operator==(const AIUsageFeatureBreakdown&, const AIUsageFeatureBreakdown&) = default;
};

// `modelIdentifier` and `provider` are those of the window's first record of the model.
struct AIUsageModelBreakdown {
    QString modelIdentifier;
    RemoteProviderKind provider = RemoteProviderKind::deepSeek;
    AIUsageTotals totals;

    QString id() const { return UnicodeText::lowercased(modelIdentifier); }
    friend bool operator==(const AIUsageModelBreakdown&, const AIUsageModelBreakdown&) = default;
};

// Usage over a window of whole days ending today: computed on demand, never stored.
struct AIUsageReport {
    AIUsageTotals totals;
    QList<AIUsageDay> daily;  // oldest first, ending with today
    QList<AIUsageFeatureBreakdown> byFeature;  // most tokens first
    QList<AIUsageModelBreakdown> byModel;  // most tokens first

    friend bool operator==(const AIUsageReport&, const AIUsageReport&) = default;
};

size_t qHash(const AIUsageDay& value, size_t seed = 0);
size_t qHash(const AIUsageFeatureBreakdown& value, size_t seed = 0);
size_t qHash(const AIUsageModelBreakdown& value, size_t seed = 0);
size_t qHash(const AIUsageReport& value, size_t seed = 0);

}  // namespace sovri
