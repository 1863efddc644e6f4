/*
 * Keeps cached copies of two GSettings booleans and emits changed() when one of them takes a new
 * value. The constructor opens the schemas that are installed, connects both to one callback and
 * reads the first values; each later notification reads both keys again. The fixture's flags are
 * stored apart, so neither source overwrites the other.
 */
#include "linux/desktop/LinuxAccessibilitySettings.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace sovri {
namespace {

// GSettings aborts the process for a schema or key it does not know, so both are looked up first.
GSettings* openIfInstalled(const char* schemaId, const char* key)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema)
        return nullptr;
    const bool hasKey = g_settings_schema_has_key(schema, key);
    // The lookup returned a reference of our own, released here whether or not the key exists.
    g_settings_schema_unref(schema);
    return hasKey ? g_settings_new(schemaId) : nullptr;
}

constexpr const char* kInterface = "org.gnome.desktop.interface";
constexpr const char* kAnimations = "enable-animations";
constexpr const char* kA11yInterface = "org.gnome.desktop.a11y.interface";
constexpr const char* kHighContrast = "high-contrast";

// Which key changed does not matter, as both are read again.
void onChanged(GSettings*, const char*, gpointer self)
{
    static_cast<LinuxAccessibilitySettings*>(self)->readDesktop();
}

}  // namespace

LinuxAccessibilitySettings::LinuxAccessibilitySettings(QObject* parent)
    : QObject(parent)
{
    GSettings* interface = openIfInstalled(kInterface, kAnimations);
    GSettings* a11y = openIfInstalled(kA11yInterface, kHighContrast);
    m_interface = interface;
    m_a11yInterface = a11y;
    // The key after "::" limits the callback to that key of the schema.
    if (interface)
        g_signal_connect(interface, "changed::enable-animations", G_CALLBACK(onChanged), this);
    if (a11y)
        g_signal_connect(a11y, "changed::high-contrast", G_CALLBACK(onChanged), this);
    // Must come after the connects: GSettings reports changes only for a key that was read while a
    // handler was connected.
    readDesktop();
}

LinuxAccessibilitySettings::~LinuxAccessibilitySettings()
{
    for (void* settings : {m_interface, m_a11yInterface}) {
        if (settings) {
            // Someone else may still hold a reference to the object, so dropping ours alone could
            // leave a handler that calls into a destroyed instance.
            g_signal_handlers_disconnect_by_data(settings, this);
            g_object_unref(settings);
        }
    }
}

void LinuxAccessibilitySettings::readDesktop()
{
    const bool highContrast = m_a11yInterface && g_settings_get_boolean(static_cast<GSettings*>(m_a11yInterface), kHighContrast);
    // Inverted, as the key says that animations are on; without the schema motion is not reduced.
    const bool reduceMotion = m_interface && !g_settings_get_boolean(static_cast<GSettings*>(m_interface), kAnimations);
    if (highContrast == m_systemHighContrast && reduceMotion == m_systemReduceMotion)
        return;
    m_systemHighContrast = highContrast;
    m_systemReduceMotion = reduceMotion;
    emit changed();
}

void LinuxAccessibilitySettings::setFixtureFlags(bool reduceMotion, bool increaseContrast, bool reduceTransparency)
{
    if (reduceMotion == m_fixtureReduceMotion && increaseContrast == m_fixtureIncreaseContrast
        && reduceTransparency == m_fixtureReduceTransparency)
        return;
    m_fixtureReduceMotion = reduceMotion;
    m_fixtureIncreaseContrast = increaseContrast;
    m_fixtureReduceTransparency = reduceTransparency;
    emit changed();
}

}  // namespace sovri
