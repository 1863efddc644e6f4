/*
 * Brings the user's shortcuts into a KDE Wayland session by two routes: a lone modifier becomes an
 * entry in kwinrc, which makes KWin call back over D-Bus, and a key with modifiers becomes part of
 * a GlobalShortcuts portal session. KdeShortcuts queues its calls onto one worker thread and waits
 * there only in flush() and the destructor. On a change the worker works out the full wanted set
 * and compares it with what is in place; stopping is the same pass with an empty list. Both routes
 * end in the sink, with a definition id and an edge. The kwinrc values that were replaced are kept
 * in a state file, so that a later run can still put them back.
 */
#include "linux/hotkeys/KdeShortcuts.h"

#include "linux/filechooser/XdgPortalFileChooser.h"
#include "linux/hotkeys/DesktopShortcutKeys.h"
#include "linux/hotkeys/KwinrcText.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMap>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <future>
#include <memory>
#include <utility>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(kdeShortcutsLog, "app.sovri.mac.hotkeys.kde")

using namespace std::chrono_literals;

constexpr auto kdePortalBackend = "org.freedesktop.impl.portal.desktop.kde";
constexpr auto kdeGlobalShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr auto kdePortalSessionInterface = "org.freedesktop.portal.Session";
constexpr auto kdeKGlobalAccelService = "org.kde.kglobalaccel";
constexpr auto kdeKWinService = "org.kde.KWin";
constexpr QByteArrayView kdeModifierOnlyGroup = "ModifierOnlyShortcuts";
// statePath() looks for this name in the state folder. Under another name, entries saved by an
// earlier run would not be found and the user's values could not be put back.
constexpr auto kdeKwinrcStateFile = "kde-kwinrc-entries.json";

// The notices, each said once per cause.
constexpr auto kdeNoticeNeedsConsent = QT_TRANSLATE_NOOP(
    "Localizable",
    "单独按一个修饰键的快捷键需要你允许 Sovri 修改 KWin 的设置（kwinrc），才能在 Wayland 应用中使用；在此之前那里只有组合键有效。");
constexpr auto kdeNoticeTwoModifiers = QT_TRANSLATE_NOOP(
    "Localizable",
    "在 KDE 的 Wayland 会话中，两个修饰键组成的快捷键（例如 Ctrl+Shift）无法使用：KWin 只接受单独一个修饰键。它只在 X11 应用中有效，请换一个组合键。");
constexpr auto kdeNoticeTaken = QT_TRANSLATE_NOOP(
    "Localizable", "KDE 没有接受你的一个快捷键组合：它已被其他程序或 KDE 自身占用。请在设置中换一个组合。");
constexpr auto kdeNoticePortalRefused
    = QT_TRANSLATE_NOOP("Localizable", "KDE 的全局快捷键服务拒绝了 Sovri 的请求，组合键在 Wayland 应用中无效。");
constexpr auto kdeNoticeNoPortal = QT_TRANSLATE_NOOP(
    "Localizable", "找不到 KDE 的全局快捷键服务（xdg-desktop-portal-kde），组合键在 Wayland 应用中无效。");
constexpr auto kdeNoticeKwinrcFailed
    = QT_TRANSLATE_NOOP("Localizable", "无法写入 KWin 的设置（kwinrc），单独按修饰键的快捷键在 Wayland 应用中无效。");

// One shortcut as the portal takes and gives it, (sa{sv}).
struct KdePortalShortcut {
    QString id;
    QVariantMap properties;
};

// QtDBus works out the D-Bus signature of the type by running this operator, so the order of the
// fields here is the order on the wire.
QDBusArgument& operator<<(QDBusArgument& argument, const KdePortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Reads in the same order as the operator above writes; the argument is a cursor that moves on
// with each read.
const QDBusArgument& operator>>(const QDBusArgument& argument, KdePortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// kwinrc's key for a modifier, and the method of ours its entry calls.
QString kwinrcModifierKey(DesktopShortcutKeys::Modifier modifier)
{
    // The word serves three times: as the key in kwinrc, as the key of m_tapIDs, and with "Tapped"
    // added as the D-Bus method. So super gives Meta, and its entry calls MetaTapped; a word
    // without such a slot would leave the entry calling nothing.
    switch (modifier) {
    case DesktopShortcutKeys::Modifier::control: return QStringLiteral("Control");
    case DesktopShortcutKeys::Modifier::shift: return QStringLiteral("Shift");
    case DesktopShortcutKeys::Modifier::alt: return QStringLiteral("Alt");
    case DesktopShortcutKeys::Modifier::super: return QStringLiteral("Meta");
    }
    return {};
}

// What KDE's shortcut settings show for our shortcut.
QString kdeShortcutDescription(const HotkeyDefinition& definition)
{
    switch (definition.action) {
    case HotkeyAction::dictate: return QStringLiteral("Dictate");
    case HotkeyAction::translate: return QStringLiteral("Translate");
    case HotkeyAction::ask: return QStringLiteral("Ask");
    case HotkeyAction::dictateHandsFree: return QStringLiteral("Dictate hands-free");
    case HotkeyAction::translateHandsFree: return QStringLiteral("Translate hands-free");
    case HotkeyAction::askHandsFree: return QStringLiteral("Ask hands-free");
    case HotkeyAction::pasteLastResult: return QStringLiteral("Paste the last result");
    case HotkeyAction::cancel: return QStringLiteral("Cancel");
    }
    return definition.id();
}

// applyCombinations() compares whole lists of these, so a changed description, trigger or order in
// the list is enough for a new session.
struct KdeCombination {
    QString id;
    QString description;
    QString trigger;
    bool operator==(const KdeCombination&) const = default;
};

// An entry of ours in kwinrc and what it replaced.
struct KdeKwinrcEntry {
    // The whole line, key included, as tapLine() builds it.
    QByteArray ours;
    // No value means that the key was not there before, which is not the same as a key with an
    // empty value; the state file keeps the two apart by leaving the field out.
    std::optional<QByteArray> previous;
    // Set on the entry whose writing brought in the group header. When that entry leaves before
    // others, writeKwinrc() hands the mark on, so that the last one out takes the header with it.
    bool addedGroup = false;
    bool operator==(const KdeKwinrcEntry&) const = default;
};

}  // namespace

}  // namespace sovri

