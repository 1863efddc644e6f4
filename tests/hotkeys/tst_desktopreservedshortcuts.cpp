// The combinations Wayland desktops keep for themselves, read from their own notations.

#include "linux/hotkeys/DesktopReservedShortcuts.h"

#include <QTest>

using namespace sovri;

namespace {

// The model's option and command flags are what the desktops call Alt and Super, and these names
// let the rows read like the notations they test.
constexpr quint64 ctrl = ModifierFlag::control, alt = ModifierFlag::option, shift = ModifierFlag::shift,
                  super = ModifierFlag::command;

}  // namespace

class DesktopReservedShortcutsTest : public QObject {
    Q_OBJECT

private slots:
    void notations_data()
    {
        QTest::addColumn<bool>("gnome");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<HotkeySignature>>("signature");

        // An expected std::nullopt means the text must be refused as a whole; a parser that kept
        // the part it understood would fail the row.
        const auto row = [](const char* name, bool gnome, const char* text, std::optional<HotkeySignature> signature) {
            QTest::newRow(name) << gnome << QString::fromLatin1(text) << signature;
        };
        row("GNOME: Ctrl+Alt+Delete", true, "<Control><Alt>Delete", HotkeySignature{117, ctrl | alt});
        // Primary and Control must give the same flag, or a reserved combination would be missed
        // depending on how it was written.
        row("GNOME: Primary is Ctrl", true, "<Primary><Alt>F1", HotkeySignature{122, ctrl | alt});
        row("GNOME: Super+l", true, "<Super>l", HotkeySignature{37, super});
        row("GNOME: a capital letter", true, "<Shift><Super>Page_Up", HotkeySignature{116, shift | super});
        // A modifier named as the key gives a signature with no key code and that modifier's flag,
        // the same form a modifier-only shortcut has.
        row("GNOME: a modifier's own key", true, "Super_L", HotkeySignature{std::nullopt, super});
        row("GNOME: disabled", true, "", std::nullopt);
        row("GNOME: unknown modifier", true, "<Hyper>a", std::nullopt);
        row("GNOME: unterminated", true, "<Control", std::nullopt);
        row("sway: Mod4+Shift+q", false, "Mod4+Shift+q", HotkeySignature{12, super | shift});
        row("sway: Ctrl+Alt+v", false, "Ctrl+Alt+v", HotkeySignature{9, ctrl | alt});
        row("sway: Mod1+Return", false, "Mod1+Return", HotkeySignature{36, alt});
        // Mod4 is understood, but a pointer button is no key, so the binding has no signature.
        row("sway: a pointer button", false, "Mod4+button1", std::nullopt);
        row("sway: a modifier tap", false, "Control_R", HotkeySignature{std::nullopt, ctrl});
    }

    void notations()
    {
        QFETCH(bool, gnome);
        QFETCH(QString, text);
        QFETCH(std::optional<HotkeySignature>, signature);
        // Each notation has its own parser, while both give the same signature type, so one
        // comparison serves for all rows.
        const std::optional<HotkeySignature> parsed = gnome ? DesktopReservedShortcuts::fromGnomeAccelerator(text)
                                                            : DesktopReservedShortcuts::fromSwayBinding(text);
        QCOMPARE(parsed, signature);
    }

    // Every shipped entry resolves to a key, the launcher's Meta tap among them.
    void plasmaDefaultsAllResolve()
    {
        const QList<HotkeySignature> defaults = DesktopReservedShortcuts::plasmaDefaults();
        // The exact count shows when an entry is dropped because its key did not resolve, so it
        // has to change together with the list.
        QCOMPARE(defaults.size(), 42);
        QVERIFY(defaults.contains(HotkeySignature{std::nullopt, super}));
        // Key 122 is F1, as in the GNOME row above, so this is Alt+F1; the next line is Alt with
        // the space bar, 49.
        QVERIFY(defaults.contains(HotkeySignature{122, alt}));
        QVERIFY(defaults.contains(HotkeySignature{49, alt}));
    }
};

// Lets the optional signature be a test column. The macro must stand outside any namespace, hence
// the full name.
Q_DECLARE_METATYPE(std::optional<sovri::HotkeySignature>)

QTEST_GUILESS_MAIN(DesktopReservedShortcutsTest)
#include "tst_desktopreservedshortcuts.moc"
