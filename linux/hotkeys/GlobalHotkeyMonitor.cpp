/*
 * Feeds key and button records from an X server into a gesture machine and holds key grabs for the
 * shortcuts that machine matches. Calls from outside hop to one thread through runOnThread(),
 * which blocks until the job is done, while secureInputChanged() only posts. There readKeys()
 * drains the connections, onKey() and onButtonPress() turn records into events, and syncGrabs()
 * then brings the grabs in line. The held keys, the machine and the connections belong to that
 * thread and so need no lock. The handler may call back into the monitor from inside a read, which
 * much of the ordering here allows for.
 */
#include "linux/hotkeys/GlobalHotkeyMonitor.h"

#include "core/model/SovriError.h"
#include "linux/hotkeys/X11KeyGrabber.h"
#include "linux/hotkeys/X11KeyObserver.h"
#include "linux/hotkeys/X11KeyTable.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

namespace sovri {

Q_LOGGING_CATEGORY(hotkeysLog, "app.sovri.mac.hotkeys")

namespace {

using namespace std::chrono;

// Bounds how long recorded keys may wait in a server without raw input events
// (X11KeyObserver::flushServer).
constexpr milliseconds readTick{10};

// Timers take whole milliseconds. Rounding up keeps one from firing before its deadline: 1.2 ms
// becomes 2 ms, where truncation would give 1 ms.
milliseconds roundedUp(nanoseconds duration) { return ceil<milliseconds>(duration); }

}  // namespace

GlobalHotkeyMonitor::GlobalHotkeyMonitor() : GlobalHotkeyMonitor(Options{}) {}

GlobalHotkeyMonitor::GlobalHotkeyMonitor(Options options) : m_options(std::move(options))
{
    m_thread.setObjectName(QStringLiteral("hotkeys"));
    // Has no parent, because Qt refuses to move an object that has one to another thread.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();

    // Qt timers must be started and stopped on the thread they live on, so they are created there,
    // as children of m_context.
    runOnThread([this] {
        HotkeyGestureMachine::Platform platform{
            [check = m_options.secureInputCheck] { return check && check(); },
            [this] { return m_observer ? m_observer->heldModifierFlags() : quint64(0); },
            [this](quint16 keyCode) {
                const std::optional<quint8> x = X11KeyTable::xKeycode(keyCode);
                return m_observer && x && m_observer->heldKeys().test(*x);
            },
            [] { return steady_clock::now(); },
            [this](nanoseconds delay, std::function<void()> job) {
                // With m_context as the receiver the job runs on m_thread and is dropped if
                // m_context is gone by then.
                QTimer::singleShot(roundedUp(delay), Qt::PreciseTimer, m_context, std::move(job));
            },
        };
        m_machine = std::make_unique<HotkeyGestureMachine>(m_options.definitions, m_options.modifierHoldDelay,
                                                           std::move(platform));
        m_tick = new QTimer(m_context);
        m_tick->setInterval(readTick);
        QObject::connect(m_tick, &QTimer::timeout, m_context, [this] {
            readKeys();
            if (m_observer)
                m_observer->flushServer();
        });
        m_watchdog = new QTimer(m_context);
        m_watchdog->setInterval(roundedUp(m_options.secureInputPollInterval));
        QObject::connect(m_watchdog, &QTimer::timeout, m_context, [this] { pollSecureInput(); });
    });
}

GlobalHotkeyMonitor::~GlobalHotkeyMonitor()
{
    // Timers and connections are torn down on their own thread while its event loop still runs.
    // m_context goes last, after wait(), when no event can reach it any more; its remaining
    // children go with it.
    runOnThread([this] {
        stop();
        m_machine.reset();
        delete m_tick;
        delete m_watchdog;
    });
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

void GlobalHotkeyMonitor::runOnThread(const std::function<void()>& job) const
{
    // The handler runs on m_thread and may call stop() or update(). A blocking queued call from a
    // thread to itself would deadlock, so the job runs directly.
    if (QThread::currentThread() == &m_thread) {
        job();
        return;
    }
    // An exception must not escape into Qt's event loop. It is caught on m_thread and thrown again
    // in the caller, which is how start() reports a failed install().
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

// MARK: contract

void GlobalHotkeyMonitor::start(Handler handler)
{
    runOnThread([this, &handler] {
        // The handler is replaced even when keys are already observed; only the installation is
        // skipped then.
        m_machine->setHandler(std::move(handler));
        if (m_observer)
            return;
        try {
            install();
        } catch (const X11ConnectionError& error) {
            m_observing = false;
            qCWarning(hotkeysLog, "Shortcuts are off: %s", error.what());
            throw SovriError::permissionRequired(QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "辅助功能")));
        }
        m_started = true;
        if (m_options.secureInputPollInterval > nanoseconds::zero())
            m_watchdog->start();
    });
}

void GlobalHotkeyMonitor::secureInputChanged()
{
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            // Tested when the job runs, not when it is posted, so a request still queued when
            // stop() comes does nothing.
            if (m_started)
                pollSecureInput();
        },
        Qt::QueuedConnection);
}

