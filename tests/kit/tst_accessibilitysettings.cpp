/*
 * Checks that LinuxAccessibilitySettings mirrors two GSettings keys of the desktop and combines
 * them with fixture flags. The program is meant to be run in two ways, told apart by the
 * SOVRI_TEST_NO_SCHEMAS environment variable: each of the two desktop tests skips itself in the
 * mode that is not its own, while the flag test runs in both.
 */
#include "linux/desktop/LinuxAccessibilitySettings.h"

#include <QSignalSpy>
#include <QtTest>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

using sovri::LinuxAccessibilitySettings;

class AccessibilitySettingsTest : public QObject {
    Q_OBJECT

    static bool schemasExpected() { return !qEnvironmentVariableIsSet("SOVRI_TEST_NO_SCHEMAS"); }

    // g_settings_new aborts the process when the schema is not installed, so call this only after
    // the schemasExpected check.
    static void setDesktop(const char* schema, const char* key, bool value)
    {
        GSettings* settings = g_settings_new(schema);
        g_settings_set_boolean(settings, key, value);
        g_object_unref(settings);
    }

private slots:
    void followsTheDesktop()
    {
        if (!schemasExpected())
            QSKIP("run without the desktop's schemas");
        // Both keys are set before the object exists, so its first reading is known and later
        // writes are real changes. "enable-animations" is the inverse of reduceMotion.
        setDesktop("org.gnome.desktop.interface", "enable-animations", true);
        setDesktop("org.gnome.desktop.a11y.interface", "high-contrast", false);
        LinuxAccessibilitySettings settings;
        QVERIFY(settings.followsDesktop());
        QVERIFY(!settings.reduceMotion());
        QVERIFY(!settings.increasedContrast());

        QSignalSpy changed(&settings, &LinuxAccessibilitySettings::changed);
        setDesktop("org.gnome.desktop.interface", "enable-animations", false);
        // The change arrives through the event loop, so the check has to keep polling instead of
        // testing once.
        QTRY_VERIFY(settings.reduceMotion());
        setDesktop("org.gnome.desktop.a11y.interface", "high-contrast", true);
        QTRY_VERIFY(settings.increasedContrast());
        QCOMPARE(changed.count(), 2);

        // A fixture flag cannot switch off what the desktop asks for.
        settings.setFixtureFlags(false, false, false);
        QVERIFY(settings.reduceMotion() && settings.increasedContrast());
        // Puts both keys back to their starting values. The next test expects increasedContrast to
        // be off while its own contrast flag is off.
        setDesktop("org.gnome.desktop.interface", "enable-animations", true);
        setDesktop("org.gnome.desktop.a11y.interface", "high-contrast", false);
        QTRY_VERIFY(!settings.reduceMotion() && !settings.increasedContrast());
    }

    void fixtureFlagsAreOred()
    {
        LinuxAccessibilitySettings settings;
        QSignalSpy changed(&settings, &LinuxAccessibilitySettings::changed);
        settings.setFixtureFlags(true, false, false);
        QVERIFY(settings.reduceMotion());
        QVERIFY(!settings.increasedContrast());
        settings.setFixtureFlags(true, true, true);
        QVERIFY(settings.increasedContrast() && settings.reduceTransparency());
        settings.setFixtureFlags(true, true, true);
        // Three calls give two signals: the second call changes two flags but signals once, and
        // the third repeats the same flags and signals nothing.
        QCOMPARE(changed.count(), 2);
    }

    // Started as its own test with an empty schema folder: no abort, and both settings off.
    void withoutSchemas()
    {
        if (schemasExpected())
            QSKIP("run with the desktop's schemas");
        LinuxAccessibilitySettings settings;
        QVERIFY(!settings.followsDesktop());
        QVERIFY(!settings.reduceMotion() && !settings.increasedContrast() && !settings.reduceTransparency());
    }
};

QTEST_GUILESS_MAIN(AccessibilitySettingsTest)
#include "tst_accessibilitysettings.moc"
