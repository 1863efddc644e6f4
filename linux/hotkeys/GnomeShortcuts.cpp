/*
 * Stores shortcuts as custom keybindings in GNOME's settings, where the desktop answers a key
 * combination by running the program with an action name. start(), update() and stop() post jobs
 * to a Worker, whose thread runs a GLib main loop, and apply() there makes the stored entries
 * match the definitions. Combinations held by GNOME or by the user's own entries are collected
 * first, brought to one comparable form and left alone, with a notice to the user. The static
 * readers do the same collecting on the calling thread. Only start() makes the worker apply
 * updates, and stop() ends that by applying an empty list.
 */
#include "linux/hotkeys/GnomeShortcuts.h"

#include "linux/hotkeys/DesktopShortcutKeys.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <initializer_list>
#include <thread>

namespace sovri {

namespace {

constexpr const char* mediaKeysSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* entrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* listKey = "custom-keybindings";
// Where GNOME's own combinations are bound; media keys hold the custom list too, which is no binding.
constexpr const char* gnomeSchemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    mediaKeysSchema,
};

// The handle owns the one reference that g_settings_new_full() returns and gives it back when it
// goes out of scope.
struct SettingsDeleter {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using SettingsHandle = std::unique_ptr<GSettings, SettingsDeleter>;

struct SchemaDeleter {
    void operator()(GSettingsSchema* schema) const
    {
        if (schema)
            g_settings_schema_unref(schema);
    }
};
using SchemaHandle = std::unique_ptr<GSettingsSchema, SchemaDeleter>;

// GSettings aborts the process for a schema it does not know, so each is looked up first.
SchemaHandle lookupSchema(const char* id)
{
    // The default source is null where no schemas are installed at all. TRUE extends the search to
    // the parent sources, which cover the other data directories. An empty handle means the schema
    // is not there.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return SchemaHandle(source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr);
}

// The schema must not be null. A schema with a fixed place takes no path, which an empty one
// stands for; the entry schema is relocatable and needs one that passes isEntryPath().
SettingsHandle openSettings(const SchemaHandle& schema, const QString& path = {})
{
    const QByteArray pathBytes = path.toUtf8();
    return SettingsHandle(g_settings_new_full(schema.get(), nullptr, path.isEmpty() ? nullptr : pathBytes.constData()));
}

// The key must exist in the schema and hold a string, since GSettings treats anything else as a
// programming error. The returned copy is ours to free.
QString readString(GSettings* settings, const char* key)
{
    gchar* value = g_settings_get_string(settings, key);
    const QString result = QString::fromUtf8(value);
    g_free(value);
    return result;
}

QStringList readStrings(GSettings* settings, const char* key)
{
    gchar** values = g_settings_get_strv(settings, key);
    QStringList result;
    for (gchar** value = values; value && *value; ++value)
        result << QString::fromUtf8(*value);
    g_strfreev(values);
    return result;
}

// SettingsHandle objects made on a thread without a main context of its own would deliver their change
// signals to the UI thread's; the static readers give them one for the time they read.
class ScopedMainContext {
public:
    // Push and pop must happen on the same thread and in nested order, so this is a local
    // variable, declared before any settings are opened so that it outlives them.
    ScopedMainContext() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }
    ~ScopedMainContext()
    {
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    ScopedMainContext(const ScopedMainContext&) = delete;
    ScopedMainContext& operator=(const ScopedMainContext&) = delete;

private:
    GMainContext* m_context;
};

// A combination in one form for GNOME's accelerators and our definitions: the keysym lowercased
// (GNOME writes "<Shift><Alt>R" and "<Shift><Alt>r" alike) and the modifiers.
namespace gnomeAccel {
// One bit for each modifier we can store. otherModifier stands for any name we do not know, so two
// different unknown modifiers look alike here, but neither looks like a plain key.
enum : unsigned { control = 1, shift = 2, alt = 4, super = 8, otherModifier = 16 };
}

struct GnomeCombination {
    xkb_keysym_t keysym = XKB_KEY_NoSymbol;
    unsigned modifiers = 0;
    bool operator==(const GnomeCombination&) const = default;
};

size_t qHash(const GnomeCombination& combination, size_t seed = 0) noexcept
{
    // The modifier bits add up to 31 at most, so the low byte holds them without touching the
    // keysym: "v" (0x76) with Control and Shift (3) gives 0x7603 before hashing.
    return ::qHash(quint64(combination.keysym) << 8 | combination.modifiers, seed);
}

// Tries the exact name first and then without regard to case, as users' entries may be spelled
// freely. The result is lowercased, so "R" and "r" end as the same keysym. A name XKB does not
// know gives none.
std::optional<xkb_keysym_t> lowercaseKeysym(const QString& name)
{
    // Mutter's name for the key above Tab, grave on the layout our key names come from.
    if (name == QLatin1String("Above_Tab"))
        return XKB_KEY_grave;
    const QByteArray bytes = name.toLatin1();
    xkb_keysym_t sym = xkb_keysym_from_name(bytes.constData(), XKB_KEYSYM_NO_FLAGS);
    if (sym == XKB_KEY_NoSymbol)
        sym = xkb_keysym_from_name(bytes.constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (sym == XKB_KEY_NoSymbol)
        return std::nullopt;
    return xkb_keysym_to_lower(sym);
}

// GTK's accelerator notation, as GNOME's schemas and the settings panel write it.
std::optional<GnomeCombination> parseAccelerator(const QString& text)
{
    // Takes off one "<...>" at a time and reads the rest as the key: "<Shift><Alt>R" collects 2 |
    // 4 = 6 and then the keysym of "r". An unclosed bracket, a missing key or an unknown key name
    // gives none, so unbound settings drop out here.
    GnomeCombination combination;
    qsizetype at = 0;
    while (at < text.size() && text.at(at) == u'<') {
        const qsizetype close = text.indexOf(u'>', at);
        if (close < 0)
            return std::nullopt;
        // Names are compared in lower case. An unknown one sets otherModifier instead of being
        // ignored; otherwise "<Hyper>r" would count as a plain "r" and block it.
        const QString name = text.mid(at + 1, close - at - 1).toLower();
        if (name == QLatin1String("control") || name == QLatin1String("ctrl") || name == QLatin1String("ctl")
            || name == QLatin1String("primary"))
            combination.modifiers |= gnomeAccel::control;
        else if (name == QLatin1String("shift") || name == QLatin1String("shft"))
            combination.modifiers |= gnomeAccel::shift;
        else if (name == QLatin1String("alt") || name == QLatin1String("mod1"))
            combination.modifiers |= gnomeAccel::alt;
        else if (name == QLatin1String("super") || name == QLatin1String("mod4"))
            combination.modifiers |= gnomeAccel::super;
        else
            combination.modifiers |= gnomeAccel::otherModifier;
        at = close + 1;
    }
    const QString key = text.mid(at).trimmed();
    if (key.isEmpty())
        return std::nullopt;
    const std::optional<xkb_keysym_t> sym = lowercaseKeysym(key);
    if (!sym)
        return std::nullopt;
    combination.keysym = *sym;
    return combination;
}

// Goes through the same lowercaseKeysym() as parseAccelerator(), which makes the two results
// comparable. The function flag is lost on the way, so a caller that binds must also ask
// accelerator(), which refuses it.
std::optional<GnomeCombination> combinationOf(std::optional<qint64> keyCode, quint64 modifiers)
{
    if (!keyCode)
        return std::nullopt;
    const std::optional<QString> name = DesktopShortcutKeys::keysymName(*keyCode);
    const std::optional<xkb_keysym_t> sym = name ? lowercaseKeysym(*name) : std::nullopt;
    if (!sym)
        return std::nullopt;
    GnomeCombination combination{*sym, 0};
    for (const DesktopShortcutKeys::Modifier modifier : DesktopShortcutKeys::modifiers(modifiers)) {
        switch (modifier) {
        case DesktopShortcutKeys::Modifier::control: combination.modifiers |= gnomeAccel::control; break;
        case DesktopShortcutKeys::Modifier::shift: combination.modifiers |= gnomeAccel::shift; break;
        case DesktopShortcutKeys::Modifier::alt: combination.modifiers |= gnomeAccel::alt; break;
        case DesktopShortcutKeys::Modifier::super: combination.modifiers |= gnomeAccel::super; break;
        }
    }
    return combination;
}

// The stored key code of each keysym a stored key carries on the US layout.
const QHash<xkb_keysym_t, qint64>& storedKeyCodes()
{
    // Built once, on first use, by running combinationOf() over the codes 0 to 127. Codes without
    // a keysym are skipped; where two codes share a keysym the higher one stays, as insert()
    // replaces.
    static const QHash<xkb_keysym_t, qint64> codes = [] {
        QHash<xkb_keysym_t, qint64> result;
        for (qint64 code = 0; code < 128; ++code) {
            if (const std::optional<GnomeCombination> combination = combinationOf(code, 0))
                result.insert(combination->keysym, code);
        }
        return result;
    }();
    return codes;
}

// The way back from combinationOf(), with alt becoming option and super becoming command: "d" with
// Control and Alt gives key code 2 with control and option. None when the combination has a
// modifier or key that our definitions cannot express, as no shortcut of ours could equal it.
std::optional<HotkeySignature> signatureOf(const GnomeCombination& combination)
{
    if (combination.modifiers & gnomeAccel::otherModifier)
        return std::nullopt;
    const auto code = storedKeyCodes().constFind(combination.keysym);
    if (code == storedKeyCodes().constEnd())
        return std::nullopt;
    quint64 modifiers = 0;
    if (combination.modifiers & gnomeAccel::control)
        modifiers |= ModifierFlag::control;
    if (combination.modifiers & gnomeAccel::shift)
        modifiers |= ModifierFlag::shift;
    if (combination.modifiers & gnomeAccel::alt)
        modifiers |= ModifierFlag::option;
    if (combination.modifiers & gnomeAccel::super)
        modifiers |= ModifierFlag::command;
    return HotkeySignature{*code, modifiers};
}

// What holds each bound combination: GNOME's key summary ("Switch applications") or the name of a
// user's entry.
using BindingOwners = QHash<GnomeCombination, QString>;

// Reads the keys of each schema that is installed and records what each accelerator is used for.
// If two settings name the same combination, the one read later stays as its owner.
void addGnomeOwners(BindingOwners& owners)
{
    for (const char* id : gnomeSchemas) {
        const SchemaHandle schema = lookupSchema(id);
        if (!schema)
            continue;
        const SettingsHandle settings = openSettings(schema);
        gchar** keys = g_settings_schema_list_keys(schema.get());
        for (gchar** key = keys; key && *key; ++key) {
            if (qstrcmp(*key, listKey) == 0)
                continue;
            GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema.get(), *key);
            // The type decides how a key is read, because reading it as another type is an error
            // in GSettings. Keys that are neither a string nor a string array yield no
            // accelerators.
            const GVariantType* type = g_settings_schema_key_get_value_type(schemaKey);
            QStringList accelerators;
            if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY))
                accelerators = readStrings(settings.get(), *key);
            else if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING))
                accelerators << readString(settings.get(), *key);
            const char* summary = g_settings_schema_key_get_summary(schemaKey);
            // The summary is borrowed from GLib, so it is copied before the schema key is
            // released. A key without a summary goes by its own name.
            const QString owner = summary && *summary ? QString::fromUtf8(summary) : QString::fromUtf8(*key);
            g_settings_schema_key_unref(schemaKey);
            for (const QString& accelerator : accelerators) {
                if (const std::optional<GnomeCombination> combination = parseAccelerator(accelerator))
                    owners.insert(*combination, owner);
            }
        }
        g_strfreev(keys);
    }
}

