// The usage tab's report over 10,000 usage records of the last 30 days across 20 models, a third
// of them with a price of the user's: the user-interface thread's time for one report (the
// statistics, then every text and bar the tab shows), for each range. Prints the median and the
// worst of several runs.

#include "app/session/AppSession.h"
#include "app/settings/UsageReportModel.h"
#include "tests/support/session/SessionTwins.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace sovri;

namespace {

constexpr int recordCount = 10000;
constexpr int modelCount = 20;
constexpr int runs = 25;

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    SessionTwins twins;
    QRandomGenerator random(7);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < recordCount; ++i) {
        const QDateTime date = now.addSecs(-qint64(random.bounded(30 * 86400)));
        const auto feature = AIUsageFeature(random.bounded(5));
        twins.aiUsage->stored.append(AIUsageRecord(QUuid::createUuid(), date, feature, RemoteProviderKind::deepSeek,
                                                   QStringLiteral("model-%1").arg(random.bounded(modelCount)),
                                                   AITokenUsage(random.bounded(4000), random.bounded(800), random.bounded(1000)),
                                                   400, random.bounded(20) != 0));
    }
    AppSession session(twins.dependencies(), false);
    session.modifyPreferences([](UserPreferences& preferences) {
        for (int m = 0; m < modelCount; m += 3)
            preferences.modelPrices.append(AIModelPrice(QStringLiteral("model-%1").arg(m), AIUsageCurrency::cny, 2, 0.5, 8));
    });

    std::printf("usage report over %d records, %d models (ms, user-interface thread)\n", recordCount, modelCount);
    for (const char* range : {"day", "week", "month"}) {
        UsageReportModel report;
        report.setRange(QString::fromLatin1(range));
        report.setSession(&session);
        while (!report.hasLoaded())
            QCoreApplication::processEvents();
        std::vector<double> times;
        qsizetype shown = 0;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            report.refreshReport();
            shown += report.costText().size() + report.tokensText().size() + report.requestsText().size()
                + report.bars().size() + report.axisMarks().size() + report.features().size() + report.models().size();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        std::printf("  %-5s median %7.2f  worst %7.2f  (%lld items)\n", range, times[times.size() / 2], times.back(),
                    static_cast<long long>(shown / runs));
    }
    return 0;
}
