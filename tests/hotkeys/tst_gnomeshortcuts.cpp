// GNOME's custom keybindings as the shortcut back-end, against gnome-shell headless with the
// settings daemon's media-keys plugin, a native Qt window focused and keys sent through mutter's
// RemoteDesktop. The program GNOME runs is a recorder at a path with a space and a quote, so the
// test sees each command that ran; the window says which keys reached it instead.

#include "linux/hotkeys/GnomeShortcuts.h"

#include "GnomeShellTestMain.h"
#include "HeadlessGnomeShell.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QTest>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <atomic>
#include <thread>
#include <utility>

using namespace sovri;
using namespace std::chrono_literals;

namespace {

// The fixture reaches the headless session through these two globals, whose addresses main hands
// to runGnomeShellTests. When g_started is false, initTestCase still calls failure() on g_shell
// for the reason, so the pointer must be valid even after a failed start.
HeadlessGnomeShell* g_shell = nullptr;
bool g_started = false;

// Key codes in the numbering that HotkeyDefinition uses. The chords sent to the shell number keys
// differently: the V key is 9 in a definition and 'v' in a chord, so the two must not be mixed.
constexpr qint64 keyD = 2, keyH = 4, keyC = 8, keyV = 9, keyU = 32, keyL = 37, keyJ = 38, keyK = 40,
                 keyDelete = 117, keyF4 = 118;
// The option flag is Alt here and the command flag is Super, as the rows of accelerators_data
// show: with all four flags set, the text reads <Control><Shift><Alt><Super>.
constexpr quint64 ctrl = ModifierFlag::control, shift = ModifierFlag::shift, alt = ModifierFlag::option,
                  super = ModifierFlag::command;

const char* const mediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
// A relocatable schema: it describes an entry but has no path of its own, so it is opened with
// g_settings_new_with_path, once for each entry's folder.
const char* const entrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const char* const windowManager = "org.gnome.desktop.wm.keybindings";

// A definition without a key code is a shortcut made of modifiers alone. The activation is toggle
// throughout, since GNOME runs a command for a press and the tests here have no hold to observe.
HotkeyDefinition definition(HotkeyAction action, std::optional<qint64> keyCode, quint64 modifiers,
                            const QString& displayName)
{
    return {action, keyCode, modifiers, false, ShortcutActivation::toggle, displayName};
}

// The mapping the program wires in (the tray menu's action names).
QString actionName(HotkeyAction action)
{
    // The hands-free actions share a name with the plain ones, so two shortcuts can ask for the
    // same entry. endLeavesTheUserEntries relies on this to get a second entry ending in "-2".
    // Actions outside the list have an empty name.
    switch (action) {
    case HotkeyAction::dictate:
    case HotkeyAction::dictateHandsFree: return QStringLiteral("toggle-dictation");
    case HotkeyAction::translate:
    case HotkeyAction::translateHandsFree: return QStringLiteral("toggle-translation");
    case HotkeyAction::pasteLastResult: return QStringLiteral("paste-last-result");
    default: return {};
    }
}

// The closing slash is required: GSettings accepts only paths that begin and end with one. For
// "custom0" the result is the entry folder followed by "custom0/".
QString entryPath(const QString& name)
{
    return GnomeShortcuts::entryFolder() + name + u'/';
}

// The settings as the test reads and writes them, on its own thread.
QStringList customList()
{
    // A new settings object for each call keeps no state between reads. g_settings_get_strv
    // returns a null-terminated array that the caller owns, and g_strfreev frees both the strings
    // and the array.
    GSettings* settings = g_settings_new(mediaKeys);
    gchar** values = g_settings_get_strv(settings, "custom-keybindings");
    QStringList result;
    for (gchar** value = values; *value; ++value)
        result << QString::fromUtf8(*value);
    g_strfreev(values);
    g_object_unref(settings);
    return result;
}

// Writes the list as it is, so an empty one becomes an empty array in the settings, which differs
// from a reset to the default.
void setStrings(GSettings* settings, const char* key, const QStringList& values)
{
    // The pointers below borrow the text of these byte arrays, so the arrays have to stay alive
    // until g_settings_set_strv has returned.
    QList<QByteArray> bytes;
    for (const QString& value : values)
        bytes << value.toUtf8();
    std::vector<const gchar*> pointers;
    for (const QByteArray& value : bytes)
        pointers.push_back(value.constData());
    pointers.push_back(nullptr);
    g_settings_set_strv(settings, key, pointers.data());
}

void setCustomList(const QStringList& paths)
{
    GSettings* settings = g_settings_new(mediaKeys);
    setStrings(settings, "custom-keybindings", paths);
    g_object_unref(settings);
    // GSettings writes asynchronously. Waiting here until the write has been handed over keeps a
    // test from starting the shortcuts on the old list.
    g_settings_sync();
}

// Comparing with a default Entry() checks that an entry was reset: the three settings then read as
// empty text, and QString treats empty and null text as equal.
struct Entry {
    QString name;
    QString command;
    QString binding;
    bool operator==(const Entry&) const = default;
};

Entry entry(const QString& path)
{
    GSettings* settings = g_settings_new_with_path(entrySchema, path.toUtf8().constData());
    Entry result;
    // Each key is paired with the address of its field in result, so one loop reads all three. The
    // pointers stay valid because result lives until the function returns.
    for (const auto& [key, value] : {std::pair{"name", &result.name}, std::pair{"command", &result.command},
                                     std::pair{"binding", &result.binding}}) {
        gchar* text = g_settings_get_string(settings, key);
        *value = QString::fromUtf8(text);
        g_free(text);
    }
    g_object_unref(settings);
    return result;
}

// Fills in an entry without listing it: GNOME looks only at the paths in the custom list. The
// tests write the entry first and call setCustomList afterwards, so a listed path never points at
// an empty entry.
void setEntry(const QString& path, const Entry& values)
{
    GSettings* settings = g_settings_new_with_path(entrySchema, path.toUtf8().constData());
    g_settings_set_string(settings, "name", values.name.toUtf8().constData());
    g_settings_set_string(settings, "command", values.command.toUtf8().constData());
    g_settings_set_string(settings, "binding", values.binding.toUtf8().constData());
    g_object_unref(settings);
    g_settings_sync();
}

// Taking a path off the list leaves its three values stored. Resetting them as well keeps a later
// test that uses the same path from finding old text.
void resetEntry(const QString& path)
{
    GSettings* settings = g_settings_new_with_path(entrySchema, path.toUtf8().constData());
    for (const char* key : {"name", "command", "binding"})
        g_settings_reset(settings, key);
    g_object_unref(settings);
    g_settings_sync();
}

// An empty list means "back to GNOME's default", not "no shortcut": cleanup depends on that to
// undo what a test changed. This helper therefore cannot be used to unbind a key.
void setGnomeKey(const char* schema, const char* key, const QStringList& accelerators)
{
    GSettings* settings = g_settings_new(schema);
    if (accelerators.isEmpty())
        g_settings_reset(settings, key);
    else
        setStrings(settings, key, accelerators);
    g_object_unref(settings);
    g_settings_sync();
}

// Makes a single shell word of the text, which the recorder's path needs because of its space and
// quote. g_shell_quote allocates the result, so it is copied and then freed.
QString shellQuoted(const QString& text)
{
    gchar* quoted = g_shell_quote(QFile::encodeName(text).constData());
    const QString result = QString::fromLocal8Bit(quoted);
    g_free(quoted);
    return result;
}

// The user's own entry that every test finds first in the list and leaves as it was.
const QString userPath = entryPath(QStringLiteral("custom0"));
// The recorder's path is known only once initTestCase has written it, hence the parameter. The
// argument stands outside the quoted path, so the recorder sees it by itself and logs the line
// "user-entry".
Entry userEntry(const QString& recorder)
{
    return {QStringLiteral("My terminal"), shellQuoted(recorder) + QStringLiteral(" user-entry"),
            QStringLiteral("<Control><Alt>u")};
}

// Hexadecimal without a prefix, for messages only: the key 'v' appears as 76.
QStringList asStrings(const QList<quint32>& keys)
{
    QStringList names;
    for (const quint32 key : keys)
        names << QString::number(key, 16);
    return names;
}

}  // namespace