// A dconf folder path as GSettings takes a relocatable schema's: "/a/b/".
bool isEntryPath(const QString& path)
{
    // "/a/b/" passes; "/", "a/b/" and "/a//b/" do not. Listed paths come from settings that others
    // can write, and GSettings takes a malformed one for a programming error.
    return path.size() > 1 && path.startsWith(u'/') && path.endsWith(u'/') && !path.contains(QLatin1String("//"));
}

// The path prefix alone marks an entry as ours, to be rewritten or reset by apply(). If the prefix
// changed, entries stored under the old one would count as the user's and would block our own
// combinations.
bool isOurEntry(const QString& path)
{
    return path.startsWith(GnomeShortcuts::ourEntryPrefix());
}

void addUserOwners(BindingOwners& owners, const SchemaHandle& entries, const QStringList& paths)
{
    for (const QString& path : paths) {
        // Our own entries are left out, or a shortcut we had already set would be reported as a
        // conflict with itself.
        if (isOurEntry(path) || !isEntryPath(path))
            continue;
        const SettingsHandle entry = openSettings(entries, path);
        const QString name = readString(entry.get(), "name");
        if (const std::optional<GnomeCombination> combination = parseAccelerator(readString(entry.get(), "binding")))
            owners.insert(*combination, name.isEmpty() ? path : name);
    }
}

