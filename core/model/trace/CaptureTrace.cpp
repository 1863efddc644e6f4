/*
 * Records when one capture reached each milestone and turns those instants into seconds. The
 * constructor stores the first two, mark() adds others, and finish() sets the outcome, which is
 * what isFinished() tests. Offsets and durations are worked out on demand from the stored
 * instants. errorKindOf() uses no trace and makes a label from an exception.
 */
#include "core/model/trace/CaptureTrace.h"

#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace sovri {

CaptureTrace::CaptureTrace(QUuid id, CaptureMode mode, IntelligenceMode intelligenceMode,
                           MonotonicInstant pressedAt, MonotonicInstant handledAt)
    : m_id(id), m_mode(mode), m_intelligenceMode(intelligenceMode), m_origin(pressedAt)
{
    m_instants.insert(CaptureMilestone::hotkeyPressed, pressedAt);
    // With a press at 5.00 s and a handling time given as 4.98 s, 5.00 is stored, so the dispatch
    // lasts 0 and not -0.02 s.
    m_instants.insert(CaptureMilestone::hotkeyHandled, std::max(handledAt, pressedAt));
}

bool CaptureTrace::mark(CaptureMilestone milestone, MonotonicInstant at)
{
    // `finished` is refused so that its instant cannot exist without an outcome. The order of
    // instants is not checked, which is why a duration can be negative.
    if (isFinished() || milestone == CaptureMilestone::finished || m_instants.contains(milestone))
        return false;
    m_instants.insert(milestone, at);
    return true;
}

bool CaptureTrace::finish(CaptureTraceOutcome outcome, std::optional<QString> errorKind, MonotonicInstant at)
{
    if (isFinished())
        return false;
    m_outcome = outcome;
    m_errorKind = std::move(errorKind);
    // Written straight to the map, since mark() would refuse this milestone.
    m_instants.insert(CaptureMilestone::finished, at);
    return true;
}

std::optional<double> CaptureTrace::offset(CaptureMilestone milestone) const
{
    const auto found = m_instants.constFind(milestone);
    if (found == m_instants.constEnd())
        return std::nullopt;
    return timeInterval(*found - m_origin);
}

QMap<CaptureMilestone, double> CaptureTrace::offsets() const
{
    QMap<CaptureMilestone, double> result;
    for (auto it = m_instants.constBegin(); it != m_instants.constEnd(); ++it)
        result.insert(it.key(), timeInterval(it.value() - m_origin));
    return result;
}

std::optional<double> CaptureTrace::duration(const CaptureTraceSegment& segment) const
{
    const auto from = m_instants.constFind(segment.from);
    const auto to = m_instants.constFind(segment.to);
    if (from == m_instants.constEnd() || to == m_instants.constEnd())
        return std::nullopt;
    return timeInterval(*to - *from);
}

std::optional<CaptureMilestone> CaptureTrace::lastReachedMilestone() const
{
    std::optional<CaptureMilestone> latest;
    MonotonicInstant latestAt{};
    for (auto it = m_instants.constBegin(); it != m_instants.constEnd(); ++it) {
        if (it.key() == CaptureMilestone::finished)
            continue;
        // Compares instants, not case order: audioFormatNegotiated at 0.30 s and `listening` at
        // 0.40 s give `listening`. On a tie the earlier case stays, because the map is walked in
        // case order and the test is strict.
        if (!latest || it.value() > latestAt) {
            latest = it.key();
            latestAt = it.value();
        }
    }
    return latest;
}

namespace {

QString demangled(const char* name)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it is released with free and not delete.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         &std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

}  // namespace

QString CaptureTrace::errorKindOf(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it is answered here with a null
    // string.
    if (!error)
        return {};
    try {
        // Rethrowing recovers the error's type. The first matching handler runs, so the specific
        // types must stay above std::exception.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return QStringLiteral("cancelled");
    } catch (const SovriError& sovriError) {
        return sovriError.kindName();
    } catch (const std::exception& other) {
        return demangled(typeid(other).name());
    } catch (...) {
        // Here there is no object to apply typeid to, so the runtime is asked for the type in
        // flight; a thrown int gives "int".
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type ? demangled(type->name()) : QStringLiteral("unknown");
    }
}

}  // namespace sovri
