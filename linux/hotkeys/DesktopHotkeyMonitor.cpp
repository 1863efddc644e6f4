/*
 * Joins two shortcut sources, X11 and the desktop, into one stream of triggers. start stores the
 * handler under a new generation number, then gives each source a callback that drops reports of
 * an older generation and passes the rest to fromX11 or fromDesktop. Both take m_lock, ask
 * mergesWithOther whether the other source has already reported the gesture, and call the handler
 * with the lock still held. The handler must therefore not call back into this object's locking
 * methods. Calls into the two sources are made outside the lock.
 */
#include "linux/hotkeys/DesktopHotkeyMonitor.h"

#include "core/model/hotkeys/HotkeyNormalization.h"
#include "linux/hotkeys/HotkeyGestureMachine.h"

#include <QtGlobal>

#include <algorithm>
#include <utility>

namespace sovri {

DesktopShortcutKind desktopShortcutKind(const QProcessEnvironment& environment)
{
    // Either sign is enough: the exact session type, or a non-empty display name when the type is
    // missing or different.
    const bool wayland = environment.value(QStringLiteral("XDG_SESSION_TYPE")) == u"wayland"
                         || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    if (!wayland)
        return DesktopShortcutKind::none;
    const QStringList desktops
        = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts);
    // The first known entry decides: "ubuntu:GNOME" passes over "ubuntu" and gives gnome.
    for (const QString& desktop : desktops) {
        if (desktop.compare(u"GNOME", Qt::CaseInsensitive) == 0)
            return DesktopShortcutKind::gnome;
        if (desktop.compare(u"KDE", Qt::CaseInsensitive) == 0)
            return DesktopShortcutKind::kde;
        if (desktop.compare(u"sway", Qt::CaseInsensitive) == 0)
            return DesktopShortcutKind::sway;
    }
    return DesktopShortcutKind::none;
}

// m_definitions is built from m_options, not from the moved-from parameter, so m_options must stay
// declared before it.
DesktopHotkeyMonitor::DesktopHotkeyMonitor(std::shared_ptr<HotkeyMonitoring> x11,
                                           std::unique_ptr<DesktopShortcuts> desktop, Options options)
    : m_x11(std::move(x11)), m_desktop(std::move(desktop)), m_options(std::move(options)),
      m_definitions(HotkeyGestureMachine::normalized(m_options.definitions))
{
}

DesktopHotkeyMonitor::~DesktopHotkeyMonitor()
{
    // Both sources hold callbacks that capture this, so they are stopped while the members still
    // exist. After an earlier stop this does nothing.
    stop();
}

void DesktopHotkeyMonitor::start(Handler handler)
{
    quint64 generation = 0;
    QList<HotkeyDefinition> definitions;
    {
        std::lock_guard lock(m_lock);
        m_handler = std::move(handler);
        generation = ++m_generation;
        definitions = m_definitions;
        m_started = true;
    }
    // Reports of an earlier run carry its generation and are dropped.
    try {
        // The lock for the generation check ends before fromX11 is called, because fromX11 locks
        // the same non-recursive mutex.
        m_x11->start([this, generation](const HotkeyTrigger& trigger) {
            {
                std::lock_guard lock(m_lock);
                if (generation != m_generation)
                    return;
            }
            fromX11(trigger);
        });
    } catch (...) {
        // If X11 cannot start, the monitor goes back to stopped before the exception reaches the
        // caller, and the desktop is never started. Raising the generation disables the callback
        // that X11 may already have taken.
        std::lock_guard lock(m_lock);
        m_started = false;
        ++m_generation;
        m_handler = nullptr;
        throw;
    }
    // A missing notice function is replaced by one that does nothing, so the desktop side receives
    // a callable one.
    m_desktop->start(
        desktopDefinitions(definitions),
        [this, generation](const QString& definitionID, DesktopShortcuts::Edge edge) {
            {
                std::lock_guard lock(m_lock);
                if (generation != m_generation)
                    return;
            }
            fromDesktop(definitionID, edge);
        },
        m_options.notices ? m_options.notices : [](const QString&) {});
}

void DesktopHotkeyMonitor::update(QList<HotkeyDefinition> definitions)
{
    const QList<HotkeyDefinition> normalised = HotkeyGestureMachine::normalized(definitions);
    bool started = false;
    {
        std::lock_guard lock(m_lock);
        // After a real change the release of a hold begun earlier is ignored, since its mark is
        // gone. An update with an equal list leaves running holds alone.
        if (normalised != m_definitions)
            m_heldDesktop.clear();
        m_definitions = normalised;
        started = m_started;
    }
    // X11 takes the list as the caller gave it, while the desktop takes the normalised and
    // filtered one, and only while running. Otherwise the next start hands over the stored list.
    m_x11->update(std::move(definitions));
    if (started)
        m_desktop->update(desktopDefinitions(normalised));
}

QList<HotkeyDefinition> DesktopHotkeyMonitor::desktopDefinitions(const QList<HotkeyDefinition>& normalised) const
{
    QList<HotkeyDefinition> result;
    bool heldModifier = false;
    for (const HotkeyDefinition& definition : normalised) {
        // A desktop reports a modifier alone at its release: a hold would start when it should end.
        if (!definition.keyCode && definition.activation == ShortcutActivation::hold) {
            heldModifier = true;
            continue;
        }
        result.append(definition);
    }
    // The flag is exchanged last, so it is used up only when there is a hold to report and someone
    // to tell. The notice then appears at most once per monitor, even with concurrent calls.
    if (heldModifier && m_options.notices && !m_heldModifierNoticed.exchange(true))
        m_options.notices(QString::fromUtf8(
            QT_TRANSLATE_NOOP("Localizable", "按住单独的修饰键说话只在 X11 "
                                             "应用中有效；要在其他应用中使用，请改为“按一下开关”或换成组合键。")));
    return result;
}

