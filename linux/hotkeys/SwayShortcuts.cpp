/*
 * Binds the program's shortcuts in sway at run time and turns sway's binding events into reports
 * to a sink. Public calls post jobs to one thread, which owns both connections and the list of
 * bound shortcuts; run() waits there for jobs and events. Each binding runs a `nop` command with a
 * tag of its own, and the event that brings the tag back tells which shortcut and edge it was.
 * Before binding, sway's configuration is read so that the user's own combinations are left alone.
 * The sink and the notice callback are shared between threads under m_sinkLock, the job queue
 * under m_jobsLock.
 */
#include "linux/hotkeys/SwayShortcuts.h"

#include "linux/hotkeys/DesktopShortcutKeys.h"
#include "linux/hotkeys/HotkeyGestureMachine.h"
#include "linux/hotkeys/SwayIpc.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(swayShortcutsLog, "app.sovri.hotkeys.sway")

using namespace std::chrono_literals;

// sway answers within milliseconds; a stalled compositor must not hold the thread for long.
constexpr auto swayReplyDeadline = 2000ms;

// The modifier names sway's bindsym takes (it knows no "Super"), in the order we write them.
QString swayModifierName(DesktopShortcutKeys::Modifier modifier)
{
    switch (modifier) {
    case DesktopShortcutKeys::Modifier::control: return QStringLiteral("Ctrl");
    case DesktopShortcutKeys::Modifier::shift: return QStringLiteral("Shift");
    case DesktopShortcutKeys::Modifier::alt: return QStringLiteral("Alt");
    case DesktopShortcutKeys::Modifier::super: return QStringLiteral("Mod4");
    }
    return {};
}

// Every spelling sway takes for a modifier, to its name in our order; the rest come after.
const QList<QPair<QStringList, QString>>& swayModifierSpellings()
{
    // The position in this list is the position in a canonical combination, so the first four must
    // keep the order and names of our own bindings. Otherwise equal combinations would no longer
    // compare as equal.
    static const QList<QPair<QStringList, QString>> spellings{
        {{QStringLiteral("ctrl"), QStringLiteral("control")}, QStringLiteral("Ctrl")},
        {{QStringLiteral("shift")}, QStringLiteral("Shift")},
        {{QStringLiteral("alt"), QStringLiteral("mod1")}, QStringLiteral("Alt")},
        {{QStringLiteral("mod4")}, QStringLiteral("Mod4")},
        {{QStringLiteral("lock")}, QStringLiteral("Lock")},
        {{QStringLiteral("mod2")}, QStringLiteral("Mod2")},
        {{QStringLiteral("mod3")}, QStringLiteral("Mod3")},
        {{QStringLiteral("mod5")}, QStringLiteral("Mod5")},
    };
    return spellings;
}

// A bindsym key combination as we write ours, so that the two compare as strings; empty for a mouse
// button (never one of ours).
QString canonicalSwayCombination(const QString& combination)
{
    // Modifiers are gathered as flags and written out in list order, followed by the keys:
    // "mod1+Control+T" sets the flags of Alt and Ctrl and becomes "Ctrl+Alt+t".
    const auto& spellings = swayModifierSpellings();
    QList<bool> modifiers(spellings.size(), false);
    QStringList keys;
    for (const QString& part : combination.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        const QString lower = part.toLower();
        const auto spelling = std::find_if(spellings.cbegin(), spellings.cend(),
                                           [&](const auto& entry) { return entry.first.contains(lower); });
        if (spelling != spellings.cend()) {
            modifiers[spelling - spellings.cbegin()] = true;
            continue;
        }
        if (lower.startsWith(QLatin1String("button")) || lower.startsWith(QLatin1String("btn_")))
            return {};
        // Picks a keyboard layout rather than a key, so it is dropped: "Group2+Mod4+t" compares as
        // "Mod4+t".
        if (lower.startsWith(QLatin1String("group")) || lower == QLatin1String("mode_switch"))
            continue;
        // sway looks keysyms up without regard to case, as here.
        const xkb_keysym_t keysym = xkb_keysym_from_name(part.toUtf8().constData(), XKB_KEYSYM_CASE_INSENSITIVE);
        // The name is read back from the keysym to get one spelling, so "return" becomes "Return".
        // A name xkbcommon does not know is kept as written.
        char name[64];
        if (keysym != XKB_KEY_NoSymbol && xkb_keysym_get_name(keysym, name, sizeof name) > 0)
            keys.append(QString::fromLatin1(name));
        else
            keys.append(part);
    }
    // Modifiers without a key make no combination to compare.
    if (keys.isEmpty())
        return {};
    QStringList parts;
    for (qsizetype i = 0; i < spellings.size(); ++i) {
        if (modifiers[i])
            parts.append(spellings[i].second);
    }
    parts.append(keys);
    return parts.join(QLatin1Char('+'));
}