// Everything bound now apart from ours, read on the calling thread.
BindingOwners currentOwners()
{
    BindingOwners owners;
    addGnomeOwners(owners);
    const SchemaHandle media = lookupSchema(mediaKeysSchema);
    const SchemaHandle entries = lookupSchema(entrySchema);
    if (media && entries)
        addUserOwners(owners, entries, readStrings(openSettings(media).get(), listKey));
    return owners;
}

const QRegularExpression& actionNamePattern()
{
    // The name becomes one folder of a dconf path and a word of the command, so a slash or a space
    // must not get in. An empty name does not match either, which skips definitions without an
    // action name.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9-]+$"));
    return pattern;
}

const char* const modifierOnlyNotice = QT_TRANSLATE_NOOP(
    "Localizable", "在 GNOME 中，只用修饰键的快捷键（如单独按 Ctrl）只在 X11 应用中有效。要在所有应用中使用，请在设置中改用组合键。");
const char* const conflictNotice =
    QT_TRANSLATE_NOOP("Localizable", "GNOME 已将快捷键 %1 用于“%2”，Sovri 没有设置它。请在设置中换一个组合。");
const char* const unavailableNotice =
    QT_TRANSLATE_NOOP("Localizable", "GNOME 的自定义快捷键设置不存在或已被锁定，Sovri 无法在 GNOME 中设置快捷键。");

}  // namespace