Q_DECLARE_METATYPE(sovri::KdePortalShortcut)

namespace sovri {

// The back-end on its thread. Changes are worked one at a time: a call that comes while a portal
// request waits for its answer (in a local event loop) marks the work dirty, and the loop runs
// again with the newest definitions. Its scriptable slots are what KWin calls for modifier taps.
class KdeShortcutsWorker final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.sovri.mac.ModifierTaps")

public:
    // Has to equal the name in Q_CLASSINFO above: QtDBus exports the slots under that one, and the
    // kwinrc entries call this one.
    static constexpr auto tapInterface = "app.sovri.mac.ModifierTaps";

    explicit KdeShortcutsWorker(KdeShortcuts::Options options) : m_options(std::move(options))
    {
        // Both types are needed: the portal takes and returns the shortcuts as a list, and QtDBus
        // can only marshal types registered before use.
        qDBusRegisterMetaType<KdePortalShortcut>();
        qDBusRegisterMetaType<QList<KdePortalShortcut>>();
        // A token is an element of the session's object path.
        for (QChar& c : m_options.sessionToken) {
            // The second test is there because isLetterOrNumber() also accepts letters outside
            // ASCII, which an object path does not allow. A token "my-app.1" becomes "my_app_1".
            // The same token names our component to kglobalaccel.
            if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'_')
                c = u'_';
        }
        if (m_options.kwinrcPath.isEmpty())
            m_options.kwinrcPath
                = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kwinrc");
    }

    void begin(QList<HotkeyDefinition> definitions, DesktopShortcuts::Sink sink, DesktopShortcuts::Notices notices)
    {
        // A second start while running is ignored, its sink and notices too; new definitions come
        // through change().
        if (m_running)
            return;
        m_definitions = std::move(definitions);
        m_sink = std::move(sink);
        m_notices = std::move(notices);
        m_running = true;
        if (!m_listening) {
            m_listening = true;
            // Only the Q_SCRIPTABLE slots are exported, so the portal handlers below cannot be
            // called through this object path. A failure costs the modifier taps alone, and the
            // combinations are still set up.
            if (!m_options.bus.registerObject(m_options.objectPath, this, QDBusConnection::ExportScriptableSlots))
                qCWarning(kdeShortcutsLog) << "cannot export the modifier taps at" << m_options.objectPath;
            // From any sender: the slots take only what the portal that created our session sends.
            const bool heard
                = m_options.bus.connect(QString(), QString::fromLatin1(XdgPortalFileChooser::portalPath),
                                        QString::fromLatin1(kdeGlobalShortcutsInterface), QStringLiteral("Activated"),
                                        this, SLOT(shortcutSignal(QDBusMessage)))
                  && m_options.bus.connect(QString(), QString::fromLatin1(XdgPortalFileChooser::portalPath),
                                           QString::fromLatin1(kdeGlobalShortcutsInterface),
                                           QStringLiteral("Deactivated"), this, SLOT(shortcutSignal(QDBusMessage)));
            if (!heard)
                qCWarning(kdeShortcutsLog)
                    << "cannot hear the portal's shortcut signals" << m_options.bus.lastError().message();
        }
        // Must come before the first pass: entries left in kwinrc by an earlier run have to be
        // known, so that applyTaps() keeps those still wanted and takes out the rest.
        loadKwinrcState();
        requestApply();
    }

    void change(QList<HotkeyDefinition> definitions)
    {
        if (!m_running)
            return;
        m_definitions = std::move(definitions);
        requestApply();
    }

    void end()
    {
        // With m_running cleared the pass works on an empty list, which takes our entries out of
        // kwinrc, closes the session and unregisters our shortcuts.
        m_running = false;
        requestApply();
        whenIdle([this] { unlisten(); });
    }

    // Runs `done` once the work asked for so far is finished.
    void whenIdle(std::function<void()> done)
    {
        // The flag can be seen set here only when this call came in through the event loop of
        // request(). The closure then waits for the end of requestApply(); otherwise it runs at
        // once, before this returns.
        if (m_applying)
            m_waiters.push_back(std::move(done));
        else
            done();
    }

    ~KdeShortcutsWorker() override { unlisten(); }

public slots:
    // The call brings no arguments, so the method name is the one sign of which modifier was
    // tapped, and each slot passes on its own kwinrc key.
    Q_SCRIPTABLE void ControlTapped() { tapped(QStringLiteral("Control")); }
    Q_SCRIPTABLE void ShiftTapped() { tapped(QStringLiteral("Shift")); }
    Q_SCRIPTABLE void AltTapped() { tapped(QStringLiteral("Alt")); }
    Q_SCRIPTABLE void MetaTapped() { tapped(QStringLiteral("Meta")); }

    void portalResponse(uint code, const QVariantMap& results)
    {
        // Only stores the answer, with its sender and path; request() picks out its own by these
        // two. The signal then wakes the event loop that waits there.
        m_responses.append({calledFromDBus() ? message().service() : QString(),
                            calledFromDBus() ? message().path() : QString(), code, results});
        emit progressed();
    }
    // Activated and Deactivated (o session, s id, t timestamp, a{sv} options).
    void shortcutSignal(const QDBusMessage& signal)
    {
        // The sender is a unique bus name, compared with the one request() took from the portal's
        // reply, so nothing passes before a first request has been answered. The count is checked
        // because the first two arguments are read by position.
        const QVariantList arguments = signal.arguments();
        if (arguments.size() < 2 || signal.service() != m_portalName)
            return;
        combinationEdge(qvariant_cast<QDBusObjectPath>(arguments.at(0)).path(), arguments.at(1).toString(),
                        signal.member() == u"Activated" ? DesktopShortcuts::Edge::pressed
                                                        : DesktopShortcuts::Edge::released);
    }
    void sessionClosed(const QVariantMap&)
    {
        if (!calledFromDBus() || m_sessionPath.isEmpty() || message().path() != m_sessionPath
            || message().service() != m_portalName)
            return;
        qCInfo(kdeShortcutsLog) << "the portal closed our shortcut session";
        // Nothing is reopened here. The combinations are forgotten along with the path, so the
        // next change finds them missing and opens a new session.
        forgetSession();
        notice(QStringLiteral("portal"), kdeNoticePortalRefused);
    }