// The first argument of a bind line that is not a flag: its key combination.
QString swayBindCombination(const QStringList& words, qsizetype from)
{
    // `from` skips the command word: in "bindsym --release Ctrl+t exec x" it is 1 and the result
    // is "Ctrl+t". Lines inside a bindsym block have no such word and start at 0.
    for (qsizetype i = from; i < words.size(); ++i) {
        if (!words[i].startsWith(QLatin1String("--")))
            return words[i];
    }
    return {};
}

}  // namespace

// MARK: bindings

QString SwayShortcuts::Binding::bindCommand() const
{
    // `nop` does nothing in sway, but its whole text comes back in the binding event, and with it
    // the tag.
    return QStringLiteral("bindsym %1 %2 nop %3").arg(flags, combination, tag);
}

QString SwayShortcuts::Binding::unbindCommand() const
{
    // Repeats the flags of bindCommand(), since sway keeps a press and a release binding of the
    // same keys apart.
    return QStringLiteral("unbindsym %1 %2").arg(flags, combination);
}

bool SwayShortcuts::Binding::sameAs(const Binding& other) const
{
    // The tag is left out: wanted bindings have none yet, so with it nothing would match what is
    // already bound.
    return flags == other.flags && combination == other.combination && definitionID == other.definitionID
        && edge == other.edge;
}

// Turns each definition into the sway bindings it needs. A shortcut with a key gives one binding
// for the press, and a second for the release when it is held: Ctrl+t as a hold gives "--no-repeat
// Ctrl+t" and "--release --no-repeat Ctrl+t". One of modifiers alone gives release bindings that
// report a tap.
QList<SwayShortcuts::Binding> SwayShortcuts::bindingsFor(const QList<HotkeyDefinition>& definitions)
{
    const QString press = QStringLiteral("--no-repeat");
    const QString release = QStringLiteral("--release --no-repeat");
    QList<Binding> bindings;
    for (const HotkeyDefinition& given : definitions) {
        // Reported by the id the caller knows, bound as the gesture logic reads it.
        const QString id = given.id();
        const HotkeyDefinition definition = HotkeyGestureMachine::normalized({given}).first();
        if (!DesktopShortcutKeys::isBindable(definition))
            continue;
        const QList<DesktopShortcutKeys::Modifier> modifiers = DesktopShortcutKeys::modifiers(definition.modifiers);
        QStringList names;
        for (DesktopShortcutKeys::Modifier modifier : modifiers)
            names.append(swayModifierName(modifier));
        // keysymName() is dereferenced here without a test, so isBindable() may let through only
        // keys that have a name.
        if (definition.keyCode) {
            const QString combination =
                (names + QStringList{*DesktopShortcutKeys::keysymName(*definition.keyCode)}).join(QLatin1Char('+'));
            bindings.append({press, combination, id, Edge::pressed, {}});
            if (resolved(definition.activation) == ShortcutActivation::hold)
                bindings.append({release, combination, id, Edge::released, {}});
            continue;
        }
        // Whichever modifier goes down last, its release with the others held is the tap.
        for (qsizetype i = 0; i < modifiers.size(); ++i) {
            // For Ctrl and Shift, the first round binds "Shift+" with each keysym of Ctrl, the
            // second "Ctrl+" with each keysym of Shift.
            QStringList others = names;
            others.removeAt(i);
            for (const QString& keysym : DesktopShortcutKeys::modifierKeysyms(modifiers[i]))
                bindings.append({release, (others + QStringList{keysym}).join(QLatin1Char('+')), id, Edge::tapped, {}});
        }
    }
    return bindings;
}

