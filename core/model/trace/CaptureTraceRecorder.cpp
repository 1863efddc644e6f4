/*
 * Keeps at most one trace and guards the changes made to it. begin() installs a trace, mark() and
 * setProcessingRoute() reach it only when the id matches, and finish() closes it and hands it
 * over, leaving the recorder empty until the next begin().
 */
#include "core/model/trace/CaptureTraceRecorder.h"

namespace sovri {

std::optional<CaptureTrace> CaptureTraceRecorder::begin(CaptureTrace trace)
{
    std::optional<CaptureTrace> replaced;
    if (m_current && !m_current->isFinished())
        replaced = std::move(m_current);
    m_current = std::move(trace);
    return replaced;
}

bool CaptureTraceRecorder::mark(CaptureMilestone milestone, const QUuid& id, MonotonicInstant at)
{
    if (!m_current || m_current->id() != id)
        return false;
    return m_current->mark(milestone, at);
}

void CaptureTraceRecorder::setProcessingRoute(HistoryProcessingRoute route, const QUuid& id)
{
    if (m_current && m_current->id() == id && !m_current->isFinished())
        m_current->setProcessingRoute(route);
}

std::optional<CaptureTrace> CaptureTraceRecorder::finish(CaptureTraceOutcome outcome, std::optional<QString> errorKind,
                                                         MonotonicInstant at)
{
    if (!m_current || m_current->isFinished())
        return std::nullopt;
    m_current->finish(outcome, std::move(errorKind), at);
    std::optional<CaptureTrace> finished = std::move(m_current);
    // A moved-from optional still holds a value, so without this reset current() would go on
    // showing an emptied-out trace.
    m_current.reset();
    return finished;
}

}  // namespace sovri