signals:
    void progressed();

private:
    struct Response {
        QString sender;
        QString path;
        // openSession() takes zero as success and anything else as a refusal, so an answer that
        // was not filled in does not count as success.
        uint code = 2;
        QVariantMap results;
    };

    void requestApply()
    {
        // Set before the test, so that a call from inside a running pass leaves its mark and
        // returns at once. If a change comes while the portal is being waited for, the outer loop
        // finishes its pass with the old list, finds the mark and goes round again; three changes
        // in that time still cost one more pass.
        m_dirty = true;
        if (m_applying)
            return;
        m_applying = true;
        while (m_dirty) {
            m_dirty = false;
            // A copy, because change() can replace m_definitions while applyCombinations() waits
            // in its event loop.
            const QList<HotkeyDefinition> wanted = m_running ? m_definitions : QList<HotkeyDefinition>{};
            applyTaps(wanted);
            applyCombinations(wanted);
        }
        m_applying = false;
        // The list is emptied before the closures run and m_applying is already false, so a
        // closure may call whenIdle() or ask for new work without disturbing this loop.
        for (auto& waiter : std::exchange(m_waiters, {}))
            waiter();
    }

    void unlisten()
    {
        if (!m_listening)
            return;
        m_listening = false;
        m_options.bus.unregisterObject(m_options.objectPath);
        // QtDBus drops a connection only when the arguments match those it was made with, so these
        // have to follow begin().
        for (const QString& member : {QStringLiteral("Activated"), QStringLiteral("Deactivated")})
            m_options.bus.disconnect(QString(), QString::fromLatin1(XdgPortalFileChooser::portalPath),
                                     QString::fromLatin1(kdeGlobalShortcutsInterface), member, this,
                                     SLOT(shortcutSignal(QDBusMessage)));
    }

    void notice(const QString& cause, const char* text)
    {
        // The causes are not cleared by a stop, so each is said once in the worker's lifetime. The
        // cause, not the text, decides: the refusals by the portal share one, while a taken
        // combination adds its id and so is told for each shortcut.
        if (m_said.contains(cause))
            return;
        m_said.insert(cause);
        qCInfo(kdeShortcutsLog) << "notice:" << cause;
        if (m_notices)
            m_notices(QString::fromUtf8(text));
    }

    // --- Modifier taps through kwinrc.

    void tapped(const QString& modifierKey)
    {
        // Any program on the bus can call the exported slots, so only calls that come from KWin
        // count.
        if (!m_running || !calledFromDBus() || !fromKWin(message().service()))
            return;
        // Empty for a modifier that no definition uses now. KWin may still call for an entry whose
        // removal failed, and such a tap ends here.
        const QString id = m_tapIDs.value(modifierKey);
        if (!id.isEmpty() && m_sink)
            m_sink(id, DesktopShortcuts::Edge::tapped);
    }

    bool fromKWin(const QString& sender)
    {
        // Comparing with the stored unique name spares a round trip to the bus at each tap.
        if (!sender.isEmpty() && sender == m_kwinName)
            return true;
        // KWin restarted, or the first tap: ask once who it is now.
        m_kwinName = m_options.bus.interface()->serviceOwner(QString::fromLatin1(kdeKWinService)).value();
        // With no KWin on the bus the owner is empty, and an empty sender would then be equal to
        // it; hence the first test.
        return !sender.isEmpty() && sender == m_kwinName;
    }

    QByteArray tapLine(const QString& modifierKey) const
    {
        // With service S and path P, Control gives
        // "Control=S,P,app.sovri.mac.ModifierTaps,ControlTapped": KWin wants service, path,
        // interface and method in this order. The definition is not named, so a change of action
        // alone leaves the line as it is.
        return (modifierKey + u'=' + m_options.serviceName + u',' + m_options.objectPath + u','
                + QLatin1String(tapInterface) + u',' + modifierKey + QStringLiteral("Tapped"))
            .toUtf8();
    }

    // A value KConfig would read otherwise (a list separator, an escape, a line end) is never
    // written.
    static bool isPlainListItem(const QString& item)
    {
        // The last test refuses blanks at either end: " a" is not what trimmed() returns for it.
        return !item.isEmpty() && !item.contains(u',') && !item.contains(u'\\') && !item.contains(u'\n')
               && !item.contains(u'\r') && item.trimmed() == item;
    }

    void applyTaps(const QList<HotkeyDefinition>& wanted)
    {
        QMap<QString, QString> taps;
        for (const HotkeyDefinition& definition : wanted) {
            // The opposite of the test in portalTrigger(): a definition with a key goes to the
            // portal, one without comes here, and none goes both ways.
            if (definition.keyCode || !DesktopShortcutKeys::isBindable(definition))
                continue;
            const QList<DesktopShortcutKeys::Modifier> modifiers = DesktopShortcutKeys::modifiers(definition.modifiers);
            if (modifiers.size() != 1) {
                notice(QStringLiteral("two-modifiers"), kdeNoticeTwoModifiers);
                continue;
            }
            // One modifier can call one definition only. If two definitions use Control alone, the
            // later in the list replaces the earlier.
            taps.insert(kwinrcModifierKey(modifiers.constFirst()), definition.id());
        }
        QMap<QString, QByteArray> lines;
        for (auto it = taps.cbegin(); it != taps.cend(); ++it)
            lines.insert(it.key(), tapLine(it.key()));
        QMap<QString, QByteArray> current;
        for (auto it = m_kwinrc.cbegin(); it != m_kwinrc.cend(); ++it)
            current.insert(it.key(), it.value().ours);

        // Asked whenever there is something of ours to keep in kwinrc: an answer turned to no takes
        // the entries out again and puts the user's values back.
        if (!lines.isEmpty()) {
            // Without a state folder the user's own values could not be kept, so nothing is
            // written. The permission is asked last, only when the other conditions hold.
            const bool plain = isPlainListItem(m_options.serviceName) && isPlainListItem(m_options.objectPath);
            const bool allowed
                = plain && !m_options.stateFolder.isEmpty() && m_options.mayWriteKwinrc && m_options.mayWriteKwinrc();
            if (!allowed) {
                if (!plain || m_options.stateFolder.isEmpty())
                    qCWarning(kdeShortcutsLog) << "kwinrc is not written: no state folder, or a service name or path"
                                                  " that cannot go into it";
                notice(QStringLiteral("consent"), kdeNoticeNeedsConsent);
                // Both are emptied: no lines makes the comparison below take out entries already
                // in place, and no taps means that calls KWin still makes lead nowhere.
                lines.clear();
                taps.clear();
            }
        }
        // Set even when kwinrc stays as it is. If Control moves from one definition to another,
        // the lines are equal and nothing is written, yet the tap has to give the new id.
        m_tapIDs = taps;
        // m_kwinrc changes only after a successful write, so after a failure the two still differ
        // and the next pass tries again.
        if (lines != current)
            writeKwinrc(lines);
    }

    QString statePath() const { return m_options.stateFolder + u'/' + QLatin1String(kdeKwinrcStateFile); }

    void loadKwinrcState()
    {
        // A missing or unreadable file, or one that is not valid JSON, gives no entries: kwinrc
        // then counts as holding nothing of ours.
        m_kwinrc.clear();
        if (m_options.stateFolder.isEmpty())
            return;
        QFile file(statePath());
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
        for (const QJsonValue& value : state.value(QStringLiteral("entries")).toArray()) {
            const QJsonObject entry = value.toObject();
            KdeKwinrcEntry kept{entry.value(QStringLiteral("ours")).toString().toUtf8(), std::nullopt,
                                entry.value(QStringLiteral("addedGroup")).toBool()};
            // The presence of the field is what counts; an empty string in it is a previous value
            // that was empty.
            if (entry.contains(QStringLiteral("previous")))
                kept.previous = QByteArray::fromBase64(entry.value(QStringLiteral("previous")).toString().toLatin1());
            const QString key = entry.value(QStringLiteral("key")).toString();
            // An entry without its key or its line could not be found again in kwinrc, so it is
            // left out.
            if (!key.isEmpty() && !kept.ours.isEmpty())
                m_kwinrc.insert(key, kept);
        }
    }

    bool saveKwinrcState(const QMap<QString, KdeKwinrcEntry>& entries)
    {
        // No entries means no file, and a file that was not there to begin with counts as success.
        if (entries.isEmpty())
            return !QFile::exists(statePath()) || QFile::remove(statePath());
        QJsonArray list;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            QJsonObject entry{{QStringLiteral("key"), it.key()},
                              {QStringLiteral("ours"), QString::fromUtf8(it.value().ours)},
                              {QStringLiteral("addedGroup"), it.value().addedGroup}};
            // Base64, because the bytes come from the user's file and need not be valid UTF-8,
            // which a JSON string has to be.
            if (it.value().previous)
                entry.insert(QStringLiteral("previous"), QString::fromLatin1(it.value().previous->toBase64()));
            list.append(entry);
        }
        const QJsonObject state{{QStringLiteral("kwinrc"), m_options.kwinrcPath}, {QStringLiteral("entries"), list}};
        if (!QDir().mkpath(m_options.stateFolder))
            return false;
        QSaveFile file(statePath());
        // QSaveFile writes beside the target and replaces it at commit(), so a failure before that
        // leaves the earlier state whole.
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(state).toJson()) >= 0 && file.commit();
    }

    // Puts back the entries of ours that `lines` does not hold, then adds those it holds; the state
    // is saved before kwinrc is written, so that a crash in between leaves what to put back.
    void writeKwinrc(const QMap<QString, QByteArray>& lines)
    {
        // A link (the user's dotfiles) is followed: the link stays.
        const QFileInfo info(m_options.kwinrcPath);
        const QString path = info.isSymLink() ? info.symLinkTarget() : m_options.kwinrcPath;
        QByteArray text;
        // For a file that does not exist yet. Those of an existing file are read below, since the
        // save puts a new file in its place.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (QFile file(path); file.exists()) {
            // Gives up rather than going on with an empty text, which would replace all the user's
            // KWin settings with our group alone. A file that does not exist is another matter: it
            // starts empty.
            if (!file.open(QIODevice::ReadOnly)) {
                qCWarning(kdeShortcutsLog) << "cannot read" << path << file.errorString();
                notice(QStringLiteral("kwinrc"), kdeNoticeKwinrcFailed);
                return;
            }
            text = file.readAll();
            permissions = file.permissions();
        }

        // Worked on as a copy: m_kwinrc has to go on describing the file on disk until the new
        // text is written.
        QMap<QString, KdeKwinrcEntry> entries = m_kwinrc;
        // Those without the group's header first, so that a header we added goes last.
        QList<QString> leaving;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            // value() is empty for a key that is no longer wanted, so this catches both removed
            // and changed entries. A changed one is first put back and then added anew below, so
            // that the user's value is kept as previous and not our own old line.
            if (lines.value(it.key()) != it.value().ours)
                (it.value().addedGroup ? leaving.append(it.key()) : leaving.prepend(it.key()));
        }
        // Say Control added the header and Shift came after it. If both leave, Shift goes first,
        // then Control finds no entries left and the header goes too. If only Control leaves, the
        // header stays and Shift takes over the mark.
        for (const QString& key : std::as_const(leaving)) {
            const KdeKwinrcEntry entry = entries.take(key);
            text = KwinrcText::restored(text, kdeModifierOnlyGroup, key.toUtf8(), entry.ours, entry.previous,
                                        entry.addedGroup && entries.isEmpty());
            // The header we added stays while another entry of ours is under it.
            if (entry.addedGroup && !entries.isEmpty())
                entries.first().addedGroup = true;
        }
        for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
            // What is still here has the wanted line already, as the differing ones were taken out
            // above.
            if (entries.contains(it.key()))
                continue;
            const QByteArray key = it.key().toUtf8();
            // Read before withEntry() changes the text; afterwards our own line would be found in
            // its place.
            const std::optional<QByteArray> previous = KwinrcText::entryLine(text, kdeModifierOnlyGroup, key);
            KwinrcText::Edit edit = KwinrcText::withEntry(text, kdeModifierOnlyGroup, key, it.value());
            text = std::move(edit.text);
            entries.insert(it.key(), KdeKwinrcEntry{it.value(), previous, edit.addedGroup});
        }

        // If this fails kwinrc is not touched, for the values about to be replaced would be lost.
        if (!saveKwinrcState(entries)) {
            qCWarning(kdeShortcutsLog) << "cannot keep the user's kwinrc values in" << m_options.stateFolder;
            notice(QStringLiteral("kwinrc"), kdeNoticeKwinrcFailed);
            return;
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            qCWarning(kdeShortcutsLog) << "cannot write" << path << file.errorString();
            // kwinrc still has its old text, so the state on disk goes back to the entries that
            // match it.
            saveKwinrcState(m_kwinrc);
            notice(QStringLiteral("kwinrc"), kdeNoticeKwinrcFailed);
            return;
        }
        QFile::setPermissions(path, permissions);
        // Only now is the new text in the file. KWin is told afterwards, as it rereads the file on
        // this call; if it does not answer, the entries still stand and the failure is logged.
        m_kwinrc = entries;
        reconfigureKWin();
    }

    // A call that blocks this thread for at most the call timeout.
    QDBusMessage callAndWait(const QString& service, const QString& path, const QString& interface,
                             const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(arguments);
        // QDBus::Block runs no event loop, so no slot of the worker can run in the middle of such
        // a call; request() is where that can happen. A timeout comes back as an error message, so
        // callers need only look at the type of the reply.
        return m_options.bus.call(call, QDBus::Block, int(m_options.callTimeout.count()));
    }

    QDBusMessage callKGlobalAccel(const QString& method, const QVariantList& arguments)
    {
        return callAndWait(QString::fromLatin1(kdeKGlobalAccelService), QStringLiteral("/kglobalaccel"),
                           QStringLiteral("org.kde.KGlobalAccel"), method, arguments);
    }

    void reconfigureKWin()
    {
        const QDBusMessage reply = callAndWait(QString::fromLatin1(kdeKWinService), QStringLiteral("/KWin"),
                                               QStringLiteral("org.kde.KWin"), QStringLiteral("reconfigure"));
        if (reply.type() == QDBusMessage::ErrorMessage)
            qCWarning(kdeShortcutsLog) << "KWin did not reconfigure:" << reply.errorMessage();
    }

    // --- Combinations through the portal.

    void combinationEdge(const QString& session, const QString& id, DesktopShortcuts::Edge edge)
    {
        if (!m_running || m_sessionPath.isEmpty() || session != m_sessionPath)
            return;
        const bool ours = std::any_of(m_sessionCombinations.cbegin(), m_sessionCombinations.cend(),
                                      [&](const KdeCombination& combination) { return combination.id == id; });
        if (!ours)
            return;
        // A held key repeats, and KDE activates the shortcut again at each repeat.
        if (edge == DesktopShortcuts::Edge::pressed ? !m_held.contains(id) : m_held.remove(id)) {
            // A press passes only if the id is not held, a release only if it was. So pressed,
            // pressed, released, released reaches the sink as pressed, released. For a release the
            // condition itself has already taken the id out.
            if (edge == DesktopShortcuts::Edge::pressed)
                m_held.insert(id);
            if (m_sink)
                m_sink(id, edge);
        }
    }

    void applyCombinations(const QList<HotkeyDefinition>& wanted)
    {
        QList<KdeCombination> combinations;
        for (const HotkeyDefinition& definition : wanted) {
            if (const std::optional<QString> trigger = KdeShortcuts::portalTrigger(definition))
                combinations.append({definition.id(), kdeShortcutDescription(definition), *trigger});
        }
        // Equal lists are not enough, as the session has to be open too, unless nothing is wanted
        // and nothing is open. A refused creation leaves both the path and the list empty, so the
        // next change tries again.
        if (combinations == m_sessionCombinations && (!m_sessionPath.isEmpty() || combinations.isEmpty()))
            return;
        // 5.27 reads the shortcuts only when a session is created.
        closeSession();
        QSet<QString> keep;
        for (const KdeCombination& combination : std::as_const(combinations))
            keep.insert(combination.id);
        // Between closing and opening: a new id may want the keys of one that was dropped, and
        // these have to be free first. With an empty set every shortcut of our component goes,
        // which is what a stop needs.
        forgetStaleShortcuts(keep);
        if (combinations.isEmpty())
            return;
        // A bare GlobalShortcuts portal is not enough: only KDE's backend ever fires. Asked once.
        if (!m_portalServed)
            m_portalServed = KdeShortcuts::probe(QProcessEnvironment::systemEnvironment(), m_options.bus)
                == KdeShortcuts::Availability::served;
        if (!*m_portalServed) {
            notice(QStringLiteral("no-portal"), kdeNoticeNoPortal);
            return;
        }
        openSession(combinations);
    }

    void forgetSession()
    {
        // Needs the path, so it comes before the path is cleared.
        if (!m_sessionPath.isEmpty())
            m_options.bus.disconnect(QString(), m_sessionPath, QString::fromLatin1(kdePortalSessionInterface),
                                     QStringLiteral("Closed"), this, SLOT(sessionClosed(QVariantMap)));
        m_sessionPath.clear();
        m_sessionCombinations.clear();
        m_held.clear();
    }

    void closeSession()
    {
        if (m_sessionPath.isEmpty())
            return;
        const QDBusMessage reply = callAndWait(QString::fromLatin1(XdgPortalFileChooser::portalService), m_sessionPath,
                                               QString::fromLatin1(kdePortalSessionInterface), QStringLiteral("Close"));
        if (reply.type() == QDBusMessage::ErrorMessage)
            qCInfo(kdeShortcutsLog) << "closing the shortcut session:" << reply.errorMessage();
        // Done whether or not the portal accepted the call, since the session may be gone already.
        forgetSession();
    }

    // Shortcuts of our component that we no longer define: kglobalaccel keeps every one it was
    // given, with its keys, which another of ours could then not have.
    void forgetStaleShortcuts(const QSet<QString>& keep)
    {
        // The portal backend registers our shortcuts under the session token, so that is the
        // component to ask for.
        const QString component = m_options.sessionToken;
        const QDBusReply<QDBusObjectPath> path = callKGlobalAccel(QStringLiteral("getComponent"), {component});
        if (!path.isValid())
            return;  // none yet
        const QDBusReply<QStringList> known
            = callAndWait(QString::fromLatin1(kdeKGlobalAccelService), path.value().path(),
                          QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("shortcutNames"));
        if (!known.isValid())
            return;
        // If it knows "a" and "b" and only "b" is to be kept, "a" is unregistered and "b" keeps
        // its keys.
        for (const QString& name : known.value()) {
            if (!keep.contains(name))
                callKGlobalAccel(QStringLiteral("unregister"), {component, name});
        }
    }

    // A portal request: Response is subscribed at the path the portal will use before the call.
    std::optional<Response> request(const QString& method, const QVariantList& arguments, QVariantMap options)
    {
        // The counter gives each request its own path, so a late answer to an earlier one is not
        // taken for this one's.
        const QString token
            = QStringLiteral("sovri_%1_%2").arg(++m_requests).arg(QRandomGenerator::global()->generate());
        options.insert(QStringLiteral("handle_token"), token);
        const QString expected = XdgPortalFileChooser::requestPath(m_options.bus.baseService(), token);
        // The closures below hold this list by reference, so a path added later is searched and
        // unsubscribed as well.
        QStringList paths{expected};
        const auto listen = [this](const QString& path) {
            return m_options.bus.connect(QString(), path, QString::fromLatin1(XdgPortalFileChooser::requestInterface),
                                         QStringLiteral("Response"), this, SLOT(portalResponse(uint, QVariantMap)));
        };
        const auto unlistenAll = [&] {
            for (const QString& path : std::as_const(paths))
                m_options.bus.disconnect(QString(), path, QString::fromLatin1(XdgPortalFileChooser::requestInterface),
                                         QStringLiteral("Response"), this, SLOT(portalResponse(uint, QVariantMap)));
        };
        // A signal sent while nobody listens is lost, so without the subscription the call could
        // only run into the timeout.
        if (!listen(expected))
            return std::nullopt;
        const QDBusMessage reply
            = callAndWait(QString::fromLatin1(XdgPortalFileChooser::portalService),
                          QString::fromLatin1(XdgPortalFileChooser::portalPath),
                          QString::fromLatin1(kdeGlobalShortcutsInterface), method, arguments + QVariantList{options});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qCWarning(kdeShortcutsLog) << method << "failed:" << reply.errorName() << reply.errorMessage();
            unlistenAll();
            return std::nullopt;
        }
        const QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
        // A portal may use another path than the one worked out from the token. Both are then
        // listened to, and an answer on either counts.
        if (!handle.isEmpty() && handle != expected && listen(handle))
            paths << handle;
        // The unique name of the portal, set before answers are searched, as answer() compares
        // senders with it. shortcutSignal() and sessionClosed() use it too.
        m_portalName = reply.service();

        const auto answer = [&]() -> std::optional<Response> {
            for (const Response& response : std::as_const(m_responses)) {
                if (response.sender == m_portalName && paths.contains(response.path))
                    return response;
            }
            return std::nullopt;
        };
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &KdeShortcutsWorker::progressed, &loop, &QEventLoop::quit);
        deadline.start(m_options.callTimeout);
        // The signal may be for an answer that is not ours, so the list is searched again at each
        // wake-up; the single-shot timer is inactive once it has fired, which ends the wait.
        // Queued calls such as change() and end() run inside this loop, so members can be
        // different after it.
        while (!answer() && deadline.isActive())
            loop.exec();
        // Copied out, because the stored answers of this request are removed below.
        const std::optional<Response> result = answer();
        unlistenAll();
        m_responses.removeIf([&](const Response& response) { return paths.contains(response.path); });
        if (!result)
            qCWarning(kdeShortcutsLog) << method << "was not answered";
        return result;
    }

    static QMap<QString, QString> boundTriggers(const QVariantMap& results)
    {
        QMap<QString, QString> triggers;
        const QVariant value = results.value(QStringLiteral("shortcuts"));
        // A structure inside a variant map arrives still packed as a QDBusArgument. A missing or
        // different value gives an empty map, which makes openSession() bind the shortcuts in a
        // second request.
        if (!value.canConvert<QDBusArgument>())
            return triggers;
        QList<KdePortalShortcut> shortcuts;
        value.value<QDBusArgument>() >> shortcuts;
        for (const KdePortalShortcut& shortcut : std::as_const(shortcuts))
            triggers.insert(shortcut.id, shortcut.properties.value(QStringLiteral("trigger_description")).toString());
        return triggers;
    }

    void openSession(const QList<KdeCombination>& combinations)
    {
        QList<KdePortalShortcut> shortcuts;
        for (const KdeCombination& combination : combinations)
            shortcuts.append({combination.id,
                              {{QStringLiteral("description"), combination.description},
                               {QStringLiteral("preferred_trigger"), combination.trigger}}});
        const QVariantMap options{{QStringLiteral("session_handle_token"), m_options.sessionToken},
                                  {QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}};
        const std::optional<Response> created = request(QStringLiteral("CreateSession"), {}, options);
        if (!created || created->code != 0) {
            // In the log -1 means that no answer came at all; other numbers are the portal's own.
            qCWarning(kdeShortcutsLog) << "the portal refused the shortcut session"
                                       << (created ? int(created->code) : -1);
            notice(QStringLiteral("portal"), kdeNoticePortalRefused);
            return;
        }
        // The handle is given as a string here, while BindShortcuts wants it as an object path,
        // hence the wrapping further down.
        m_sessionPath = created->results.value(QStringLiteral("session_handle")).toString();
        if (m_sessionPath.isEmpty()) {
            notice(QStringLiteral("portal"), kdeNoticePortalRefused);
            return;
        }
        m_options.bus.connect(QString(), m_sessionPath, QString::fromLatin1(kdePortalSessionInterface),
                              QStringLiteral("Closed"), this, SLOT(sessionClosed(QVariantMap)));
        // Set before any further request: shortcuts can fire while that one is waited for, and
        // combinationEdge() drops ids that are not in this list.
        m_sessionCombinations = combinations;

        const QMap<QString, QString> triggers = boundTriggers(created->results);
        // One missing id is enough to bind the whole list.
        bool listed = true;
        for (const KdeCombination& combination : combinations)
            listed = listed && triggers.contains(combination.id);
        // The spec's way, for a backend that took nothing from the options; 5.27's BindShortcuts
        // would open System Settings at every start.
        if (!listed) {
            const std::optional<Response> bound = request(
                QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), QVariant::fromValue(shortcuts), QString()}, {});
            if (!bound || bound->code != 0) {
                notice(QStringLiteral("portal"), kdeNoticePortalRefused);
                return;
            }
        }
        // The answer repeats what was asked; kglobalaccel knows which keys each one got.
        for (const KdeCombination& combination : combinations) {
            if (!hasKeys(combination.id)) {
                qCInfo(kdeShortcutsLog) << "KDE gave no keys to" << combination.id << combination.trigger;
                notice(QStringLiteral("taken:") + combination.id, kdeNoticeTaken);
            }
        }
    }

    bool hasKeys(const QString& id)
    {
        // An action id has its four parts, friendly names included, or kglobalaccel knows it not.
        const QDBusReply<QList<int>> keys = callKGlobalAccel(
            QStringLiteral("shortcut"), {QStringList{m_options.sessionToken, id, m_options.sessionToken, QString()}});
        if (!keys.isValid()) {
            qCInfo(kdeShortcutsLog) << "kglobalaccel does not say which keys" << id << "has:" << keys.error().message();
            return true;  // no reason to tell the user of
        }
        // A key of zero stands for no key. An empty list or [0] means that KDE gave none, and the
        // user is told; [67108932], which is Ctrl+D in Qt's numbering, counts as bound.
        return std::any_of(keys.value().cbegin(), keys.value().cend(), [](int key) { return key != 0; });
    }

    KdeShortcuts::Options m_options;
    QList<HotkeyDefinition> m_definitions;
    DesktopShortcuts::Sink m_sink;
    DesktopShortcuts::Notices m_notices;
    bool m_running = false;
    // No value until the first combination is wanted; after that the answer is kept, yes or no.
    std::optional<bool> m_portalServed;
    bool m_listening = false;
    bool m_applying = false;
    bool m_dirty = false;
    std::vector<std::function<void()>> m_waiters;
    QSet<QString> m_said;

    QMap<QString, QString> m_tapIDs;  // kwinrc key → definition id
    // What stands in kwinrc by our hand, as last loaded or successfully written, by kwinrc key.
    QMap<QString, KdeKwinrcEntry> m_kwinrc;
    QString m_kwinName;

    quint64 m_requests = 0;
    QList<Response> m_responses;
    QString m_portalName;
    // Empty while no session is open. It is set and cleared together with m_sessionCombinations.
    QString m_sessionPath;
    QList<KdeCombination> m_sessionCombinations;
    // Ids whose press was let through and whose release has not come yet.
    QSet<QString> m_held;
};

