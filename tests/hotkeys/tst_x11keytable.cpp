// The mapping between X key codes and the stored key space.

#include "linux/hotkeys/X11KeyTable.h"

#include "core/model/hotkeys/HotkeySignature.h"

#include <QSet>
#include <QTest>

using namespace sovri;

class X11KeyTableTest : public QObject {
    Q_OBJECT

private slots:
    void knownKeys_data()
    {
        QTest::addColumn<int>("xKeycode");
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<quint64>("modifier");

        QTest::newRow("V") << 55 << qint64(9) << quint64(0);
        QTest::newRow("A") << 38 << qint64(0) << quint64(0);
        QTest::newRow("Escape") << 9 << qint64(53) << quint64(0);
        QTest::newRow("space") << 65 << qint64(49) << quint64(0);
        QTest::newRow("Caps Lock is no modifier") << 66 << qint64(57) << quint64(0);
        QTest::newRow("Control_L") << 37 << qint64(59) << ModifierFlag::control;
        QTest::newRow("Control_R") << 105 << qint64(62) << ModifierFlag::control;
        QTest::newRow("Shift_L") << 50 << qint64(56) << ModifierFlag::shift;
        QTest::newRow("Shift_R") << 62 << qint64(60) << ModifierFlag::shift;
        QTest::newRow("Alt_L is option") << 64 << qint64(58) << ModifierFlag::option;
        QTest::newRow("right Alt is option by position") << 108 << qint64(61) << ModifierFlag::option;
        QTest::newRow("Super_L is command") << 133 << qint64(55) << ModifierFlag::command;
        QTest::newRow("Super_R is command") << 134 << qint64(54) << ModifierFlag::command;
        QTest::newRow("unmapped key keeps its X code") << 248 << X11KeyTable::unmappedBase + 248 << quint64(0);
    }

    void knownKeys()
    {
        QFETCH(int, xKeycode);
        QFETCH(qint64, keyCode);
        QFETCH(quint64, modifier);
        QCOMPARE(X11KeyTable::keyCode(quint8(xKeycode)), keyCode);
        QCOMPARE(X11KeyTable::xKeycode(keyCode), std::optional<quint8>(quint8(xKeycode)));
        QCOMPARE(X11KeyTable::modifierFlag(quint8(xKeycode)).value_or(0), modifier);
    }

    // Both directions agree for every X key, and no two X keys share a stored code.
    void everyKeyRoundTrips()
    {
        QSet<qint64> seen;
        for (int x = 0; x < 256; ++x) {
            const qint64 stored = X11KeyTable::keyCode(quint8(x));
            QVERIFY2(!seen.contains(stored), qPrintable(QString::number(x)));
            seen.insert(stored);
            QCOMPARE(X11KeyTable::xKeycode(stored), std::optional<quint8>(quint8(x)));
        }
        QCOMPARE(X11KeyTable::xKeycode(63), std::nullopt);  // the function key has no X key
    }

    void stateMask()
    {
        const unsigned int shiftControlAltSuper = 1 | 4 | 8 | 64;
        const quint64 all = ModifierFlag::shift | ModifierFlag::control | ModifierFlag::option | ModifierFlag::command;
        QCOMPARE(X11KeyTable::flags(shiftControlAltSuper), all);
        // Lock, Num Lock (Mod2) and AltGr (Mod5) are none of them.
        QCOMPARE(X11KeyTable::flags(2 | 16 | 128), quint64(0));
        QCOMPARE(X11KeyTable::xState(all), std::optional<quint16>(shiftControlAltSuper));
        QCOMPARE(X11KeyTable::xState(ModifierFlag::control | ModifierFlag::function), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(X11KeyTableTest)
#include "tst_x11keytable.moc"
