/*
 * Checks how shortcutKeycapLabels splits a shortcut's display name into the caps of a row. The
 * table covers two notations: modifier symbols run together or spaced, and words joined by "+".
 * Each row gives the name and the expected caps, written as one string with "|" between them.
 */
#include "app/kit/ShortcutKeycapLabels.h"

#include <QtTest>

namespace {

// In C++20 a u8 literal consists of char8_t, so it is cast to char to read the same bytes.
QString u8s(const char8_t* text)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}
// The caps of a row, separated by "|".
QStringList caps(const char8_t* joined)
{
    const QString text = u8s(joined);
    // Splitting an empty string would give a list with one empty cap, where the rows for blank
    // input expect no caps at all.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('|'));
}

}  // namespace

class KeycapLabelsTest : public QObject {
    Q_OBJECT

private slots:
    void labels_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QStringList>("caps");
        QTest::newRow("Fn") << u8s(u8"Fn") << caps(u8"Fn");
        QTest::newRow("Fn shift") << u8s(u8"Fn ⇧") << caps(u8"Fn|⇧");
        QTest::newRow("symbols run") << u8s(u8"⌃⌘V") << caps(u8"⌃|⌘|V");
        QTest::newRow("page up") << u8s(u8"⌥⌘Page Up") << caps(u8"⌥|⌘|Page Up");
        QTest::newRow("page down") << u8s(u8"Fn ⌃ ⌥ Page Down") << caps(u8"Fn|⌃|⌥|Page Down");
        QTest::newRow("modifiers only") << u8s(u8"⌥⌘") << caps(u8"⌥|⌘");
        QTest::newRow("Fn glued") << u8s(u8"FnF5") << caps(u8"Fn|F5");
        // Symbols are split off only at the front, so one after a letter stays in the same cap.
        QTest::newRow("symbol not at start") << u8s(u8"A⌘") << caps(u8"A⌘");
        // A space separates caps, except inside "Page Up" and "Page Down", which stay whole.
        QTest::newRow("not a page key") << u8s(u8"⌘Key 50") << caps(u8"⌘|Key|50");
        QTest::newRow("Up alone") << u8s(u8"Up") << caps(u8"Up");
        QTest::newRow("Up after other") << u8s(u8"⌘ Up") << caps(u8"⌘|Up");
        QTest::newRow("Page last") << u8s(u8"⌘Page") << caps(u8"⌘|Page");
        QTest::newRow("empty") << u8s(u8"") << caps(u8"");
        QTest::newRow("spaces only") << u8s(u8"   ") << caps(u8"");
        QTest::newRow("extra spaces") << u8s(u8"  ⌃⌘V \t ") << caps(u8"⌃|⌘|V");
        // Words joined by "+".
        QTest::newRow("ctrl alt v") << u8s(u8"Ctrl+Alt+V") << caps(u8"Ctrl|Alt|V");
        QTest::newRow("ctrl page down") << u8s(u8"Ctrl+Page Down") << caps(u8"Ctrl|Page Down");
        // The first "+" separates and the second is the key itself. In "++Ctrl" below, the roles
        // are reversed.
        QTest::newRow("plus key") << u8s(u8"Ctrl++") << caps(u8"Ctrl|+");
        QTest::newRow("plus alone") << u8s(u8"+") << caps(u8"+");
        QTest::newRow("plus key first") << u8s(u8"++Ctrl") << caps(u8"+|Ctrl");
        // With nothing after it, the single "+" is neither a separator nor a key, and the text
        // stays one cap.
        QTest::newRow("dangling plus") << u8s(u8"Ctrl+") << caps(u8"Ctrl+");
        QTest::newRow("Fn word") << u8s(u8"Fn+F5") << caps(u8"Fn|F5");
        QTest::newRow("super shift space") << u8s(u8"Super+Shift+Space") << caps(u8"Super|Shift|Space");
    }
    void labels()
    {
        QFETCH(QString, displayName);
        // This local hides the helper function of the same name, which therefore cannot be called
        // in this slot.
        QFETCH(QStringList, caps);
        QCOMPARE(sovri::shortcutKeycapLabels(displayName), caps);
    }
};

QTEST_GUILESS_MAIN(KeycapLabelsTest)
#include "tst_keycaplabels.moc"