Q_DECLARE_METATYPE(HotkeyDefinition)

class GnomeShortcutsTest : public QObject {
    Q_OBJECT

    QString m_recorder;
    // The entry as initTestCase wrote it. expectOnlyUserEntryListed compares the live settings
    // with this copy, so a change to the user's name, command or binding is noticed as well as a
    // lost path.
    Entry m_userEntry;
    // Guards m_notices, so that the sink may be called on another thread than the one reading.
    // notices() returns a copy taken under the lock, and a caller that needs later messages has to
    // ask again.
    QMutex m_noticesMutex;
    QStringList m_notices;
    // Calls of the trigger sink. With this back-end GNOME starts a command instead of reporting a
    // key, so cleanup requires the count to be zero after each test.
    std::atomic<int> m_sinkCalls = 0;
    std::unique_ptr<GnomeShortcuts> m_shortcuts;
    // The combinations of ours that ran in a test: free again before the next test binds them.
    QList<std::pair<QList<quint32>, QString>> m_bound;

    QStringList notices()
    {
        QMutexLocker locker(&m_noticesMutex);
        return m_notices;
    }

    // Starts the back-end on the given list with the recorder as its program. The flush at the end
    // matters: the tests compare the settings and notices right after this call without waiting.
    // GNOME's own binding of the keys comes later still, which is why the press helpers try again.
    void startShortcuts(const QList<HotkeyDefinition>& definitions)
    {
        m_shortcuts = std::make_unique<GnomeShortcuts>(GnomeShortcuts::Options{m_recorder, &actionName});
        m_shortcuts->start(
            definitions, [this](const QString&, DesktopShortcuts::Edge) { ++m_sinkCalls; },
            [this](const QString& text) {
                QMutexLocker locker(&m_noticesMutex);
                m_notices << text;
            });
        m_shortcuts->flush();
    }

