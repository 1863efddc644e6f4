/*
 * Turns each presentation request into a line of the shared call log and changes nothing on the
 * desktop. The appearance is only logged; the answer is whatever scheme holds at that moment.
 */
#include "tests/support/session/LoggingSystemPresentation.h"

namespace sovri {

LoggingSystemPresentation::LoggingSystemPresentation(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingSystemPresentation::~LoggingSystemPresentation() = default;

QString LoggingSystemPresentation::applyAppearance(AppAppearance appearance)
{
    m_log->record(QStringLiteral("presentation.applyAppearance(%1)").arg(json::caseName(appearance)));
    return scheme;
}

void LoggingSystemPresentation::setShowsInTaskbar(bool shows)
{
    m_log->record(QStringLiteral("presentation.setShowsInTaskbar(%1)").arg(shows ? u"true" : u"false"));
}

}  // namespace sovri
