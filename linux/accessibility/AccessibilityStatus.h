#pragma once

#include <QFuture>
#include <QObject>
#include <QThread>

#include <atomic>

namespace sovri {

class AccessibilityStatusFollower;

// The desktop's accessibility switch (org.a11y.Status.IsEnabled of the session bus's org.a11y.Bus)
// and the display's XTest, read on a thread of its own and kept, so that readers on any thread,
// the user-interface thread's key presses and pastes among them, get the answer at once. The
// switch is followed through the bus's PropertiesChanged and the service's arrival and departure;
// changed() reports each new answer. Until the first reading is in, the answer is "off".
class AccessibilityStatus final : public QObject {
    Q_OBJECT

public:
    AccessibilityStatus();
    ~AccessibilityStatus() override;
    AccessibilityStatus(const AccessibilityStatus&) = delete;
    AccessibilityStatus& operator=(const AccessibilityStatus&) = delete;

    // The process's one status, made on first use; it goes with the application object.
    static AccessibilityStatus& shared();

    bool busEnabled() const { return m_busEnabled.load(); }
    bool xtestPresent() const { return m_xtestPresent.load(); }
    // Both: other applications may be read and keys posted into them.
    bool authorized() const { return xtestPresent() && busEnabled(); }
    // Whether the first reading is in.
    bool settled() const { return m_settled.load(); }

    // Reads the switch again; completes with busEnabled() once it is stored.
    QFuture<bool> refresh();
    // Switches accessibility on, as the user asked, and reads it back; completes with what was
    // read (a desktop may refuse, or nothing may own the bus).
    QFuture<bool> enable();

signals:
    // A reading changed the answers; emitted on the status's own thread with authorized().
    void changed(bool authorized);

private:
    friend class AccessibilityStatusFollower;
    void store(bool busEnabled, bool xtestPresent);

    QThread m_thread;
    AccessibilityStatusFollower* m_follower = nullptr;  // lives on m_thread
    std::atomic<bool> m_busEnabled = false;
    std::atomic<bool> m_xtestPresent = false;
    std::atomic<bool> m_settled = false;
};

}  // namespace sovri
