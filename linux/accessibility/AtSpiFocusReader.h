#pragma once

#include "linux/accessibility/AccessibleFocus.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEventListener AtspiEventListener;
typedef struct _AtspiEvent AtspiEvent;

namespace sovri {

// Finds and reads the focused accessible element. Lives on the accessibility worker and is used
// only there (AtSpiWorker::shared()); `shared()` must be called from the worker.
//
// The focus is followed through focus events; an application that set its focus before we listened
// sent none we could see, so a missing or stale focus is found by walking the active window of
// the application that owns the focused X window.
class AtSpiFocusReader {
public:
    static AtSpiFocusReader& shared();

    // Starts following focus events on the shared worker (from any thread), so that
    // passwordFieldFocused() has an answer before the first read.
    static void follow();
    // Whether the last focus event put the focus on a password field, and it has not left it since.
    // Any thread, at once: an atomic read, never a call on the bus.
    static bool passwordFieldFocused() { return s_passwordFieldFocused.load(std::memory_order_relaxed); }
    // Called on the worker each time passwordFieldFocused() changes; one listener at a time, and
    // none once this returns with an empty one.
    static void setPasswordFieldListener(std::function<void()> listener);

    // The focus inside the accessible application of `processIdentifier` (the owner of the active
    // X window); with no process, the last focus event's element if it still has the focus.
    // `readText`: also read the value, selection and caret of a non-password element.
    AccessibleFocus read(std::optional<qint32> processIdentifier, bool readText);

    // The whole text of the element named `identity` if it is still focused in `processIdentifier`.
    // Absent when the focus moved or the element has no text.
    struct ValueReading {
        bool sameElement = false;
        bool secure = false;
        std::optional<QString> value;
    };
    ValueReading readValue(std::optional<qint32> processIdentifier, const AccessibleElementIdentity& identity);

    // Text-change events seen for `identity` while it is watched (monotonic counter; events only
    // come from toolkits that send them: Qt Quick fields send none).
    quint64 textChanges(const AccessibleElementIdentity& identity) const;

    // Keeps the reader counting the text events of one element while it lives: the reader listens
    // to text events only while some element is watched, since every application on the bus sends
    // each of its text changes to a listener. Made and dropped on any thread; the work goes to the
    // worker, in order with the jobs that read the count.
    class TextChangeWatch {
    public:
        explicit TextChangeWatch(AccessibleElementIdentity identity);
        ~TextChangeWatch();
        TextChangeWatch(const TextChangeWatch&) = delete;
        TextChangeWatch& operator=(const TextChangeWatch&) = delete;

    private:
        const AccessibleElementIdentity m_identity;
    };

private:
    AtSpiFocusReader();
    ~AtSpiFocusReader() = delete;

    AtspiAccessible* focusedElement(std::optional<qint32> processIdentifier, AtspiAccessible** application);
    static void onEvent(AtspiEvent* event, void* self);
    void watchTextChanges(const AccessibleElementIdentity& identity);
    void unwatchTextChanges(const AccessibleElementIdentity& identity);
    static void setPasswordFieldFocused(bool focused);

    const bool m_connected;
    AtspiAccessible* m_lastFocus = nullptr;
    AtspiEventListener* m_listener = nullptr;
    struct WatchedText {
        int watches = 0;
        quint64 changes = 0;
    };
    QHash<QString, WatchedText> m_watchedText;  // by bus name and path
    static inline std::atomic<bool> s_passwordFieldFocused = false;
};

}  // namespace sovri
