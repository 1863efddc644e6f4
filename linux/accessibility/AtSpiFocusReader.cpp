/*
 * Follows the keyboard focus through libatspi events and reads the focused element on demand.
 * Focus events update the remembered element and an atomic password flag, and text events raise
 * counters for watched elements. A read first tries the remembered element, then searches the
 * windows of the given process, and collects its details in stages, stopping early when something
 * needed is missing. The remembered element and the watch table have no lock, so they may be
 * touched only on the worker; the password flag and its listener are shared with other threads.
 */
#include "linux/accessibility/AtSpiFocusReader.h"

#include "linux/accessibility/AccessibleTextOffsets.h"
#include "linux/accessibility/AtSpiWorker.h"

#include <atspi/atspi.h>

#include <memory>
#include <mutex>

namespace sovri {

namespace {

// Owned references and strings of libatspi.
struct ObjectUnref {
    void operator()(void* object) const { if (object) g_object_unref(object); }
};
// Holds one reference and drops it at the end of the scope, so a function that hands an object on
// must release it or take another reference.
template<typename T> using Ref = std::unique_ptr<T, ObjectUnref>;
// A listener is handed its own copy of each event.
struct EventFree {
    void operator()(AtspiEvent* event) const { g_boxed_free(ATSPI_TYPE_EVENT, event); }
};
// GLib expects an error pointer to be null when a call begins, so each call gets a sink of its
// own, also inside loops. The overloaded & lets the sink be passed directly as the GError**
// argument.
struct ErrorSink {
    GError* error = nullptr;
    ~ErrorSink() { if (error) g_error_free(error); }
    GError** operator&() { return &error; }
    bool failed() const { return error != nullptr; }
};

// Takes ownership of the string and frees it. Null becomes absent, but an empty string stays a
// present, empty value.
std::optional<QString> takeString(gchar* value)
{
    if (!value)
        return std::nullopt;
    QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

AccessibleElementIdentity identityOf(AtspiAccessible* accessible)
{
    auto* object = ATSPI_OBJECT(accessible);
    return {QString::fromUtf8(object->app ? object->app->bus_name : ""), QString::fromUtf8(object->path)};
}

// A newline can occur in neither a D-Bus bus name nor an object path, so two different identities
// cannot give the same key.
QString keyOf(const AccessibleElementIdentity& identity) { return identity.busName + QLatin1Char('\n') + identity.path; }

std::optional<ScreenRect> extents(AtspiAccessible* accessible)
{
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
    if (!component)
        return std::nullopt;
    ErrorSink error;
    AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
    if (!rect)
        return std::nullopt;
    const ScreenRect frame {double(rect->x), double(rect->y), double(rect->width), double(rect->height)};
    g_free(rect);
    // A rectangle without area counts as no frame.
    if (frame.width <= 0 || frame.height <= 0)
        return std::nullopt;
    return frame;
}

// Depth-first search for the focused descendant, bounded: a window can hold a large document.
AtspiAccessible* findFocused(AtspiAccessible* node, int depth, int& budget)
{
    // The budget is shared by the whole recursion and loses one for each node visited, while the
    // depth limit bounds a single branch. Reaching either looks the same to the caller as finding
    // nothing.
    if (--budget < 0 || depth > 48)
        return nullptr;
    // The extra reference keeps the node alive when the Ref of the calling level lets go of it;
    // the final caller must drop it.
    if (hasState(node, ATSPI_STATE_FOCUSED))
        return static_cast<AtspiAccessible*>(g_object_ref(node));
    ErrorSink error;
    const int count = atspi_accessible_get_child_count(node, &error);
    for (int i = 0; i < count && budget > 0; ++i) {
        ErrorSink childError;
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, &childError));
        if (!child)
            continue;
        if (AtspiAccessible* found = findFocused(child.get(), depth + 1, budget))
            return found;
    }
    return nullptr;
}

// The element's whole text; absent when it cannot be read.
std::optional<QString> wholeText(AtspiText* text)
{
    ErrorSink countError;
    const gint count = atspi_text_get_character_count(text, &countError);
    if (countError.failed() || count < 0)
        return std::nullopt;
    ErrorSink textError;
    return takeString(atspi_text_get_text(text, 0, count, &textError));
}

// Guards the listener, which is set from one thread and called from another.
std::mutex passwordFieldListenerLock;
std::function<void()> passwordFieldListener;

}  // namespace