// Collects the combinations that bindsym takes in the default mode, in canonical form and without
// duplicates. It goes line by line, replaces variables known so far and keeps a stack of open
// blocks to tell where a line belongs.
QStringList SwayShortcuts::bindingsInConfig(const QString& configText)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    struct Block {
        // A mode other than "default"; its bindings do not count as taken.
        bool otherMode = false;
        // The block of a "bindsym {", whose lines start with the combination or its flags.
        bool bindings = false;
    };
    QList<Block> blocks;
    QList<QPair<QString, QString>> variables;
    QStringList result;
    const auto add = [&result](const QString& combination) {
        const QString canonical = canonicalSwayCombination(combination);
        if (!canonical.isEmpty() && !result.contains(canonical))
            result.append(canonical);
    };
    for (const QString& raw : configText.split(QLatin1Char('\n'))) {
        QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Handled before the replacement below, so that the name being set is not itself replaced
        // by an earlier value.
        if (line.startsWith(QLatin1String("set "))) {
            const QStringList words = line.split(whitespace, Qt::SkipEmptyParts);
            if (words.size() >= 3 && words[1].startsWith(QLatin1Char('$'))) {
                // Sorting puts $mod2 ahead of $mod; the other way round, "$mod2" would have its
                // first four characters replaced and keep a stray 2.
                variables.append({words[1], line.section(whitespace, 2).trimmed()});
                // The longest name first, as sway replaces them.
                std::stable_sort(variables.begin(), variables.end(),
                                 [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
            }
            continue;
        }
        for (const auto& [name, value] : variables)
            line.replace(name, value);
        // A closing brace with no open block is ignored.
        if (line == QLatin1String("}")) {
            if (!blocks.isEmpty())
                blocks.removeLast();
            continue;
        }
        // Looks at the whole stack, since a bindsym block may itself stand inside a mode.
        const bool inOtherMode =
            std::any_of(blocks.cbegin(), blocks.cend(), [](const Block& block) { return block.otherMode; });
        // Blocks within another mode are pushed as well, so that their closing braces match.
        if (line.endsWith(QLatin1Char('{'))) {
            const QStringList words = line.chopped(1).split(whitespace, Qt::SkipEmptyParts);
            Block block;
            if (!words.isEmpty() && words[0] == QLatin1String("mode")) {
                // Flags before the name are skipped and its quotes removed.
                QString name = swayBindCombination(words, 1);
                name.remove(QLatin1Char('"'));
                block.otherMode = name != QLatin1String("default");
            }
            block.bindings = !words.isEmpty() && words[0] == QLatin1String("bindsym");
            blocks.append(block);
            continue;
        }
        if (inOtherMode)
            continue;
        const QStringList words = line.split(whitespace, Qt::SkipEmptyParts);
        // Only the innermost block decides how the line is read.
        if (!blocks.isEmpty() && blocks.last().bindings)
            add(swayBindCombination(words, 0));
        else if (words[0] == QLatin1String("bindsym"))
            add(swayBindCombination(words, 1));
    }
    return result;
}

// Opens a connection of its own and leaves the thread's connections alone. The caller is blocked
// while sway answers. The list is empty both when sway cannot be asked and when nothing is bound.
QStringList SwayShortcuts::configuredBindings(const QString& socketPath)
{
    SwayIpc ipc;
    QString error;
    if (!ipc.open(socketPath.isEmpty() ? SwayIpc::defaultSocketPath() : socketPath, &error)) {
        qCInfo(swayShortcutsLog, "sway's bindings cannot be read: %s", qUtf8Printable(error));
        return {};
    }
    const std::optional<QByteArray> reply = ipc.request(SwayIpc::getConfig, {}, swayReplyDeadline);
    if (!reply)
        return {};
    return bindingsInConfig(QJsonDocument::fromJson(*reply).object().value(QLatin1String("config")).toString());
}

// MARK: the thread

SwayShortcuts::SwayShortcuts() : SwayShortcuts(Options{}) {}

// The wake descriptor does not block, which run() needs to empty it.
SwayShortcuts::SwayShortcuts(Options options)
    : m_options(std::move(options)),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_commands(std::make_unique<SwayIpc>()),
      m_events(std::make_unique<SwayIpc>())
{
    // Started last, since run() uses the descriptor and the connections at once.
    m_thread = std::thread([this] { run(); });
}

SwayShortcuts::~SwayShortcuts()
{
    stop();
    {
        // Set after stop() has posted its job. run() takes the jobs and this flag under one lock,
        // so the unbinding is done before the thread ends.
        std::lock_guard guard(m_jobsLock);
        m_quit = true;
    }
    // An empty job only wakes the thread, so that it sees m_quit. The join below means the
    // destructor must not run on that thread, for example from the sink.
    post({});
    // Bounded: every request on the thread has its deadline.
    m_thread.join();
    if (m_wake >= 0)
        ::close(m_wake);
}

// The job is queued before the wake-up is written, so the thread finds it once it wakes. Jobs run
// in the order they were posted.
void SwayShortcuts::post(std::function<void()> job)
{
    {
        std::lock_guard guard(m_jobsLock);
        if (job)
            m_jobs.push_back(std::move(job));
    }
    const quint64 one = 1;
    if (::write(m_wake, &one, sizeof one) < 0)
        qCWarning(swayShortcutsLog, "Waking the sway thread failed: %s", std::strerror(errno));
}

void SwayShortcuts::run()
{
    for (;;) {
        // Built anew on each pass, because jobs and events may open or close the event connection.
        // While it is closed only the wake descriptor is watched.
        pollfd descriptors[2] = {{m_wake, POLLIN, 0}, {m_events->fd(), POLLIN, 0}};
        const nfds_t count = m_events->isOpen() ? 2 : 1;
        if (::poll(descriptors, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(swayShortcutsLog, "poll failed: %s", std::strerror(errno));
            return;
        }
        if (descriptors[0].revents) {
            quint64 counter = 0;
            // Emptied before the jobs are taken. The other way round, a job posted in between
            // would have its wake-up swallowed and wait for the next one.
            while (::read(m_wake, &counter, sizeof counter) > 0) {
            }
            std::deque<std::function<void()>> jobs;
            bool quit = false;
            {
                std::lock_guard guard(m_jobsLock);
                jobs.swap(m_jobs);
                quit = m_quit;
            }
            // Run without the lock, so other threads can post meanwhile and a job may post as
            // well.
            for (const std::function<void()>& job : jobs)
                job();
            if (quit) {
                disconnect();
                return;
            }
            // The jobs may have opened or closed the event connection.
            continue;
        }
        if (count == 2 && descriptors[1].revents)
            readEvents();
    }
}

// The callbacks are replaced at once, on the caller's thread; connecting and binding follow on the
// sway thread. A failed connection is told through the notices, not to the caller.
void SwayShortcuts::start(QList<HotkeyDefinition> definitions, Sink sink, Notices notices)
{
    {
        std::lock_guard guard(m_sinkLock);
        m_sink = std::move(sink);
        m_notices = std::move(notices);
    }
    post([this, definitions = std::move(definitions)] {
        m_active = true;
        // Each start may tell the user of the same trouble again.
        m_saidCauses.clear();
        m_definitions = definitions;
        // A second start keeps the connection, and bind() then changes only what differs.
        if (!m_connected && !connect())
            return;
        bind(m_definitions);
    });
}

// Does nothing before start() or after stop(). Without a connection the definitions are kept but
// not bound, and no new connection is tried; only start() does that.
void SwayShortcuts::update(QList<HotkeyDefinition> definitions)
{
    post([this, definitions = std::move(definitions)] {
        if (!m_active)
            return;
        m_definitions = definitions;
        if (m_connected)
            bind(m_definitions);
    });
}

// The sink is dropped before the job is posted, so events that arrive until the unbinding is done
// are reported to nobody.
void SwayShortcuts::stop()
{
    {
        std::lock_guard guard(m_sinkLock);
        m_sink = nullptr;
    }
    post([this] {
        m_active = false;
        m_definitions.clear();
        // Must come before disconnect(): the bindings belong to sway, not to the connection, and
        // would outlive it.
        unbindAllBut({});
        disconnect();
    });
}

// Waits until the jobs posted so far have run.
void SwayShortcuts::flush()
{
    // On the sway thread itself the wait would never end, since that thread would have to run the
    // job.
    if (std::this_thread::get_id() == m_thread.get_id())
        return;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    post([&done] { done.set_value(); });
    finished.wait();
}

// MARK: on the thread

bool SwayShortcuts::connect()
{
    const QString path = m_options.socketPath.isEmpty() ? SwayIpc::defaultSocketPath() : m_options.socketPath;
    QString error;
    // Two connections, so that events never stand between a command and its reply, where request()
    // would skip them.
    bool connected = m_commands->open(path, &error) && m_events->open(path, &error);
    if (connected) {
        connected = m_events->subscribeTo(R"(["binding","shutdown","workspace"])", swayReplyDeadline);
        if (!connected)
            error = QStringLiteral("sway refused the subscription");
    }
    if (connected) {
        m_connected = true;
        return true;
    }
    qCWarning(swayShortcutsLog, "sway cannot be reached: %s", qUtf8Printable(error));
    // Closes whichever of the two did open.
    disconnect();
    notify(QString::fromUtf8(QT_TRANSLATE_NOOP("Localizable", "无法连接 sway，快捷键在 Wayland 窗口中不起作用。")),
           QStringLiteral("unreachable"));
    return false;
}

// Forgets the bindings without unbinding them; a caller that wants them gone from sway calls
// unbindAllBut() first.
void SwayShortcuts::disconnect()
{
    m_connected = false;
    m_commands->close();
    m_events->close();
    m_bound.clear();
}

// Brings sway from the bindings in m_bound to the wanted ones: drops the rest, reads which
// combinations the configuration uses, then adds what is new. A refused or taken combination is
// skipped and the others are still bound.
void SwayShortcuts::bind(const QList<HotkeyDefinition>& definitions)
{
    const QList<Binding> wanted = bindingsFor(definitions);
    unbindAllBut(wanted);
    // Unbinding may have found the connection lost.
    if (!m_connected)
        return;

    QStringList taken;
    // Asked each time, since the configuration may have been reloaded. It is the text sway loaded,
    // so bindings made here at run time do not appear in it as taken.
    if (const std::optional<QByteArray> reply = m_commands->request(SwayIpc::getConfig, {}, swayReplyDeadline))
        taken = bindingsInConfig(QJsonDocument::fromJson(*reply).object().value(QLatin1String("config")).toString());
    else
        return connectionLost();

    QHash<QString, QString> names;
    for (const HotkeyDefinition& definition : definitions)
        names.insert(definition.id(), definition.displayName);
    for (Binding binding : wanted) {
        // Survived unbindAllBut() and keeps its tag.
        if (std::any_of(m_bound.cbegin(), m_bound.cend(), [&](const Binding& b) { return b.sameAs(binding); }))
            continue;
        const QString shown = names.value(binding.definitionID).isEmpty() ? binding.combination
                                                                          : names.value(binding.definitionID);
        if (taken.contains(binding.combination)) {
            // sway would replace the user's own binding without a word.
            qCInfo(swayShortcutsLog, "sway's configuration binds %s already", qUtf8Printable(binding.combination));
            notify(QCoreApplication::translate(
                       "Localizable", "快捷键 %1 已在 sway 的配置中另有用途，Sovri 没有占用它。请在设置中换一个组合。")
                       .arg(shown),
                   QStringLiteral("taken ") + binding.combination);
            continue;
        }
        // For example "sovri:4711:3". The process id keeps other running copies apart, and the
        // growing number lets a late event of a dropped binding match nothing.
        binding.tag = QStringLiteral("sovri:%1:%2").arg(QCoreApplication::applicationPid()).arg(++m_serial);
        QString reason;
        if (command(binding.bindCommand(), &reason)) {
            m_bound.append(binding);
            continue;
        }
        // command() failed because the connection went, which connectionLost() has already told;
        // the remaining bindings could not be sent either.
        if (!m_connected)
            return;
        qCWarning(swayShortcutsLog, "sway refused `%s`: %s", qUtf8Printable(binding.bindCommand()),
                  qUtf8Printable(reason));
        // The cause includes sway's reason, so the same refusal is told once but a different one
        // is told again.
        notify(QCoreApplication::translate("Localizable", "sway 拒绝了快捷键 %1：%2").arg(shown, reason),
               QStringLiteral("refused ") + binding.combination + reason);
    }
}

// Unbinds what is not in `wanted` and keeps the rest with their tags. A binding that sway declines
// to unbind is dropped from the list all the same, so its events no longer match.
void SwayShortcuts::unbindAllBut(const QList<Binding>& wanted)
{
    QList<Binding> kept;
    // A copy: a lost connection clears m_bound.
    const QList<Binding> bound = m_bound;
    for (const Binding& old : bound) {
        if (std::any_of(wanted.cbegin(), wanted.cend(), [&](const Binding& b) { return b.sameAs(old); })) {
            kept.append(old);
            continue;
        }
        QString reason;
        // The reason stays empty when the connection was lost, so only a real answer from sway is
        // logged here.
        if (!command(old.unbindCommand(), &reason) && !reason.isEmpty())
            qCInfo(swayShortcutsLog, "sway did not unbind %s: %s", qUtf8Printable(old.combination),
                   qUtf8Printable(reason));
        // m_bound was cleared with the connection, and `kept` must not bring it back.
        if (!m_connected)
            return;
    }
    m_bound = kept;
}

// Runs one sway command. False means either a refusal, with `reason` filled, or a lost connection,
// with `reason` untouched and m_connected false.
bool SwayShortcuts::command(const QString& text, QString* reason)
{
    const std::optional<QByteArray> reply = m_commands->request(SwayIpc::runCommand, text.toUtf8(), swayReplyDeadline);
    if (!reply) {
        connectionLost();
        return false;
    }
    // sway answers with an array of results, one for each command in the text, and the text holds
    // one. A reply of another shape gives an empty object and counts as a refusal.
    const QJsonObject result = QJsonDocument::fromJson(*reply).array().at(0).toObject();
    if (result.value(QLatin1String("success")).toBool())
        return true;
    *reason = result.value(QLatin1String("error")).toString();
    // Without an error text the raw reply is shown instead.
    if (reason->isEmpty())
        *reason = QString::fromUtf8(*reply);
    return false;
}

// Takes one message per pass. Further ones stay in the socket, so the next poll() in run() returns
// at once.
void SwayShortcuts::readEvents()
{
    const std::optional<SwayIpc::Message> message = m_events->read(swayReplyDeadline);
    if (!message)
        return connectionLost();
    onEvent(message->type, message->payload);
}

void SwayShortcuts::onEvent(quint32 type, const QByteArray& payload)
{
    const QJsonObject event = QJsonDocument::fromJson(payload).object();
    switch (type) {
    case SwayIpc::bindingEvent: {
        const QString command = event.value(QLatin1String("binding")).toObject().value(QLatin1String("command")).toString();
        // Other commands come from the user's own bindings, which raise this event too.
        if (!command.startsWith(QLatin1String("nop ")))
            return;
        // Skips the four characters of "nop ", so "nop sovri:4711:3" gives the tag "sovri:4711:3".
        const QString tag = command.mid(4).trimmed();
        for (const Binding& bound : std::as_const(m_bound)) {
            if (bound.tag == tag)
                return report(bound.definitionID, bound.edge);
        }
        return;
    }
    case SwayIpc::workspaceEvent:
        // A reload replaced sway's configuration, and our bindings with it.
        if (event.value(QLatin1String("change")).toString() == QLatin1String("reload") && m_active) {
            qCInfo(swayShortcutsLog, "sway reloaded its configuration: binding again");
            // Cleared first, otherwise bind() would take the lost bindings for still bound and
            // skip them. bind() also reads the new configuration, so combinations it now uses are
            // left to the user.
            m_bound.clear();
            bind(m_definitions);
        }
        return;
    case SwayIpc::shutdownEvent:
        return connectionLost();
    default:
        return;
    }
}

// Called from wherever a request or read fails, and on sway's shutdown event. The test makes the
// first call count, so one loss is logged and told once.
void SwayShortcuts::connectionLost()
{
    if (!m_connected)
        return;
    disconnect();
    qCWarning(swayShortcutsLog, "The connection to sway was lost");
    if (m_active)
        notify(QString::fromUtf8(QT_TRANSLATE_NOOP(
                   "Localizable", "与 sway 的连接已中断，快捷键在 Wayland 窗口中不再起作用。请重新启动 Sovri。")),
               QStringLiteral("lost"));
}

// Tells the user of a cause once per start(). bind() runs again on every update and reload, and
// would otherwise repeat the same notice each time. m_saidCauses needs no lock, as only the sway
// thread uses it.
void SwayShortcuts::notify(const QString& text, const QString& cause)
{
    if (m_saidCauses.contains(cause))
        return;
    m_saidCauses.insert(cause);
    // Held during the call, so start() on another thread cannot replace the callback while it
    // runs.
    std::lock_guard guard(m_sinkLock);
    if (m_notices)
        m_notices(text);
}

// Calls the sink on the sway thread with the lock held. So when stop() returns on another thread,
// no report is still under way and none will follow until the next start(). A slow sink holds up
// further events and jobs.
void SwayShortcuts::report(const QString& definitionID, Edge edge)
{
    std::lock_guard guard(m_sinkLock);
    if (m_sink)
        m_sink(definitionID, edge);
}

}  // namespace sovri
