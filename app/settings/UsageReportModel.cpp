/*
 * Reads usage records asynchronously, condenses them into a report and shapes that report for
 * display. Data flows one way: load() fills m_records, refreshReport() computes m_report from
 * them, and the getters format m_report whenever they are read. A change of prices repeats the
 * second step, and a change of locale only signals that the texts must be read again. A read
 * covers thirty days whatever the range, so a new range can be reported at once from the records
 * in memory. A generation counter lets only the newest load store its result.
 */
#include "app/settings/UsageReportModel.h"

#include "app/localization/LocalizedStrings.h"
#include "app/presentation/UsageFormat.h"
#include "app/session/AppSession.h"
#include "core/contracts/AIUsageRepository.h"
#include "core/intelligence/AIModelPriceTable.h"
#include "core/intelligence/AIUsageStatistics.h"

#include <QCoreApplication>
#include <QTimeZone>
#include <QVariantMap>

namespace sovri {

namespace {

// Gives the untranslated key, which features() passes on as it is. The switch has no default, so a
// compiler that checks enum switches can point out a case not handled; the empty text after it
// serves values outside the enum.
const char* featureTitle(AIUsageFeature feature)
{
    switch (feature) {
    case AIUsageFeature::dictate: return QT_TRANSLATE_NOOP("Localizable", "润色");
    case AIUsageFeature::translate: return QT_TRANSLATE_NOOP("Localizable", "翻译");
    case AIUsageFeature::dictionaryLearning: return QT_TRANSLATE_NOOP("Localizable", "自动学词");
    case AIUsageFeature::tonePreview: return QT_TRANSLATE_NOOP("Localizable", "语气预览");
    case AIUsageFeature::connectionTest: return QT_TRANSLATE_NOOP("Localizable", "连接测试");
    }
    return "";
}

}  // namespace

UsageReportModel::UsageReportModel(QObject* parent) : QObject(parent) {}

void UsageReportModel::setSession(AppSession* session)
{
    if (m_session == session)
        return;
    // Without this the former session, if still alive, would go on triggering refreshReport()
    // through its preference changes.
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    // A saved price re-prices what is loaded.
    if (session)
        connect(session, &AppSession::preferencesChanged, this, &UsageReportModel::refreshReport);
    emit sessionChanged();
    load();
}

void UsageReportModel::setRange(const QString& range)
{
    if (m_range == range)
        return;
    m_range = range;
    emit rangeChanged();
    // The figures follow the new range at once from the records in memory; the load after it then
    // brings them up to date.
    refreshReport();
    load();
}

void UsageReportModel::setLocale(const QString& locale)
{
    if (m_locale == locale)
        return;
    m_locale = locale;
    // The report holds no formatted text, so it need not be made again.
    emit reportChanged();
}

int UsageReportModel::days() const
{
    if (m_range == QLatin1String("day"))
        return 1;
    // "week" and any unknown range both count as 7 days.
    return m_range == QLatin1String("month") ? 30 : 7;
}

QLocale UsageReportModel::qlocale() const
{
    return m_locale == QLatin1String("en") ? QLocale(QStringLiteral("en_US")) : QLocale(QStringLiteral("zh_CN"));
}

void UsageReportModel::refreshReport()
{
    if (!m_session)
        return;
    const AIModelPriceTable prices(m_session->preferences().modelPrices);
    // The session's clock gives both the time and the zone, the same source load() uses for the
    // start of its thirty days.
    m_report = AIUsageStatistics::report(m_records, prices, days(), m_session->clock().now(),
                                         m_session->clock().timeZone());
    emit reportChanged();
}

void UsageReportModel::load()
{
    if (!m_session || !m_session->dependencies().aiUsage)
        return;
    // If loads 4 and 5 overlap, the counter stands at 5, so the answer to 4 is dropped even when
    // it arrives last.
    const quint64 generation = ++m_loadGeneration;
    const QDateTime since = AIUsageStatistics::rangeStart(30, m_session->clock().now(), m_session->clock().timeZone());
    // The lambda captures nothing, because the closure is gone once the coroutine first suspends.
    // Parameters are copied into the coroutine's frame: the shared pointer keeps the repository
    // alive, and the QPointer shows whether the model still exists.
    [](QPointer<UsageReportModel> self, std::shared_ptr<AIUsageRepository> repository, QDateTime since,
       quint64 generation) -> QCoro::Task<> {
        QList<AIUsageRecord> records;
        std::exception_ptr failure;
        try {
            records = co_await repository->records(since);
        } catch (...) {
            // Only stored here, and handled after the check below, which must come before any use
            // of the model.
            failure = std::current_exception();
        }
        if (!self || generation != self->m_loadGeneration)
            co_return;
        if (failure && self->m_session)
            self->m_session->setCurrentError(errorMessage(failure, QStringLiteral("本地数据处理失败")));
        // After a failed read this list is empty, so the report falls to no usage instead of
        // keeping the old figures.
        self->m_records = std::move(records);
        // Set before refreshReport(), whose reportChanged is also the notification for hasLoaded.
        self->m_hasLoaded = true;
        self->refreshReport();
        emit self->loaded();
    }(this, m_session->dependencies().aiUsage, since, generation);
}

void UsageReportModel::clear()
{
    if (!m_session || !m_session->dependencies().aiUsage)
        return;
    [](QPointer<UsageReportModel> self, std::shared_ptr<AIUsageRepository> repository) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await repository->deleteAll();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure && self->m_session)
            self->m_session->setCurrentError(errorMessage(failure, QStringLiteral("本地数据处理失败")));
        // Also after a failed deletion, so the report shows what the repository still holds.
        self->load();
    }(this, m_session->dependencies().aiUsage);
}