void AtSpiFocusReader::setPasswordFieldListener(std::function<void()> listener)
{
    std::lock_guard lock(passwordFieldListenerLock);
    passwordFieldListener = std::move(listener);
}

void AtSpiFocusReader::setPasswordFieldFocused(bool focused)
{
    // Only a real change goes on to the listener: moving from one password field to another
    // exchanges true for true and stops here. The flag is stored first, so the listener already
    // sees the new value.
    if (s_passwordFieldFocused.exchange(focused) == focused)
        return;
    // The lock is held during the call, so replacing the listener waits for a running call to end.
    // For the same reason the listener must not call setPasswordFieldListener itself, which would
    // deadlock.
    std::lock_guard lock(passwordFieldListenerLock);
    if (passwordFieldListener)
        passwordFieldListener();
}

AtSpiFocusReader& AtSpiFocusReader::shared()
{
    // Never destroyed: its references belong to the worker thread, which may still run while the
    // process's statics are torn down.
    static AtSpiFocusReader* reader = new AtSpiFocusReader;
    return *reader;
}

void AtSpiFocusReader::follow()
{
    // The job only has to touch shared(): the first call constructs the reader, which registers
    // for focus events, and later ones change nothing.
    AtSpiWorker::shared().postDetached([] { shared(); });
}

AtSpiFocusReader::AtSpiFocusReader() : m_connected(AtSpiWorker::shared().connected())
{
    // Without an accessibility bus every libatspi call that needs it aborts the process (g_error),
    // so nothing is asked of it: the focus then reads as unknown.
    if (!m_connected)
        return;
    // `this` is handed over as plain user data, which is sound because the reader lives as long as
    // the process.
    m_listener = atspi_event_listener_new(&AtSpiFocusReader::onEvent, this, nullptr);
    ErrorSink focusError;
    atspi_event_listener_register(m_listener, "object:state-changed:focused", &focusError);
}

void AtSpiFocusReader::onEvent(AtspiEvent* event, void* data)
{
    // Frees the event on every way out, including the early return.
    const std::unique_ptr<AtspiEvent, EventFree> owned(event);
    auto* self = static_cast<AtSpiFocusReader*>(data);
    if (!event->source)
        return;
    const QByteArray type(event->type);
    if (type.startsWith("object:state-changed:focused")) {
        // A non-zero detail1 means the element gained the focus, zero that it lost it.
        if (event->detail1) {
            // Dropping the old reference first is fine even if it is the same object, since the
            // event still holds its source.
            if (self->m_lastFocus)
                g_object_unref(self->m_lastFocus);
            self->m_lastFocus = static_cast<AtspiAccessible*>(g_object_ref(event->source));
            // The role is read once per element and then cached by libatspi.
            ErrorSink roleError;
            setPasswordFieldFocused(atspi_accessible_get_role(event->source, &roleError) == ATSPI_ROLE_PASSWORD_TEXT);
        } else if (self->m_lastFocus && keyOf(identityOf(event->source)) == keyOf(identityOf(self->m_lastFocus))) {
            // Left with nothing focused that we can see (a window without accessibility): not secure
            // by our reading any more.
            setPasswordFieldFocused(false);
        }
    } else if (type.startsWith("object:text-changed")) {
        // Events already queued when the last watch ended still arrive.
        if (const auto watched = self->m_watchedText.find(keyOf(identityOf(event->source)));
            watched != self->m_watchedText.end())
            ++watched->changes;
    }
}

quint64 AtSpiFocusReader::textChanges(const AccessibleElementIdentity& identity) const
{
    // An element that is not watched reads as 0. The count goes away with its last watch, so two
    // counts can be compared only while one watch spans both.
    return m_watchedText.value(keyOf(identity)).changes;
}

void AtSpiFocusReader::watchTextChanges(const AccessibleElementIdentity& identity)
{
    if (!m_connected)
        return;
    // Tested before the entry is added below, so that only the first watched element registers for
    // text events. Further watches on the same element just raise its `watches`.
    if (m_watchedText.isEmpty()) {
        ErrorSink error;
        atspi_event_listener_register(m_listener, "object:text-changed", &error);
    }
    ++m_watchedText[keyOf(identity)].watches;
}

void AtSpiFocusReader::unwatchTextChanges(const AccessibleElementIdentity& identity)
{
    const auto watched = m_watchedText.find(keyOf(identity));
    // With two watches on one element, the first drop leaves 1 and returns; the second reaches 0
    // and removes the entry. An unknown element, as when there is no bus, is ignored.
    if (watched == m_watchedText.end() || --watched->watches > 0)
        return;
    m_watchedText.erase(watched);
    // Checked after the erase, so that dropping the last element ends the text events.
    if (m_watchedText.isEmpty()) {
        ErrorSink error;
        atspi_event_listener_deregister(m_listener, "object:text-changed", &error);
    }
}