// Goes from cheap to costly: the environment, then a file, then the bus, and stops at the first
// that says no. The bus is therefore not touched outside KDE.
KdeShortcuts::Availability KdeShortcuts::probe(const QProcessEnvironment& environment, QDBusConnection bus,
                                               const QString& portalsFolder)
{
    // The variable is a list separated by colons, so "ubuntu:KDE" counts, and so does "kde".
    bool kde = false;
    for (const QString& desktop : environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':'))
        kde = kde || desktop.compare(u"KDE", Qt::CaseInsensitive) == 0;
    if (!kde)
        return Availability::notKde;
    // The backend's own portal file says which name serves it and whether it has GlobalShortcuts.
    QFile portal(portalsFolder + QStringLiteral("/kde.portal"));
    if (!portal.open(QIODevice::ReadOnly))
        return Availability::noKdeBackend;
    QString name;
    bool shortcuts = false;
    for (const QByteArray& line : portal.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // The numbers cut off the key with its equals sign: "DBusName=" has 9 characters,
        // "Interfaces=" has 11. A semicolon at the end of the list gives an empty last part, which
        // matches nothing.
        if (trimmed.startsWith("DBusName="))
            name = QString::fromUtf8(trimmed.mid(9)).trimmed();
        else if (trimmed.startsWith("Interfaces="))
            shortcuts = QString::fromUtf8(trimmed.mid(11))
                            .split(u';')
                            .contains(QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts"));
    }
    if (name != QLatin1String(kdePortalBackend) || !shortcuts)
        return Availability::noKdeBackend;
    if (!bus.isConnected() || !bus.interface())
        return Availability::noBus;
    // If the question itself fails, value() is false and the activatable names decide.
    if (bus.interface()->isServiceRegistered(name).value())
        return Availability::served;
    // A backend that is not running but that the bus can start is as good as a running one: it is
    // started on first use.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    const QDBusReply<QStringList> activatable = bus.call(call, QDBus::Block, 5000);
    return activatable.isValid() && activatable.value().contains(name) ? Availability::served
                                                                       : Availability::noKdeBackend;
}