struct GnomeShortcuts::Worker {
    explicit Worker(Options options) : options(std::move(options)) {}
    // Runs once both the GnomeShortcuts object and the thread's lambda have let go of the worker.
    // By then the thread has been joined or detached, as std::thread requires.
    ~Worker()
    {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Jobs of equal priority run in the order they were posted, which start(), stop() and marker()
    // rely on. A post from the back-end's own thread runs at once instead of being queued. The job
    // lives on the heap, and GLib calls the last function to delete it after its single run.
    void post(std::function<void()> job)
    {
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(job)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    std::future<void> marker()
    {
        // std::function needs a copyable callable and a promise can only be moved, hence the
        // shared pointer. The future is ready once the jobs posted before it have run.
        auto promise = std::make_shared<std::promise<void>>();
        std::future<void> done = promise->get_future();
        post([promise] { promise->set_value(); });
        return done;
    }

    // Reports the texts that were not in the previous set, then keeps the new set whole: after
    // {a}, the set {a, b} says only b, and a cause that vanished and came back is said again. The
    // callback runs with the mutex held, so it must not call start() or stop(), which lock it too.
    void say(const QSet<QString>& texts)
    {
        QMutexLocker locker(&noticesMutex);
        if (notices) {
            for (const QString& text : texts) {
                if (!said.contains(text))
                    notices(text);
            }
        }
        said = texts;
    }

    void apply(const QList<HotkeyDefinition>& definitions);

    const Options options;
    GMainContext* const context = g_main_context_new();
    GMainLoop* const loop = g_main_loop_new(context, FALSE);
    std::thread thread;
    // The notices of the bindings applied last: a cause is said once while it stays.
    QMutex noticesMutex;
    Notices notices;
    QSet<QString> said;
    // Back-end thread only.
    bool started = false;
};

// Brings dconf in line with the definitions; an empty list removes our entries. It splits the
// stored list into the user's paths and ours, works out what can be bound, then writes the
// entries, the list and the resets in that order. The user's paths keep their order and their
// contents.
void GnomeShortcuts::Worker::apply(const QList<HotkeyDefinition>& definitions)
{
    const SchemaHandle mediaSchema = lookupSchema(mediaKeysSchema);
    const SchemaHandle entries = lookupSchema(entrySchema);
    // Keys are looked up before use because GSettings aborts on a missing key just as on a missing
    // schema.
    const auto hasKeys = [](const SchemaHandle& schema, std::initializer_list<const char*> keys) {
        return schema && std::all_of(keys.begin(), keys.end(), [&](const char* key) {
                   return g_settings_schema_has_key(schema.get(), key);
               });
    };
    const SettingsHandle media = hasKeys(mediaSchema, {listKey}) && hasKeys(entries, {"name", "command", "binding"})
        ? openSettings(mediaSchema)
        : SettingsHandle();
    // The list can also be locked by the administrator. With no definitions nothing is lost by
    // that, so no notice is given and earlier ones are forgotten.
    if (!media || !g_settings_is_writable(media.get(), listKey)) {
        say(definitions.isEmpty() ? QSet<QString>() : QSet<QString>{QString::fromUtf8(unavailableNotice)});
        return;
    }
    const QStringList listed = readStrings(media.get(), listKey);
    QStringList user;
    QStringList oursBefore;
    for (const QString& path : listed)
        (isOurEntry(path) ? oursBefore : user) << path;

    BindingOwners owners;
    addGnomeOwners(owners);
    addUserOwners(owners, entries, user);

    struct Entry {
        QString path;
        QString name;
        QString command;
        QString binding;
    };
    QList<Entry> wanted;
    QSet<GnomeCombination> bound;
    QHash<QString, int> perAction;
    QSet<QString> texts;
    for (const HotkeyDefinition& definition : definitions) {
        const QString action = options.actionName ? options.actionName(definition.action) : QString();
        if (!actionNamePattern().match(action).hasMatch())
            continue;
        // GNOME's accelerators need a key, so a shortcut of modifiers alone is only explained to
        // the user. The set keeps that to one text however many such shortcuts there are.
        if (!definition.keyCode) {
            if (definition.modifiers & ModifierFlag::comparedMask)
                texts.insert(QString::fromUtf8(modifierOnlyNotice));
            continue;
        }
        const std::optional<QString> binding = accelerator(definition);
        const std::optional<GnomeCombination> combination = combinationOf(definition.keyCode, definition.modifiers);
        // Of two definitions with the same combination the first in the list gets it and the other
        // is passed over silently.
        if (!binding || !combination || bound.contains(*combination))
            continue;
        if (const auto owner = owners.constFind(*combination); owner != owners.constEnd()) {
            const QString shown = definition.displayName.isEmpty() ? *binding : definition.displayName;
            texts.insert(QCoreApplication::translate("Localizable", conflictNotice).arg(shown, *owner));
            continue;
        }
        bound.insert(*combination);
        // The first binding of an action gets a path ending in "sovri-name/", the second
        // "sovri-name-2/". Only bound definitions are counted, so paths stay the same as long as
        // the bound list does.
        const int count = ++perAction[action];
        const QString path = ourEntryPrefix() + action + (count > 1 ? QStringLiteral("-%1").arg(count) : QString())
            + u'/';
        wanted.append({path, QStringLiteral("Sovri: ") + action, commandLine(options.program, action), *binding});
    }

    // Each entry complete before its path is listed: the settings daemon binds what it finds.
    QStringList list = user;
    for (const Entry& entry : wanted) {
        const SettingsHandle settings = openSettings(entries, entry.path);
        for (const auto& [key, value] : {std::pair{"name", &entry.name}, std::pair{"command", &entry.command},
                                         std::pair{"binding", &entry.binding}}) {
            // Values that already match are not written, so applying the same definitions again
            // causes no change signals.
            if (readString(settings.get(), key) != *value)
                g_settings_set_string(settings.get(), key, value->toUtf8().constData());
        }
        list << entry.path;
    }
    // Compared in order: the user's paths, then ours. An equal list is left untouched.
    if (list != listed) {
        QList<QByteArray> bytes;
        for (const QString& path : list)
            bytes << path.toUtf8();
        // Holds bare pointers into bytes, which must be complete before this and live until the
        // call returns. GLib finds the end of the array by the null pointer.
        std::vector<const gchar*> values;
        for (const QByteArray& path : bytes)
            values.push_back(path.constData());
        values.push_back(nullptr);
        g_settings_set_strv(media.get(), listKey, values.data());
    }
    // Ours no longer listed leave nothing behind in dconf.
    for (const QString& path : oursBefore) {
        // Comes after the new list is written, so that no path is still listed while its entry is
        // emptied. An entry used again under the same path is kept.
        const bool kept = std::any_of(wanted.cbegin(), wanted.cend(), [&](const Entry& e) { return e.path == path; });
        if (kept || !isEntryPath(path))
            continue;
        const SettingsHandle settings = openSettings(entries, path);
        for (const char* key : {"name", "command", "binding"})
            g_settings_reset(settings.get(), key);
    }
    // GSettings writes in the background. Waiting here means that a finished flush() or marker()
    // covers the stored settings too, which matters when the process is about to quit.
    g_settings_sync();
    say(texts);
}

GnomeShortcuts::GnomeShortcuts(Options options) : m_worker(std::make_shared<Worker>(std::move(options)))
{
    // The thread holds the state too: a destructor that gave up waiting leaves it to end alone.
    m_worker->thread = std::thread([worker = m_worker] {
        // Settings opened in the jobs deliver their change signals to this context instead of the
        // application's default one.
        g_main_context_push_thread_default(worker->context);
        g_main_loop_run(worker->loop);
        g_main_context_pop_thread_default(worker->context);
    });
}

GnomeShortcuts::~GnomeShortcuts()
{
    stop();
    // The loop may only quit after the removal queued by stop() has run, so the marker comes
    // first. After five seconds without an answer the thread is detached; its own share of the
    // worker keeps the state alive until it ends.
    const bool stopped = m_worker->marker().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    g_main_loop_quit(m_worker->loop);
    if (stopped)
        m_worker->thread.join();
    else
        m_worker->thread.detach();
}

// The sink goes unused, since GNOME runs a command instead of reporting keys to this process.
// Clearing the said texts lets a cause that still holds be told to the new listener.
void GnomeShortcuts::start(QList<HotkeyDefinition> definitions, Sink, Notices notices)
{
    {
        QMutexLocker locker(&m_worker->noticesMutex);
        m_worker->notices = std::move(notices);
        m_worker->said.clear();
    }
    // The job holds a bare pointer on purpose: a shared one would sit in the worker's own context
    // and keep the worker alive through itself. The thread's share keeps the pointer valid while
    // jobs run.
    m_worker->post([worker = m_worker.get(), definitions = std::move(definitions)] {
        worker->started = true;
        worker->apply(definitions);
    });
}

void GnomeShortcuts::update(QList<HotkeyDefinition> definitions)
{
    m_worker->post([worker = m_worker.get(), definitions = std::move(definitions)] {
        // Checked on the back-end's thread, so the order of the calls decides: an update posted
        // before start() or after stop() changes nothing.
        if (worker->started)
            worker->apply(definitions);
    });
}

void GnomeShortcuts::stop()
{
    {
        QMutexLocker locker(&m_worker->noticesMutex);
        // Cleared at once and not in the job, so no notice comes after stop() has returned, even
        // from jobs still queued. The lock waits for one being delivered.
        m_worker->notices = nullptr;
    }
    m_worker->post([worker = m_worker.get()] {
        if (!worker->started)
            return;
        worker->started = false;
        worker->apply({});
    });
}

void GnomeShortcuts::flush()
{
    m_worker->marker().wait();
}

QString GnomeShortcuts::entryFolder()
{
    return QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
}

QString GnomeShortcuts::ourEntryPrefix()
{
    return entryFolder() + QStringLiteral("sovri-");
}

// Writes the modifiers in the order of DesktopShortcutKeys::modifiers() and then the keysym name,
// as in "<Control><Alt>d". None for a shortcut without a key or one that the desktop cannot bind.
std::optional<QString> GnomeShortcuts::accelerator(const HotkeyDefinition& definition)
{
    if (!definition.keyCode || !DesktopShortcutKeys::isBindable(definition))
        return std::nullopt;
    const std::optional<QString> key = DesktopShortcutKeys::keysymName(*definition.keyCode);
    if (!key)
        return std::nullopt;
    QString text;
    for (const DesktopShortcutKeys::Modifier modifier : DesktopShortcutKeys::modifiers(definition.modifiers)) {
        switch (modifier) {
        case DesktopShortcutKeys::Modifier::control: text += QStringLiteral("<Control>"); break;
        case DesktopShortcutKeys::Modifier::shift: text += QStringLiteral("<Shift>"); break;
        case DesktopShortcutKeys::Modifier::alt: text += QStringLiteral("<Alt>"); break;
        case DesktopShortcutKeys::Modifier::super: text += QStringLiteral("<Super>"); break;
        }
    }
    return text + *key;
}

QString GnomeShortcuts::commandLine(const QString& program, const QString& actionName)
{
    // The command is stored as one string and split by shell rules when it is run, so a program
    // path with a space must be quoted to stay one argument.
    const auto quoted = [](const QByteArray& text) {
        gchar* quotedText = g_shell_quote(text.constData());
        const QByteArray result(quotedText);
        g_free(quotedText);
        return result;
    };
    return QString::fromLocal8Bit(quoted(QFile::encodeName(program)) + " --action " + quoted(actionName.toUtf8()));
}

// Covers GNOME's own bindings but not the user's entries. Combinations that signatureOf() cannot
// express are left out.
QList<HotkeySignature> GnomeShortcuts::reservedCombinations()
{
    const ScopedMainContext context;
    BindingOwners owners;
    addGnomeOwners(owners);
    QList<HotkeySignature> result;
    for (auto owner = owners.cbegin(); owner != owners.cend(); ++owner) {
        if (const std::optional<HotkeySignature> signature = signatureOf(owner.key()))
            result.append(*signature);
    }
    return result;
}

// Returns the first candidate that nobody holds and that is not in taken: with Ctrl+Alt+D in use
// it tries Ctrl+Alt+J next. currentOwners() passes over our own entries, so the caller must name
// those in taken. None when all the candidates are in use; where GNOME's schemas are absent, taken
// alone decides.
std::optional<HotkeySignature> GnomeShortcuts::freeDictationCombination(const QList<HotkeySignature>& taken)
{
    constexpr qint64 keyD = 2, keyJ = 38, keyK = 40;
    const HotkeySignature candidates[] = {
        {keyD, ModifierFlag::control | ModifierFlag::option},
        {keyJ, ModifierFlag::control | ModifierFlag::option},
        {keyK, ModifierFlag::control | ModifierFlag::option},
        {keyD, ModifierFlag::option | ModifierFlag::command},
    };
    const ScopedMainContext context;
    const BindingOwners owners = currentOwners();
    for (const HotkeySignature& candidate : candidates) {
        const std::optional<GnomeCombination> combination = combinationOf(candidate.keyCode, candidate.modifiers);
        if (combination && !owners.contains(*combination) && !taken.contains(candidate))
            return candidate;
    }
    return std::nullopt;
}

}  // namespace sovri