AtSpiFocusReader::TextChangeWatch::TextChangeWatch(AccessibleElementIdentity identity) : m_identity(std::move(identity))
{
    // The job carries its own copy of the identity, because the watch may be gone before the job
    // runs.
    AtSpiWorker::shared().postDetached([identity = m_identity] { shared().watchTextChanges(identity); });
}

AtSpiFocusReader::TextChangeWatch::~TextChangeWatch()
{
    AtSpiWorker::shared().postDetached([identity = m_identity] { shared().unwatchTextChanges(identity); });
}

// Hands the caller one reference each to the element and, through `application`, to its
// application. An application without an element means that the process was found but no focus in
// it; both null means that nothing was found.
AtspiAccessible* AtSpiFocusReader::focusedElement(std::optional<qint32> processIdentifier, AtspiAccessible** application)
{
    *application = nullptr;
    if (!m_connected)
        return nullptr;
    // The last focus event, while its element still holds the focus in the right process.
    if (m_lastFocus && hasState(m_lastFocus, ATSPI_STATE_FOCUSED)) {
        ErrorSink error;
        Ref<AtspiAccessible> app(atspi_accessible_get_application(m_lastFocus, &error));
        ErrorSink pidError;
        // With a process given, a remembered element of another process is passed over and the
        // search below runs instead.
        if (app && (!processIdentifier || qint32(atspi_accessible_get_process_id(app.get(), &pidError)) == *processIdentifier)) {
            *application = app.release();
            return static_cast<AtspiAccessible*>(g_object_ref(m_lastFocus));
        }
    }
    // Without a process there is no application to search, so only the remembered element could
    // have answered.
    if (!processIdentifier)
        return nullptr;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    ErrorSink countError;
    const int apps = atspi_accessible_get_child_count(desktop.get(), &countError);
    for (int i = 0; i < apps; ++i) {
        ErrorSink error;
        Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        ErrorSink pidError;
        // The first application with this process identifier settles the result: its windows are
        // searched and no later application is tried.
        if (!app || qint32(atspi_accessible_get_process_id(app.get(), &pidError)) != *processIdentifier)
            continue;
        // Active windows first, then the rest.
        ErrorSink windowsError;
        const int windows = atspi_accessible_get_child_count(app.get(), &windowsError);
        for (int pass = 0; pass < 2; ++pass) {
            for (int w = 0; w < windows; ++w) {
                ErrorSink windowError;
                Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(app.get(), w, &windowError));
                // Pass 0 keeps the windows whose ACTIVE state is set and pass 1 those where it is
                // not, so the second pass skips what the first one covered.
                if (!window || hasState(window.get(), ATSPI_STATE_ACTIVE) != (pass == 0))
                    continue;
                // Each window starts with a fresh budget, so a huge document in one does not use
                // up the search of the next.
                int budget = 4000;
                if (AtspiAccessible* found = findFocused(window.get(), 0, budget)) {
                    *application = app.release();
                    return found;
                }
            }
        }
        *application = app.release();
        return nullptr;
    }
    return nullptr;
}