QString UsageReportModel::costText() const { return UsageFormat{qlocale()}.cost(m_report.totals.costs); }

QString UsageReportModel::tokensText() const { return UsageFormat{qlocale()}.tokens(m_report.totals.totalTokens()); }

QString UsageReportModel::requestsText() const { return qlocale().toString(m_report.totals.requests); }

qint64 UsageReportModel::topTokens() const
{
    qint64 top = 0;
    for (const AIUsageDay& day : m_report.daily)
        top = std::max(top, day.totals.totalTokens());
    return top;
}

namespace {

// Without the sum that overflows on saturated totals; both positive.
qint64 intervalsOf(qint64 ceiling, qint64 step)
{
    // Division rounded up: a ceiling of 12 with a step of 5 gives 2 + 1 = 3 intervals.
    return ceiling / step + (ceiling % step != 0 ? 1 : 0);
}

}  // namespace

// Tries 1, 2, 5, 10, 20, 50 and so on, and takes the first step that needs at most five intervals.
// For 1234, a step of 100 needs 13 and 200 needs 7, but 500 needs 3 and is chosen. A top of 0
// counts as 1, which gives a step of 1.
qint64 UsageReportModel::axisStep(qint64 top)
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    const qint64 ceiling = std::max<qint64>(top, 1);
    for (qint64 magnitude = 1;; magnitude *= 10) {
        for (const qint64 factor : {1, 2, 5}) {
            // Tested by division before the multiplication, which could overflow. Returning the
            // ceiling as the step leaves an axis of one interval.
            if (magnitude > largest / factor)
                return ceiling;
            const qint64 step = factor * magnitude;
            const qint64 intervals = intervalsOf(ceiling, step);
            // The top mark must be a count too.
            if (intervals <= 5 && intervals <= largest / step)
                return step;
        }
        // Guards the loop's own multiplication by ten in the same way.
        if (magnitude > largest / 10)
            return ceiling;
    }
}

QVariantList UsageReportModel::axisMarks() const
{
    const qint64 step = axisStep(topTokens());
    const qint64 ceiling = std::max<qint64>(topTokens(), 1);
    const qint64 intervals = intervalsOf(ceiling, step);
    const UsageFormat format{qlocale()};
    QVariantList marks;
    // Both ends are included, so there is one mark more than intervals: a top of 1234 gives 0,
    // 500, 1000 and 1500. There is at least one interval, so the fraction never divides by zero.
    for (qint64 i = 0; i <= intervals; ++i)
        marks.append(QVariantMap{{QStringLiteral("fraction"), double(i) / double(intervals)},
                                 {QStringLiteral("label"), format.tokens(i * step)}});
    return marks;
}

QVariantList UsageReportModel::bars() const
{
    const qint64 step = axisStep(topTokens());
    const qint64 ceiling = std::max<qint64>(topTokens(), 1);
    // Bars are measured against the rounded top of the axis, as the marks are, not against the
    // highest day: 1234 on an axis to 1500 reaches about 0.82. Both functions must derive the step
    // alike, or bars and marks drift apart.
    const double axisTop = double(intervalsOf(ceiling, step) * step);
    const bool everyDay = m_report.daily.size() <= 7;
    QVariantList bars;
    for (qsizetype i = 0; i < m_report.daily.size(); ++i) {
        const AIUsageDay& day = m_report.daily[i];
        const QDate date = day.day.date();
        // Up to seven days are all labelled; thirty days get labels at indexes 0, 5, 10, 15, 20
        // and 25.
        const bool labelled = everyDay || i % 5 == 0;
        bars.append(QVariantMap{
            {QStringLiteral("label"), labelled ? QString::number(date.month()) + QLatin1Char('/') + QString::number(date.day()) : QString()},
            {QStringLiteral("tokens"), day.totals.totalTokens()},
            {QStringLiteral("fraction"), double(day.totals.totalTokens()) / axisTop}});
    }
    return bars;
}

QVariantList UsageReportModel::features() const
{
    const UsageFormat format{qlocale()};
    QVariantList rows;
    for (const AIUsageFeatureBreakdown& row : m_report.byFeature)
        rows.append(QVariantMap{{QStringLiteral("title"), QString::fromUtf8(featureTitle(row.feature))},
                                {QStringLiteral("summary"), format.summary(row.totals)}});
    return rows;
}

QVariantList UsageReportModel::models() const
{
    const UsageFormat format{qlocale()};
    // Translated here because it becomes part of the finished summary, unlike the feature titles,
    // which leave as keys.
    const QString unpriced = localizedString(QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "未设价格")), qlocale());
    QVariantList rows;
    for (const AIUsageModelBreakdown& row : m_report.byModel)
        rows.append(QVariantMap{{QStringLiteral("modelIdentifier"), row.modelIdentifier},
                                {QStringLiteral("summary"), format.summary(row.totals, unpriced)}});
    return rows;
}

}  // namespace sovri