void DesktopHotkeyMonitor::setConfigurationAllowed(bool allowed)
{
    bool started = false;
    QList<HotkeyDefinition> definitions;
    {
        std::lock_guard lock(m_lock);
        // The setting starts without a value, so the first call goes through even when it says
        // false. Repeating the same answer does nothing.
        if (m_configurationAllowed == allowed)
            return;
        m_configurationAllowed = allowed;
        started = m_started;
        definitions = m_definitions;
    }
    m_desktop->setConfigurationAllowed(allowed);
    if (started)
        m_desktop->update(desktopDefinitions(definitions));
}

void DesktopHotkeyMonitor::stop()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_started)
            return;
        // The state is cleared before the sources are stopped, so a report arriving in between
        // meets a new generation and no handler.
        m_started = false;
        ++m_generation;
        m_handler = nullptr;
        m_heldDesktop.clear();
        m_unmatched[0].clear();
        m_unmatched[1].clear();
    }
    m_x11->stop();
    m_desktop->stop();
}

void DesktopHotkeyMonitor::resetTransientState()
{
    {
        // The handler and the generation stay, so reports keep flowing. Only running desktop holds
        // and reports waiting for a match are forgotten.
        std::lock_guard lock(m_lock);
        m_heldDesktop.clear();
        m_unmatched[0].clear();
        m_unmatched[1].clear();
    }
    m_x11->resetTransientState();
}

// With a 400 ms window, an X11 report at 1000 is noted, and a desktop report of the same shortcut
// at 1100 removes it and returns true, so one trigger is sent. A desktop report at 1500 finds the
// X11 one expired and counts as a new gesture. A difference of exactly 400 still matches.
bool DesktopHotkeyMonitor::mergesWithOther(Source source, const QString& definitionID, Instant at, bool ending)
{
    const auto window = m_options.mergeWindow;
    for (std::deque<Report>& reports : m_unmatched) {
        while (!reports.empty() && at - reports.front().at > window)
            reports.pop_front();
    }
    // Index 0 holds the reports of X11 and index 1 those of the desktop.
    std::deque<Report>& other = m_unmatched[source == Source::x11 ? 1 : 0];
    const auto match = std::find_if(other.begin(), other.end(),
                                    [&](const Report& report) { return report.definitionID == definitionID; });
    if (match != other.end()) {
        other.erase(match);
        return true;
    }
    std::deque<Report>& own = m_unmatched[source == Source::x11 ? 0 : 1];
    // The end of a hold X RECORD saw refreshes the mark of its start instead of adding one: the
    // desktop reports the whole gesture once, at the release.
    const auto previous = std::find_if(own.begin(), own.end(),
                                       [&](const Report& report) { return report.definitionID == definitionID; });
    // A hold from 0 to 300 moves its mark to 300, so a desktop report at 650 still merges. A
    // longer hold has already lost its start mark to the pruning above, and its end is added as a
    // new entry.
    if (ending && previous != own.end())
        previous->at = at;
    else
        own.push_back(Report{definitionID, at});
    return false;
}

void DesktopHotkeyMonitor::fromX11(const HotkeyTrigger& trigger)
{
    std::lock_guard lock(m_lock);
    if (!m_handler)
        return;
    // Cancels (Escape, secure input) belong to no shortcut and only X RECORD sends them.
    if (trigger.definitionID()
        && mergesWithOther(Source::x11, *trigger.definitionID(), m_options.now(),
                           trigger.phase() == HotkeyGesturePhase::ended))
        return;
    m_handler(trigger);
}

void DesktopHotkeyMonitor::fromDesktop(const QString& definitionID, DesktopShortcuts::Edge edge)
{
    // Checked before m_lock is taken, so this callback does not run under it.
    if (m_options.secureInputCheck && m_options.secureInputCheck())
        return;
    std::lock_guard lock(m_lock);
    if (!m_handler)
        return;
    const auto definition
        = std::find_if(m_definitions.cbegin(), m_definitions.cend(),
                       [&](const HotkeyDefinition& candidate) { return candidate.id() == definitionID; });
    // A report can name a shortcut that an update has since removed.
    if (definition == m_definitions.cend())
        return;
    const Instant now = m_options.now();
    using Edge = DesktopShortcuts::Edge;
    const bool hold = definition->activation == ShortcutActivation::hold;
    if (edge == Edge::released) {
        // Only a hold that began here ends here; a toggle ignores the key's release. X RECORD never
        // saw its press (the compositor kept the keys), so there is nothing to merge.
        if (!m_heldDesktop.remove(definitionID))
            return;
        m_handler(HotkeyTrigger(definition->action, ShortcutActivation::hold, HotkeyGesturePhase::ended, definitionID));
        return;
    }
    // A merged press returns before it is marked as held, so its release is ignored too and the
    // end of the hold is left to X11.
    if (mergesWithOther(Source::desktop, definitionID, now, false))
        return;
    if (edge == Edge::pressed && hold) {
        m_heldDesktop.insert(definitionID);
        m_handler(
            HotkeyTrigger(definition->action, ShortcutActivation::hold, HotkeyGesturePhase::began, definitionID, now));
        return;
    }
    // Reached by a tap, even of a shortcut defined as a hold, and by the press of a toggle.
    // Neither leaves a held mark, so no end follows.
    m_handler(
        HotkeyTrigger(definition->action, ShortcutActivation::toggle, HotkeyGesturePhase::began, definitionID, now));
}

}  // namespace sovri
