// How stored shortcuts are named to a Wayland desktop's bindings.

#include "linux/hotkeys/DesktopShortcutKeys.h"

#include "core/model/hotkeys/HotkeySignature.h"

#include <QTest>

using namespace sovri;

class DesktopShortcutKeysTest : public QObject {
    Q_OBJECT

private slots:
    void keysymNames_data()
    {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<QString>("name");

        // Letters are named in lower case, the keysym of the key without Shift.
        QTest::newRow("V") << qint64(9) << QStringLiteral("v");
        // Key 18 is named by what it gives without Shift. Shift is passed as a modifier of its
        // own, so "exclam" would name a different binding.
        QTest::newRow("digit one, not exclam") << qint64(18) << QStringLiteral("1");
        QTest::newRow("space") << qint64(49) << QStringLiteral("space");
        QTest::newRow("F5") << qint64(96) << QStringLiteral("F5");
        QTest::newRow("Escape") << qint64(53) << QStringLiteral("Escape");
        QTest::newRow("semicolon") << qint64(41) << QStringLiteral("semicolon");
        QTest::newRow("Up") << qint64(126) << QStringLiteral("Up");
    }

    void keysymNames()
    {
        QFETCH(qint64, keyCode);
        QFETCH(QString, name);
        // The expected name is wrapped in an optional, so a key that has no name fails the row
        // instead of comparing as an empty text.
        QCOMPARE(DesktopShortcutKeys::keysymName(keyCode), std::optional<QString>(name));
    }

    void bindable_data()
    {
        QTest::addColumn<std::optional<qint64>>("keyCode");
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<bool>("bindable");

        // A missing key is fine as long as there is a modifier; the fourth row has neither and is
        // refused.
        QTest::newRow("Ctrl alone") << std::optional<qint64>() << ModifierFlag::control << true;
        QTest::newRow("Ctrl+Alt+V") << std::optional<qint64>(9) << (ModifierFlag::control | ModifierFlag::option)
                                   << true;
        // One flag without a desktop name is enough to refuse the whole shortcut. Leaving it out
        // would bind plain Ctrl+V, which is not what was configured.
        QTest::newRow("the function flag has no desktop name")
            << std::optional<qint64>(9) << (ModifierFlag::function | ModifierFlag::control) << false;
        QTest::newRow("no modifier and no key") << std::optional<qint64>() << quint64(0) << false;
        // Here Ctrl could be bound, so it is the key code that makes the answer false.
        QTest::newRow("a key without an X key") << std::optional<qint64>(63) << ModifierFlag::control << false;
    }

    void bindable()
    {
        QFETCH(std::optional<qint64>, keyCode);
        QFETCH(quint64, modifiers);
        QFETCH(bool, bindable);
        // The other fields keep their defaults, so the answer depends on the key and the modifiers
        // alone.
        HotkeyDefinition definition;
        definition.keyCode = keyCode;
        definition.modifiers = modifiers;
        QCOMPARE(DesktopShortcutKeys::isBindable(definition), bindable);
    }

    void modifiersInBindingOrder()
    {
        // Five flags go in and four modifiers come out, since function has no counterpart. A bit
        // set has no order, so control, shift, alt, super is the order of the result itself,
        // whatever order the flags are written in.
        const quint64 all = ModifierFlag::command | ModifierFlag::option | ModifierFlag::shift | ModifierFlag::control
            | ModifierFlag::function;
        using M = DesktopShortcutKeys::Modifier;
        QCOMPARE(DesktopShortcutKeys::modifiers(all), (QList<M>{M::control, M::shift, M::alt, M::super}));
    }
};

QTEST_GUILESS_MAIN(DesktopShortcutKeysTest)
#include "tst_desktopshortcutkeys.moc"