void GlobalHotkeyMonitor::update(QList<HotkeyDefinition> definitions)
{
    runOnThread([this, &definitions] {
        // The machine goes first, because syncGrabs() reads the definitions back from it.
        m_machine->update(definitions);
        syncGrabs();
    });
}

QList<HotkeyDefinition> GlobalHotkeyMonitor::definitions() const
{
    QList<HotkeyDefinition> current;
    runOnThread([this, &current] { current = m_machine->definitions(); });
    return current;
}

void GlobalHotkeyMonitor::resetTransientState()
{
    runOnThread([this] { m_machine->resetTransientState(); });
}

void GlobalHotkeyMonitor::stop()
{
    runOnThread([this] {
        m_watchdog->stop();
        m_started = false;
        // Makes a restart() already queued stale: one posted with generation 3 finds 4 and
        // returns. Without this a stopped monitor would start observing again.
        ++m_restartGeneration;
        m_restartPending = false;
        m_machine->clear();
        removeObservation();
    });
}

QList<quint32> GlobalHotkeyMonitor::connectionIds() const
{
    QList<quint32> ids;
    runOnThread([this, &ids] {
        if (m_observer)
            ids = m_observer->connectionIds();
        if (m_grabber)
            ids.append(m_grabber->connectionId());
    });
    return ids;
}

// MARK: observation

void GlobalHotkeyMonitor::install()
{
    if (m_observer)
        return;
    // m_observer is set only once both constructors have returned. If either throws it stays null,
    // and a later start() tries again instead of taking the monitor for installed.
    auto observer = std::make_unique<X11KeyObserver>(m_options.displayName, *m_options.ledger);
    m_grabber = std::make_unique<X11KeyGrabber>(m_options.displayName);
    m_observer = std::move(observer);
    // Keys already down at this moment count as held, so their next press record is a repeat and a
    // held modifier shows in the flags.
    m_held = m_observer->heldKeys();
    m_grabsSecure = false;
    syncGrabs();
    for (const int descriptor :
         {m_observer->fileDescriptor(), m_observer->controlFileDescriptor(), m_grabber->fileDescriptor()}) {
        auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, m_context);
        QObject::connect(notifier, &QSocketNotifier::activated, m_context, [this] { readKeys(); });
        m_notifiers.push_back(notifier);
    }
    if (!m_observer->wakesOnInput()) {
        qCInfo(hotkeysLog, "The X server sends no raw input events: keys are read every %lld ms",
               static_cast<long long>(readTick.count()));
        m_tick->start();
    }
    m_observing = true;
}