    // Here nowhere means that neither side showed the keys before the deadline, while failed means
    // that the chord could not be sent at all. The callers may retry the first but give up on the
    // second.
    enum class Went { recorder, window, nowhere, failed };

    // Sends the combination once and waits for where it went: GNOME ran a command (a new line at
    // the recorder) or the window received the keys.
    Went press(const QList<quint32>& keys, const QString& windowKey, std::chrono::milliseconds deadline)
    {
        QString error;
        // Both counts are taken before the chord is sent, so only what arrives afterwards decides.
        // If "press Ctrl+Alt+V" is already in the window's lines twice, the third one counts as
        // reaching the window.
        const qsizetype recorded = g_shell->recordedLines().size();
        const qsizetype reached = g_shell->windowLines().count(windowKey);
        if (!g_shell->chord(keys, &error)) {
            qWarning("%s", qPrintable(error));
            return Went::failed;
        }
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            // The recorder is looked at first, so it wins if both have a new line in the same
            // round. A caller that must know nothing ran has to compare the recorded lines itself,
            // as reachesWindow does.
            if (g_shell->recordedLines().size() > recorded)
                return Went::recorder;
            if (g_shell->windowLines().count(windowKey) > reached)
                return Went::window;
            std::this_thread::sleep_for(5ms);
        }
        return Went::nowhere;
    }

    // Presses the combination until its command has run once: GNOME binds a new entry a moment
    // after the settings changed, and until then the window receives the keys, which is the sign
    // to press again. One new line at the recorder, which must be `expected`.
    bool pressUntilRecorded(const QList<quint32>& keys, const QString& windowKey, const QString& expected)
    {
        // The pauses alone allow GNOME 40 times 200 ms, 8 seconds, to bind the entry. Only a press
        // that reached the window is repeated; every other outcome ends the loop.
        for (int attempt = 0; attempt < 40; ++attempt) {
            const qsizetype recorded = g_shell->recordedLines().size();
            switch (press(keys, windowKey, 30s)) {
            case Went::failed: return false;
            // Keys that vanish are an error here, not a reason to retry: a second press could run
            // the command twice and hide that the first one was late.
            case Went::nowhere:
                qWarning("keys %s reached neither the recorder nor the window%s", qPrintable(asStrings(keys).join(u' ')),
                         qPrintable(g_shell->logs()));
                return false;
            case Went::window: std::this_thread::sleep_for(200ms); continue;
            case Went::recorder: break;
            }
            // A second command would be a fault too: give it the time the first took.
            std::this_thread::sleep_for(100ms);
            // The count comes from just before this attempt: with 3 lines then, there must be
            // exactly 4 now, and the last must be the expected one.
            const QStringList settled = g_shell->recordedLines();
            if (settled.size() != recorded + 1 || settled.constLast() != expected) {
                qWarning("recorded %s, expected one \"%s\"", qPrintable(settled.mid(recorded).join(u'|')),
                         qPrintable(expected));
                return false;
            }
            // Only our commands start with "--action". The user's entry stays bound for the whole
            // run, so cleanup would wait in vain for its keys to reach the window. A combination
            // pressed twice is stored twice, which costs cleanup one extra press.
            if (expected.startsWith(QLatin1String("--action")))
                m_bound.append({keys, windowKey});
            return true;
        }
        qWarning("GNOME never bound %s", qPrintable(windowKey));
        return false;
    }

    // Sends keys that GNOME must leave alone: they reach the window, and nothing ran.
    bool reachesWindow(const QList<quint32>& keys, const QString& windowKey)
    {
        // One press and no retry, so GNOME must already have applied the settings: the tests first
        // see a bound combination run through pressUntilRecorded. The whole recorded list is
        // compared afterwards because press returns as soon as one side has answered.
        const QStringList recorded = g_shell->recordedLines();
        const Went went = press(keys, windowKey, 30s);
        if (went != Went::window || g_shell->recordedLines() != recorded) {
            qWarning("%s did not reach the window alone: ran %s", qPrintable(windowKey),
                     qPrintable(g_shell->recordedLines().mid(recorded.size()).join(u'|')));
            return false;
        }
        return true;
    }

    // Presses the combination until it reaches the window: GNOME lets a removed entry go a moment
    // after the settings changed (a press before that is lost, and an entry added again before
    // that is confused with the old one).
    bool pressUntilWindow(const QList<quint32>& keys, const QString& windowKey)
    {
        // Unlike in pressUntilRecorded, both a lost press and one that still ran the command are
        // tried again, since either can happen while the old binding fades. With a deadline of 1 s
        // and a pause of 200 ms, the waiting ends after about 48 s.
        for (int attempt = 0; attempt < 40; ++attempt) {
            // A press in the moment before GNOME lets go goes nowhere: soon pressed again.
            const Went went = press(keys, windowKey, 1s);
            if (went == Went::window)
                return true;
            if (went == Went::failed)
                return false;
            std::this_thread::sleep_for(200ms);
        }
        qWarning("GNOME never let %s go%s", qPrintable(windowKey), qPrintable(g_shell->logs()));
        return false;
    }

    // A failed QCOMPARE returns from this helper only. The test is marked as failed, but the
    // caller goes on with its next line.
    void expectOnlyUserEntryListed()
    {
        QCOMPARE(customList(), QStringList{userPath});
        QCOMPARE(entry(userPath), m_userEntry);
    }