std::optional<QString> KdeShortcuts::portalTrigger(const HotkeyDefinition& definition)
{
    // Empty when the portal cannot take the definition, and applyCombinations() then leaves it
    // out. With control and shift and a key whose name is F5 the result is "CTRL+SHIFT+F5", the
    // modifiers in the order modifiers() lists them.
    if (!definition.keyCode || !DesktopShortcutKeys::isBindable(definition))
        return std::nullopt;
    const std::optional<QString> key = DesktopShortcutKeys::keysymName(*definition.keyCode);
    if (!key)
        return std::nullopt;
    QStringList parts;
    for (const DesktopShortcutKeys::Modifier modifier : DesktopShortcutKeys::modifiers(definition.modifiers)) {
        switch (modifier) {
        case DesktopShortcutKeys::Modifier::control: parts << QStringLiteral("CTRL"); break;
        case DesktopShortcutKeys::Modifier::shift: parts << QStringLiteral("SHIFT"); break;
        case DesktopShortcutKeys::Modifier::alt: parts << QStringLiteral("ALT"); break;
        case DesktopShortcutKeys::Modifier::super: parts << QStringLiteral("LOGO"); break;
        }
    }
    parts << *key;
    return parts.join(u'+');
}

KdeShortcuts::KdeShortcuts(Options options) : m_callTimeout(options.callTimeout)
{
    // The user's answer given through setConfigurationAllowed() counts beside the option's own.
    options.mayWriteKwinrc = [allowed = m_configurationAllowed, asked = std::move(options.mayWriteKwinrc)] {
        // Called on the worker's thread each time entries are wanted, so the flag is read
        // atomically then and not copied now. The option's own function is asked only while the
        // flag is not set.
        return allowed->load() || (asked && asked());
    };
    m_thread.setObjectName(QStringLiteral("kde-shortcuts"));
    // Has no parent, since Qt does not move an object with a parent to another thread; the
    // destructor therefore deletes it by hand. After the move the worker is reached through queued
    // calls only.
    m_worker = new KdeShortcutsWorker(std::move(options));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

KdeShortcuts::~KdeShortcuts()
{
    stop();
    // Each step waits at most one call timeout: closing, forgetting, and kwinrc's reconfigure.
    if (!waitForWorker(m_callTimeout * 4 + 5s))
        qCWarning(kdeShortcutsLog) << "the shortcuts were not all removed in time";
    // quit() only asks the event loop to end, and wait() returns when the thread is done. The
    // worker is deleted after that, because a QObject must not be deleted while its thread may
    // still be handling events for it.
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

// Returns before anything is set up. The sink and the notices are later called on the worker's
// thread, not on the caller's.
void KdeShortcuts::start(QList<HotkeyDefinition> definitions, Sink sink, Notices notices)
{
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, definitions = std::move(definitions), sink = std::move(sink),
         notices = std::move(notices)]() mutable {
            worker->begin(std::move(definitions), std::move(sink), std::move(notices));
        },
        Qt::QueuedConnection);
}