void GlobalHotkeyMonitor::removeObservation()
{
    m_tick->stop();
    // The list is emptied first, and the notifiers are deleted later because this can run inside
    // the activated signal of one of them.
    for (QSocketNotifier* notifier : std::exchange(m_notifiers, {})) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    // The handler may stop or restart the monitor from inside a read: the connections being read
    // stay until the read is over.
    if (m_reading) {
        m_retiredObservers.push_back(std::move(m_observer));
        m_retiredGrabbers.push_back(std::move(m_grabber));
        return;
    }
    m_grabber.reset();
    m_observer.reset();
}

void GlobalHotkeyMonitor::readKeys()
{
    X11KeyObserver* const observer = m_observer.get();
    // A handler that spins an event loop can bring a notifier here again; the nested read is
    // refused and the outer one goes on.
    if (!observer || m_reading)
        return;
    m_reading = true;
    const bool observing = observer->process([this, observer](const X11KeyObserver::Key& key) {
        // The handler stopped or restarted the monitor during this read, so the remaining records
        // belong to a retired connection and are dropped.
        if (m_observer.get() != observer)
            return;
        if (!key.button)
            onKey(key.xKeycode, key.press, key.ours);
        else if (key.press && !key.ours)
            onButtonPress();
    });
    m_reading = false;
    m_retiredObservers.clear();
    m_retiredGrabbers.clear();
    // The result of process() then speaks of the old connection and must not bring down its
    // successor; m_grabber may be null as well.
    if (m_observer.get() != observer)
        return;
    if (!observing || !m_grabber->process())
        connectionLost();
}

void GlobalHotkeyMonitor::onKey(quint8 xKeycode, bool press, bool ours)
{
    // Read before the update, since a press of a key already down is a repeat: press, press,
    // release gives autorepeat false, true, false.
    const bool wasDown = m_held.test(xKeycode);
    m_held.set(xKeycode, press);
    // Our own keys pass; the held keys above still count them.
    if (ours)
        return;

    qint64 keyCode = X11KeyTable::keyCode(xKeycode);
    if (!X11KeyTable::modifierFlag(xKeycode)) {
        // A key the modifier map makes a modifier (Caps Lock as Control) acts as that modifier.
        if (const quint64 mapped = m_observer->modifierMap()[xKeycode])
            keyCode = X11KeyTable::modifierKeyCode(mapped & -mapped);
    }
    HotkeyGestureMachine::Event event;
    event.type = press ? HotkeyGestureMachine::EventType::keyDown : HotkeyGestureMachine::EventType::keyUp;
    event.keyCode = keyCode;
    // m_held is already updated, so the press of a modifier includes its own flag and the release
    // leaves it out, unless another held key still gives the same flag.
    event.flags = heldFlags();
    event.autorepeat = press && wasDown;
    event.physical = press ? HotkeyGestureMachine::PhysicalState::down : HotkeyGestureMachine::PhysicalState::up;
    // What is swallowed is settled by the grabs; the answer only matters on other platforms.
    m_machine->handleEvent(event);
    if (m_observer)
        syncGrabs();
}

void GlobalHotkeyMonitor::onButtonPress()
{
    HotkeyGestureMachine::Event event;
    event.type = HotkeyGestureMachine::EventType::pointerDown;
    event.flags = heldFlags();
    m_machine->handleEvent(event);
    if (m_observer)
        syncGrabs();
}

void GlobalHotkeyMonitor::notify(const char* notice) const
{
    if (m_options.notices)
        m_options.notices(QString::fromUtf8(notice));
}

// Joins the flags of the held keys: a key's own modifier flag if it has one, otherwise what the
// modifier map gives it. Needs m_observer, which the callers have because they run from its read.
quint64 GlobalHotkeyMonitor::heldFlags() const
{
    quint64 flags = 0;
    for (std::size_t x = 0; x < m_held.size(); ++x) {
        if (m_held.test(x))
            flags |= X11KeyTable::modifierFlag(quint8(x)).value_or(m_observer->modifierMap()[x]);
    }
    return flags;
}