private slots:
    // The order matters: the recorder must exist before the user's entry can name it, and that
    // entry must be listed before the first test, since each test expects to find it there.
    void initTestCase()
    {
        if (!g_started)
            QFAIL(qPrintable(g_shell->failure()));
        // GLib keeps the folders it first read: the test's dconf must be the session's.
        QCOMPARE(QString::fromUtf8(g_get_user_config_dir()), g_shell->folder() + QStringLiteral("/home/.config"));
        QString error;
        m_recorder = g_shell->writeRecorder(&error);
        QVERIFY2(!m_recorder.isEmpty(), qPrintable(error));
        m_userEntry = userEntry(m_recorder);
        setEntry(userPath, m_userEntry);
        setCustomList({userPath});
        // The writes above have been synced, so the database file must exist by now. If it does
        // not, the test and the session use different settings and every later check would compare
        // the wrong ones.
        QVERIFY2(QFile::exists(g_shell->dconfDatabase()), "the settings went elsewhere than the session's dconf");
        QVERIFY2(g_shell->openWindow(&error), qPrintable(error));
        // A slow shell may still be settling (its overview back, the focus not yet given): typed
        // again until a key arrives.
        bool typed = false;
        // At most 30 rounds of up to a second each. The tests need this proof of focus, because
        // press tells a free combination from a bound one by what the window receives.
        for (int attempt = 0; attempt < 30 && !typed; ++attempt) {
            g_shell->hideOverview();
            QVERIFY2(g_shell->type(QStringLiteral("k"), &error), qPrintable(error));
            typed = g_shell->waitForWindowLine(QStringLiteral("press K"), 1, 1s);
        }
        QVERIFY2(typed, qPrintable(QStringLiteral("typing never reached the window") + g_shell->logs()));
    }

    // Runs after each test, and its order counts. The back-end goes first, so that its entries
    // leave the settings and GNOME can let the keys go. m_bound is emptied before the loop, so a
    // failure there does not carry old keys into the next test. GNOME's own two keys are reset
    // before the user's entry is checked.
    void cleanup()
    {
        m_shortcuts.reset();
        for (const auto& [keys, windowKey] : std::exchange(m_bound, {}))
            QVERIFY(pressUntilWindow(keys, windowKey));
        QCOMPARE(m_sinkCalls.load(), 0);
        m_notices.clear();
        for (const char* key : {"minimize", "show-desktop"})
            setGnomeKey(windowManager, key, {});
        expectOnlyUserEntryListed();
    }

    void commandLines_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/sovri");
        QTest::newRow("a space") << QStringLiteral("/opt/my apps/sovri");
        QTest::newRow("a quote") << QStringLiteral("/home/o'neil/sovri");
        // Each of these characters would mean something to a shell. All must come back as plain
        // text within the first argument, with nothing expanded or run.
        QTest::newRow("shell syntax") << QStringLiteral("/tmp/$(touch x) `y` \"z\"; & | \\ */sovri");
    }

    // Sends the command line through GLib's own parser, which undoes quoting but expands nothing.
    // For /opt/my apps/sovri the result must be exactly three arguments, the first with its space
    // intact.
    void commandLines()
    {
        QFETCH(QString, program);
        const QByteArray command = GnomeShortcuts::commandLine(program, QStringLiteral("toggle-dictation")).toUtf8();
        gchar** argv = nullptr;
        QVERIFY(g_shell_parse_argv(command.constData(), nullptr, &argv, nullptr));
        QStringList arguments;
        for (gchar** argument = argv; *argument; ++argument)
            arguments << QString::fromUtf8(*argument);
        g_strfreev(argv);
        QCOMPARE(arguments, (QStringList{program, QStringLiteral("--action"), QStringLiteral("toggle-dictation")}));
    }

    void accelerators_data()
    {
        QTest::addColumn<HotkeyDefinition>("definition");
        QTest::addColumn<std::optional<QString>>("accelerator");
        // The action and the display name play no part in an accelerator, so the rows leave them
        // fixed. An absent text means that the definition cannot be written as one.
        const auto row = [](const char* name, std::optional<qint64> key, quint64 modifiers, std::optional<QString> text) {
            QTest::newRow(name) << definition(HotkeyAction::dictate, key, modifiers, {}) << text;
        };
        row("Ctrl+Alt+V", keyV, ctrl | alt, QStringLiteral("<Control><Alt>v"));
        // The flags are bits and carry no order, so the order in the text is decided by
        // accelerator() alone, however the row lists them.
        row("all four, in GNOME's order", keyD, super | alt | shift | ctrl, QStringLiteral("<Control><Shift><Alt><Super>d"));
        row("F4 by its keysym", keyF4, alt, QStringLiteral("<Alt>F4"));
        row("Ctrl alone has none", std::nullopt, ctrl, std::nullopt);
        // The flag makes the whole definition unusable. Dropping it quietly would bind Ctrl+D, a
        // different shortcut from the one chosen.
        row("the function flag has none", keyD, ctrl | ModifierFlag::function, std::nullopt);
    }

    void accelerators()
    {
        QFETCH(HotkeyDefinition, definition);
        QFETCH(std::optional<QString>, accelerator);
        QCOMPARE(GnomeShortcuts::accelerator(definition), accelerator);
    }

    void bindingsRunTheirCommands_data()
    {
        // The columns describe one press from each side: keys is what is sent, windowKey is the
        // line the window writes if GNOME does not take it, and action is the name the recorder
        // must receive.
        QTest::addColumn<HotkeyDefinition>("shortcut");
        QTest::addColumn<QList<quint32>>("keys");
        QTest::addColumn<QString>("windowKey");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("presses");
        using S = HeadlessGnomeShell;
        QTest::newRow("paste last result, the default Ctrl+Alt+V")
            << definition(HotkeyAction::pasteLastResult, keyV, ctrl | alt, QStringLiteral("Ctrl+Alt+V"))
            << QList<quint32>{S::controlL, S::altL, 'v'} << QStringLiteral("press Ctrl+Alt+V")
            << QStringLiteral("paste-last-result") << 1;
        // Two presses, because starting and finishing a toggled dictation are the same command:
        // the recorder must get the same line both times.
        QTest::newRow("dictation Ctrl+Alt+D starts and finishes")
            << definition(HotkeyAction::dictate, keyD, ctrl | alt, QStringLiteral("Ctrl+Alt+D"))
            << QList<quint32>{S::controlL, S::altL, 'd'} << QStringLiteral("press Ctrl+Alt+D")
            << QStringLiteral("toggle-dictation") << 2;
        QTest::newRow("hands-free translation Ctrl+Shift+K")
            << definition(HotkeyAction::translateHandsFree, keyK, ctrl | shift, QStringLiteral("Ctrl+Shift+K"))
            << QList<quint32>{S::controlL, S::shiftL, 'k'} << QStringLiteral("press Ctrl+Shift+K")
            << QStringLiteral("toggle-translation") << 1;
    }

    void bindingsRunTheirCommands()
    {
        QFETCH(HotkeyDefinition, shortcut);
        QFETCH(QList<quint32>, keys);
        QFETCH(QString, windowKey);
        QFETCH(QString, action);
        QFETCH(int, presses);
        startShortcuts({shortcut});
        const QString path = GnomeShortcuts::ourEntryPrefix() + action + u'/';
        // Our entry is appended behind the user's, whose place in the list does not change.
        QCOMPARE(customList(), (QStringList{userPath, path}));
        QCOMPARE(entry(path).command, GnomeShortcuts::commandLine(m_recorder, action));
        // The first round may need several presses until GNOME has bound the entry. Each round
        // still demands exactly one new recorded line.
        for (int press = 0; press < presses; ++press)
            QVERIFY(pressUntilRecorded(keys, windowKey, QStringLiteral("--action ") + action));
        QCOMPARE(notices(), QStringList());
    }

    void otherKeysRunNothing()
    {
        using S = HeadlessGnomeShell;
        startShortcuts({definition(HotkeyAction::dictate, keyD, ctrl | alt, QStringLiteral("Ctrl+Alt+D")),
                        definition(HotkeyAction::pasteLastResult, keyV, ctrl | alt, QStringLiteral("Ctrl+Alt+V"))});
        // Has to come first: until GNOME has bound the entries, all keys reach the window, and the
        // checks below would pass without proving anything.
        QVERIFY(pressUntilRecorded({S::controlL, S::altL, 'v'}, QStringLiteral("press Ctrl+Alt+V"),
                                   QStringLiteral("--action paste-last-result")));
        // Ctrl+V and Alt+D are each a bound combination with one modifier missing, so these
        // presses show that GNOME compares the modifiers exactly.
        QVERIFY(reachesWindow({S::controlL, 'c'}, QStringLiteral("press Ctrl+C")));
        QVERIFY(reachesWindow({S::controlL, 'v'}, QStringLiteral("press Ctrl+V")));
        QVERIFY(reachesWindow({S::altL, 'd'}, QStringLiteral("press Alt+D")));
        for (const char letter : {'h', 'e', 'l', 'o'})
            QVERIFY(reachesWindow({quint32(letter)}, QStringLiteral("press ") + QChar(char16_t(letter)).toUpper()));
        // The user's own entry still runs its own command beside ours.
        QVERIFY(pressUntilRecorded({S::controlL, S::altL, 'u'}, QStringLiteral("press Ctrl+Alt+U"),
                                   QStringLiteral("user-entry")));
    }

    void changedShortcutIsLiveAtOnce()
    {
        using S = HeadlessGnomeShell;
        startShortcuts({definition(HotkeyAction::dictate, keyD, ctrl | alt, QStringLiteral("Ctrl+Alt+D"))});
        QVERIFY(pressUntilRecorded({S::controlL, S::altL, 'd'}, QStringLiteral("press Ctrl+Alt+D"),
                                   QStringLiteral("--action toggle-dictation")));
        // The path is built from the action's name and not from its keys, so the new combination
        // replaces the binding in the same entry and the list keeps its length.
        m_shortcuts->update({definition(HotkeyAction::dictate, keyJ, ctrl | alt, QStringLiteral("Ctrl+Alt+J"))});
        m_shortcuts->flush();
        const QString path = GnomeShortcuts::ourEntryPrefix() + QStringLiteral("toggle-dictation/");
        QCOMPARE(customList(), (QStringList{userPath, path}));
        QCOMPARE(entry(path).binding, QStringLiteral("<Control><Alt>j"));
        QVERIFY(pressUntilRecorded({S::controlL, S::altL, 'j'}, QStringLiteral("press Ctrl+Alt+J"),
                                   QStringLiteral("--action toggle-dictation")));
        // Checked only after Ctrl+Alt+J has run, which shows that GNOME has taken in the change.
        // Earlier, the old binding could still have caught these keys.
        QVERIFY(reachesWindow({S::controlL, S::altL, 'd'}, QStringLiteral("press Ctrl+Alt+D")));
        // Removed: its entry goes, and the keys are the window's again.
        m_shortcuts->update({});
        m_shortcuts->flush();
        expectOnlyUserEntryListed();
        QCOMPARE(entry(path), Entry());
        QVERIFY(pressUntilWindow({S::controlL, S::altL, 'j'}, QStringLiteral("press Ctrl+Alt+J")));
        // Both combinations noted in m_bound have been seen at the window by now, so cleanup need
        // not press them again.
        m_bound.clear();
    }

    void endLeavesTheUserEntries_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("stop") << false;
        QTest::newRow("destructor") << true;
    }

    void endLeavesTheUserEntries()
    {
        QFETCH(bool, destroyed);
        // A second user entry after the first, and two of ours for one action name.
        const QString secondUserPath = entryPath(QStringLiteral("custom1"));
        const Entry second{QStringLiteral("Notes"), QStringLiteral("gnome-text-editor"), QStringLiteral("<Super>n")};
        setEntry(secondUserPath, second);
        setCustomList({userPath, secondUserPath});
        // Dictation and its hands-free form share the name toggle-dictation. The first keeps the
        // plain path and the second gets "-2", so both combinations stay bound at once.
        startShortcuts({definition(HotkeyAction::dictate, keyD, ctrl | alt, QStringLiteral("Ctrl+Alt+D")),
                        definition(HotkeyAction::dictateHandsFree, keyJ, ctrl | alt, QStringLiteral("Ctrl+Alt+J")),
                        definition(HotkeyAction::pasteLastResult, keyV, ctrl | alt, QStringLiteral("Ctrl+Alt+V"))});
        const QString prefix = GnomeShortcuts::ourEntryPrefix();
        const QStringList ours = {prefix + QStringLiteral("toggle-dictation/"), prefix + QStringLiteral("toggle-dictation-2/"),
                                  prefix + QStringLiteral("paste-last-result/")};
        QCOMPARE(customList(), QStringList({userPath, secondUserPath}) + ours);
        QCOMPARE(entry(ours.at(1)).binding, QStringLiteral("<Control><Alt>j"));
        // The destructor has to restore the settings before it returns, as nothing waits for it
        // below. stop() is followed by a flush before the settings are read.
        if (destroyed)
            m_shortcuts.reset();
        else
            m_shortcuts->stop();
        if (!destroyed)
            m_shortcuts->flush();
        QCOMPARE(customList(), (QStringList{userPath, secondUserPath}));
        QCOMPARE(entry(userPath), m_userEntry);
        QCOMPARE(entry(secondUserPath), second);
        for (const QString& path : ours)
            QCOMPARE(entry(path), Entry());
        setCustomList({userPath});
        resetEntry(secondUserPath);
    }

    void crashedRunIsReplaced()
    {
        // What a run that crashed left: ours before the user's, one for a shortcut since removed.
        const QString prefix = GnomeShortcuts::ourEntryPrefix();
        // Both paths lie under our prefix, while the stored names and commands differ from what
        // this run would write. The first must be reused with new values, and the second has no
        // shortcut any more and must go.
        const QString dictation = prefix + QStringLiteral("toggle-dictation/");
        const QString gone = prefix + QStringLiteral("toggle-translation/");
        setEntry(dictation, {QStringLiteral("old"), QStringLiteral("/old/sovri --action toggle-dictation"),
                             QStringLiteral("<Control><Alt>k")});
        setEntry(gone, {QStringLiteral("old"), QStringLiteral("/old/sovri --action toggle-translation"),
                        QStringLiteral("<Control><Alt>j")});
        setCustomList({dictation, userPath, gone});
        startShortcuts({definition(HotkeyAction::dictate, keyD, ctrl | alt, QStringLiteral("Ctrl+Alt+D"))});
        // The list was dictation, user, gone. The leftovers are taken out and the current entry is
        // added at the end, so the user's entry now comes first.
        QCOMPARE(customList(), (QStringList{userPath, dictation}));
        QCOMPARE(entry(dictation), (Entry{QStringLiteral("Sovri: toggle-dictation"),
                                          GnomeShortcuts::commandLine(m_recorder, QStringLiteral("toggle-dictation")),
                                          QStringLiteral("<Control><Alt>d")}));
        QCOMPARE(entry(gone), Entry());
        QCOMPARE(entry(userPath), m_userEntry);
    }

    void modifierOnlyIsSaidAndNotBound()
    {
        startShortcuts({definition(HotkeyAction::dictate, std::nullopt, ctrl, QStringLiteral("Ctrl")),
                        definition(HotkeyAction::translate, std::nullopt, ctrl | shift, QStringLiteral("Ctrl+Shift"))});
        expectOnlyUserEntryListed();
        // Two definitions consist of modifiers alone, yet they share one cause and give one
        // notice.
        QCOMPARE(notices().size(), 1);
        QVERIFY2(notices().constFirst().contains(QStringLiteral("X11")), qPrintable(notices().constFirst()));
        // Said once while the cause stays; a combination beside it is bound as usual.
        m_shortcuts->update({definition(HotkeyAction::dictate, std::nullopt, ctrl, QStringLiteral("Ctrl")),
                             definition(HotkeyAction::pasteLastResult, keyV, ctrl | alt, QStringLiteral("Ctrl+Alt+V"))});
        m_shortcuts->flush();
        QCOMPARE(notices().size(), 1);
        QCOMPARE(customList(), (QStringList{userPath, GnomeShortcuts::ourEntryPrefix() + QStringLiteral("paste-last-result/")}));
    }

    void takenCombinationIsSaid_data()
    {
        // owner is the text by which the notice must name the holder of the keys: GNOME's title
        // for its own shortcut, or the name field of a custom entry, such as "My terminal" from
        // userEntry.
        QTest::addColumn<HotkeyDefinition>("shortcut");
        QTest::addColumn<QString>("owner");
        QTest::newRow("GNOME's minimize, Super+H")
            << definition(HotkeyAction::dictate, keyH, super, QStringLiteral("Super+H")) << QStringLiteral("Minimize window");
        QTest::newRow("GNOME's close, Alt+F4")
            << definition(HotkeyAction::pasteLastResult, keyF4, alt, QStringLiteral("Alt+F4")) << QStringLiteral("Close window");
        QTest::newRow("the lock screen, Super+L")
            << definition(HotkeyAction::translate, keyL, super, QStringLiteral("Super+L")) << QStringLiteral("Lock screen");
        QTest::newRow("the user's own entry, Ctrl+Alt+U")
            << definition(HotkeyAction::dictate, keyU, ctrl | alt, QStringLiteral("Ctrl+Alt+U")) << QStringLiteral("My terminal");
    }

    void takenCombinationIsSaid()
    {
        QFETCH(HotkeyDefinition, shortcut);
        QFETCH(QString, owner);
        startShortcuts({shortcut});
        // A taken combination is not bound at all: no entry of ours may appear, and the notice has
        // to name both the owner and the shortcut.
        expectOnlyUserEntryListed();
        QCOMPARE(notices().size(), 1);
        QVERIFY2(notices().constFirst().contains(owner) && notices().constFirst().contains(shortcut.displayName),
                 qPrintable(notices().constFirst()));
    }

    void reservedCombinations()
    {
        const auto signature = [](qint64 key, quint64 modifiers) { return HotkeySignature{key, modifiers}; };
        QList<HotkeySignature> reserved = GnomeShortcuts::reservedCombinations();
        for (const HotkeySignature& expected : {signature(keyH, super), signature(keyF4, alt), signature(keyL, super),
                                                signature(keyDelete, ctrl | alt)})
            QVERIFY2(reserved.contains(expected), qPrintable(QString::number(*expected.keyCode)));
        // Neither ours nor the user's own entries are GNOME's.
        QVERIFY(!reserved.contains(signature(keyV, ctrl | alt)));
        // The user's entry holds Ctrl+Alt+U and is listed at this moment, so its absence shows
        // that custom entries are left out of GNOME's own combinations.
        QVERIFY(!reserved.contains(signature(keyU, ctrl | alt)));
        // The user's GNOME settings, not the defaults.
        setGnomeKey(windowManager, "minimize", {QStringLiteral("<Super>j")});
        // Has to be asked again, since the first answer is a plain list. Moving minimize to
        // Super+J must add that combination and also free Super+H.
        reserved = GnomeShortcuts::reservedCombinations();
        QVERIFY(reserved.contains(signature(keyJ, super)));
        QVERIFY(!reserved.contains(signature(keyH, super)));
    }

    void freeDictationCombination_data()
    {
        // Each row after the first blocks one more candidate, which shows the order of the search:
        // Ctrl+Alt with D, then J, then K, and after those Alt+Super+D.
        QTest::addColumn<QStringList>("gnomeShowDesktop");
        QTest::addColumn<QString>("userBinding");
        QTest::addColumn<QList<HotkeySignature>>("taken");
        QTest::addColumn<HotkeySignature>("expected");
        QTest::newRow("GNOME leaves the first free")
            << QStringList() << QString() << QList<HotkeySignature>() << HotkeySignature{keyD, ctrl | alt};
        // <Primary> is another way of writing Control in an accelerator. The row passes only if it
        // is read as Ctrl and so makes Ctrl+Alt+D unavailable.
        QTest::newRow("GNOME shows the desktop on Ctrl+Alt+D")
            << QStringList{QStringLiteral("<Primary><Alt>d")} << QString() << QList<HotkeySignature>()
            << HotkeySignature{keyJ, ctrl | alt};
        QTest::newRow("and a user's entry on Ctrl+Alt+J")
            << QStringList{QStringLiteral("<Primary><Alt>d")} << QStringLiteral("<Control><Alt>j")
            << QList<HotkeySignature>() << HotkeySignature{keyK, ctrl | alt};
        // The last blocker is no GNOME setting but a shortcut of the program, handed in through
        // the argument. Without it the answer would again be Ctrl+Alt+K.
        QTest::newRow("and the user's translation shortcut on Ctrl+Alt+K")
            << QStringList{QStringLiteral("<Primary><Alt>d")} << QStringLiteral("<Control><Alt>j")
            << QList<HotkeySignature>{{keyK, ctrl | alt}} << HotkeySignature{keyD, alt | super};
    }

    void freeDictationCombination()
    {
        QFETCH(QStringList, gnomeShowDesktop);
        QFETCH(QString, userBinding);
        QFETCH(QList<HotkeySignature>, taken);
        QFETCH(HotkeySignature, expected);
        setGnomeKey(windowManager, "show-desktop", gnomeShowDesktop);
        const QString secondUserPath = entryPath(QStringLiteral("custom1"));
        if (!userBinding.isEmpty()) {
            setEntry(secondUserPath, {QStringLiteral("Mine"), QStringLiteral("true"), userBinding});
            setCustomList({userPath, secondUserPath});
        }
        const std::optional<HotkeySignature> proposed = GnomeShortcuts::freeDictationCombination(taken);
        // Undone before the checks, because a failed one leaves the function at once. cleanup
        // resets the show-desktop key but only checks the custom list, so a second entry left
        // behind would make the next tests fail.
        setCustomList({userPath});
        resetEntry(secondUserPath);
        QVERIFY(proposed);
        QCOMPARE(proposed->keyCode, expected.keyCode);
        QCOMPARE(proposed->modifiers, expected.modifiers);
    }
};

int main(int argc, char* argv[])
{
    return runGnomeShellTests<GnomeShortcutsTest>(argc, argv, &g_shell, &g_started);
}

#include "tst_gnomeshortcuts.moc"