// Runs after a start queued earlier; without a start it has no effect.
void KdeShortcuts::update(QList<HotkeyDefinition> definitions)
{
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, definitions = std::move(definitions)]() mutable { worker->change(std::move(definitions)); },
        Qt::QueuedConnection);
}

void KdeShortcuts::stop()
{
    // Queued only: the caller may be the user-interface thread (the recorder opening), and a start
    // queued later runs after it.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->end(); }, Qt::QueuedConnection);
}

void KdeShortcuts::flush()
{
    // Gives up quietly at the deadline: with a call timeout of 2 s that is after 17 s.
    waitForWorker(m_callTimeout * 6 + 5s);
}

bool KdeShortcuts::waitForWorker(std::chrono::milliseconds deadline)
{
    // Must not be called on the worker's own thread, which would then wait for a closure only it
    // can run.
    if (!m_thread.isRunning())
        return true;
    // Shared with the closure, because this wait may give up first: the worker then still sets the
    // promise later, when a local one would be gone.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // Queued behind the calls made before it, so their turn has come when it runs. If it runs
    // inside the event loop of a portal request, whenIdle() puts it off until that whole pass is
    // finished.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, done] { worker->whenIdle([done] { done->set_value(); }); }, Qt::QueuedConnection);
    return finished.wait_for(deadline) == std::future_status::ready;
}

}  // namespace sovri

#include "KdeShortcuts.moc"