AccessibleFocus AtSpiFocusReader::read(std::optional<qint32> processIdentifier, bool readText)
{
    AccessibleFocus focus;
    AtspiAccessible* rawApplication = nullptr;
    // The call must come before the next line, which takes over the application reference it wrote
    // into rawApplication.
    Ref<AtspiAccessible> element(focusedElement(processIdentifier, &rawApplication));
    Ref<AtspiAccessible> application(rawApplication);
    if (!application)
        return focus;
    focus.applicationFound = true;
    {
        ErrorSink error;
        const guint pid = atspi_accessible_get_process_id(application.get(), &error);
        // A failed or zero process identifier stays absent rather than being reported as a number.
        if (!error.failed() && pid > 0)
            focus.processIdentifier = qint32(pid);
        ErrorSink nameError;
        focus.applicationName = takeString(atspi_accessible_get_name(application.get(), &nameError));
        if (focus.applicationName && focus.applicationName->isEmpty())
            focus.applicationName.reset();
    }
    if (!element)
        return focus;

    focus.element = identityOf(element.get());
    ErrorSink roleError;
    const AtspiRole role = atspi_accessible_get_role(element.get(), &roleError);
    ErrorSink roleNameError;
    focus.role = takeString(atspi_accessible_get_role_name(element.get(), &roleNameError));
    focus.secure = role == ATSPI_ROLE_PASSWORD_TEXT;
    focus.terminal = role == ATSPI_ROLE_TERMINAL;
    focus.frame = extents(element.get());

    // The top-level window: the ancestor whose parent is the application.
    Ref<AtspiAccessible> node(static_cast<AtspiAccessible*>(g_object_ref(element.get())));
    // Climbs one parent at a time: for a field in a panel in a frame, the frame is the node whose
    // parent is the application, so it gives title and rectangle. A broken chain leaves both
    // absent, and the limit ends a chain that loops.
    for (int depth = 0; depth < 64; ++depth) {
        ErrorSink parentError;
        Ref<AtspiAccessible> parent(atspi_accessible_get_parent(node.get(), &parentError));
        if (!parent)
            break;
        ErrorSink parentRoleError;
        if (atspi_accessible_get_role(parent.get(), &parentRoleError) == ATSPI_ROLE_APPLICATION) {
            ErrorSink titleError;
            focus.windowTitle = takeString(atspi_accessible_get_name(node.get(), &titleError));
            focus.windowFrame = extents(node.get());
            break;
        }
        node = std::move(parent);
    }

    Ref<AtspiText> text(atspi_accessible_get_text_iface(element.get()));
    focus.hasText = text != nullptr;
    // This must stay ahead of the text calls below, since it is what keeps a password field's
    // content from being requested.
    if (!text || !readText || focus.secure)
        return focus;
    focus.value = wholeText(text.get());
    // The offsets read below mean nothing without the text they count in, so no selection is
    // reported either.
    if (!focus.value)
        return focus;
    ErrorSink selectionsError;
    const gint selections = atspi_text_get_n_selections(text.get(), &selectionsError);
    std::optional<std::pair<qint64, qint64>> range;
    // Only the first selection is used, even if the element has several.
    if (!selectionsError.failed() && selections > 0) {
        ErrorSink selectionError;
        if (AtspiRange* selection = atspi_text_get_selection(text.get(), 0, &selectionError)) {
            range = std::pair<qint64, qint64>(selection->start_offset, selection->end_offset);
            g_free(selection);
        }
    }
    // Without a readable selection the caret stands in as an empty range: a caret at 5 becomes (5,
    // 5).
    if (!range) {
        ErrorSink caretError;
        const gint caret = atspi_text_get_caret_offset(text.get(), &caretError);
        if (!caretError.failed() && caret >= 0)
            range = std::pair<qint64, qint64>(caret, caret);
    }
    if (range) {
        ErrorSink toolkitError;
        // Asked of the application: only its root object knows its toolkit.
        const auto toolkit = takeString(atspi_accessible_get_toolkit_name(application.get(), &toolkitError));
        const bool utf16Offsets = toolkit == QStringLiteral("Qt");
        focus.selectedRange = AccessibleTextOffsets::utf16Range(*focus.value, range->first, range->second, utf16Offsets);
        // Cut from the value already read rather than asked of the application, so that text,
        // range and value agree.
        focus.selectedText = focus.value->mid(focus.selectedRange->location, focus.selectedRange->length);
    }
    return focus;
}

AtSpiFocusReader::ValueReading AtSpiFocusReader::readValue(std::optional<qint32> processIdentifier,
                                                           const AccessibleElementIdentity& identity)
{
    ValueReading reading;
    AtspiAccessible* rawApplication = nullptr;
    Ref<AtspiAccessible> element(focusedElement(processIdentifier, &rawApplication));
    Ref<AtspiAccessible> application(rawApplication);
    // Finds the focus anew and compares identities, so text is never returned for an element other
    // than the one asked for; after a move all fields keep their defaults.
    if (!element || identityOf(element.get()) != identity)
        return reading;
    reading.sameElement = true;
    ErrorSink roleError;
    reading.secure = atspi_accessible_get_role(element.get(), &roleError) == ATSPI_ROLE_PASSWORD_TEXT;
    // The role is checked before the text interface is requested, so a password field reports only
    // `secure`.
    if (reading.secure)
        return reading;
    Ref<AtspiText> text(atspi_accessible_get_text_iface(element.get()));
    if (!text)
        return reading;
    // Can still be absent with `sameElement` set, when the text cannot be read.
    reading.value = wholeText(text.get());
    return reading;
}

}  // namespace sovri