void GlobalHotkeyMonitor::syncGrabs()
{
    if (!m_grabber)
        return;
    // While input is secure the keys belong to the password field or the locker.
    const bool secure = m_machine->secureInputObserved();
    // Stays empty while input is secure, so the grabs are given up. Modifier-only shortcuts are
    // skipped as they have no key to grab.
    QList<X11KeyGrabber::Combination> combinations;
    if (!secure) {
        for (const HotkeyDefinition& definition : m_machine->definitions()) {
            if (!definition.keyCode)
                continue;
            const std::optional<quint8> x = X11KeyTable::xKeycode(*definition.keyCode);
            const std::optional<quint16> state =
                X11KeyTable::xState(definition.modifiers & HotkeyGestureMachine::modifierMask);
            if (x && state)
                combinations.append({*x, *state});
        }
    }
    // This runs after key events and polls, so the server is only asked when the wanted set or the
    // secure state has changed.
    if (combinations == m_grabber->grabbed() && secure == m_grabsSecure)
        return;
    m_grabsSecure = secure;
    const QList<X11KeyGrabber::Combination> refusals = m_grabber->grab(combinations);
    for (const X11KeyGrabber::Combination& refused : refusals)
        qCWarning(hotkeysLog, "Another application holds the key combination %d with modifiers %#x",
                  int(refused.xKeycode), unsigned(refused.xState));
    // Said once per refusal, not again at each grab that secure input or a rebuild brings.
    if (secure)
        return;
    // With A refused before, a result of A and B is news because of B, while a later result of A
    // alone is silent. The list is replaced, so B refused again after that is reported again.
    const bool news = std::any_of(refusals.cbegin(), refusals.cend(), [this](const X11KeyGrabber::Combination& refused) {
        return !m_reportedRefusals.contains(refused);
    });
    m_reportedRefusals = refusals;
    if (news)
        notify(QT_TRANSLATE_NOOP("Localizable", "有快捷键组合已被其他程序占用，Sovri 收不到它。请在设置中换一个组合。"));
}

// MARK: recovery

void GlobalHotkeyMonitor::connectionLost()
{
    m_machine->observationInterrupted();
    // Tested after the machine was told, since a handler called from there may have stopped the
    // monitor.
    if (m_restartPending || !m_observer)
        return;
    m_restartPending = true;
    // Nothing more is read from the dead connection.
    m_tick->stop();
    // A closed connection stays readable, so an enabled notifier would fire without pause until
    // the restart.
    for (QSocketNotifier* notifier : m_notifiers)
        notifier->setEnabled(false);
    // Queued, so the rebuild starts only after the calls now on the stack have returned.
    QMetaObject::invokeMethod(
        m_context, [this, generation = m_restartGeneration] { restart(generation); }, Qt::QueuedConnection);
}

void GlobalHotkeyMonitor::restart(quint64 generation)
{
    if (generation != m_restartGeneration)
        return;
    // Cleared before installing, so that losing the new connection can queue another restart.
    m_restartPending = false;
    removeObservation();
    // Keys released while nothing observed would stay held in the gesture state forever.
    m_machine->clear();
    QString cause;
    if (m_options.restartInstaller) {
        if (!m_options.restartInstaller())
            cause = QStringLiteral("the installer refused");
    } else {
        try {
            install();
        } catch (const X11ConnectionError& error) {
            cause = QString::fromUtf8(error.what());
        }
    }
    if (cause.isEmpty()) {
        m_observing = true;
        // What changed while nothing observed, as the poll would have seen it.
        pollSecureInput();
        return;
    }
    m_observing = false;
    qCWarning(hotkeysLog, "Shortcuts stopped: the X connection was lost and observing keys again failed (%s)",
              qUtf8Printable(cause));
    notify(QT_TRANSLATE_NOOP("Localizable", "快捷键已停止工作：与显示服务器的连接中断后未能恢复。请重新启动 Sovri。"));
}

void GlobalHotkeyMonitor::pollSecureInput()
{
    // The machine asks the check first; the grabs are then released or taken again to match its
    // answer.
    m_machine->pollSecureInput();
    syncGrabs();
}

}  // namespace sovri
