/*
 * Holds the theme singleton against values typed by hand: its colours in light and dark, each with
 * and without increased contrast, a HUD palette that must not vary, and its fonts. One engine and
 * one probe object serve all cases; the probe hands out the singleton and carries a binding to one
 * of its colours. A colour case first sets the two inputs and then reads the properties by name.
 * The inputs keep their last values from case to case, so a case that depends on them has to set
 * both itself.
 */
#include "KitTestSupport.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QtTest>

using namespace sovri::test;

namespace {

// "#RRGGBB" or "#RRGGBB/alpha"; an empty cell is the plain variant's fallback.
QColor parseCell(const QString& cell)
{
    // Without a slash there is one part and the colour stays opaque. "#000000/0.14" splits into
    // "#000000" and "0.14", which is black at 14 % alpha.
    const QStringList parts = cell.split(QLatin1Char('/'));
    QColor color(parts.at(0));
    if (parts.size() > 1)
        color.setAlphaF(parts.at(1).toDouble());
    return color;
}

// The high contrast cells may be empty but not null, because their first character is read to tell
// whether there is a value.
struct TokenRow {
    // The name of the theme's property, used as it stands for the lookup.
    const char* name;
    const char* light;
    const char* dark;
    const char* lightHighContrast;  // "" = none
    const char* darkHighContrast;
};

// Typed from the table of the design tokens, independently of SovriTheme.qml.
const TokenRow kTokens[] = {
    {"windowBackground", "#FAFAFA", "#161616", "#FFFFFF", "#0D0D0D"},
    {"cardBackground", "#FFFFFF", "#222222", "#FFFFFF", "#1A1A1A"},
    {"backdrop", "#F1F1F1", "#1B1B1B", "", ""},
    {"textPrimary", "#292929", "#F2F2F2", "#111111", "#FFFFFF"},
    {"textSecondary", "#5D5D5D", "#B8B8B8", "#444444", "#D2D2D2"},
    {"textTertiary", "#9E9E9E", "#929292", "#5D5D5D", "#C4C4C4"},
    {"textMuted", "#6B6B6B", "#BEBEBE", "#444444", "#D8D8D8"},
    {"textOnSelection", "#FFFFFF", "#292929", "", ""},
    {"brandCursor", "#2F5BFF", "#4A6BFF", "", ""},
    {"fillSubtle", "#F3F3F3", "#292929", "", ""},
    {"fillInactive", "#E8E8E8", "#333333", "", ""},
    {"hoverBackground", "#E9E9E9", "#303030", "#DEDEDE", "#3D3D3D"},
    {"chartBar", "#DEDEDE", "#3A3A3A", "#CECECE", "#4A4A4A"},
    {"controlFill", "#EBEBEB", "#303030", "", ""},
    {"controlFillHover", "#E0E0E0", "#3A3A3A", "", ""},
    {"borderStrong", "#D6D6D6", "#444444", "#858585", "#787878"},
    {"borderHover", "#BEBEBE", "#5A5A5A", "#686868", "#969696"},
    {"border", "#E3E3E3", "#383838", "#858585", "#787878"},
    {"keycapFill", "#FFFFFF", "#2C2C2F", "", ""},
    {"keycapBorder", "#000000/0.14", "#FFFFFF/0.14", "", ""},
    {"accent", "#2F5BFF", "#4A6BFF", "#1F46E0", "#7D95FF"},
    {"accentText", "#2F5BFF", "#7D95FF", "#1F46E0", "#9DB0FF"},
    {"accentFill", "#2F5BFF", "#3557F0", "#1F46E0", "#2A47D6"},
    {"accentTint", "#2F5BFF/0.10", "#4A6BFF/0.18", "#1F46E0/0.16", "#7D95FF/0.26"},
    {"textOnAccent", "#FFFFFF", "#FFFFFF", "", ""},
    // Aliases are the very value of the token they name.
    {"rootBackground", "#FAFAFA", "#161616", "#FFFFFF", "#0D0D0D"},
    {"focusRing", "#2F5BFF", "#4A6BFF", "#1F46E0", "#7D95FF"},
    // The HUD palette is the same in all four.
    {"hudSurface", "#15161A", "#15161A", "", ""},
    {"hudText", "#F6F4EF", "#F6F4EF", "", ""},
    {"hudTextSecondary", "#F6F4EF/0.6", "#F6F4EF/0.6", "", ""},
    {"hudAccent", "#4A6BFF", "#4A6BFF", "", ""},
};

bool sameColor(const QColor& a, const QColor& b)
{
    // The channels must match exactly. Alpha gets 0.002 because half an 8-bit step is 1/510, about
    // 0.00196: an alpha of 0.14 kept as 36/255, about 0.1412, still matches.
    return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue()
        && qAbs(a.alphaF() - b.alphaF()) < 0.002;
}

}  // namespace

class ThemeTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QQmlEngine> m_engine;
    // Declared after the engine, so it is destroyed before it.
    std::unique_ptr<QObject> m_probe;
    QObject* theme() const { return m_probe->property("theme").value<QObject*>(); }
    // Two separate writes, so the theme passes through a mixed variant between them. Read its
    // values only after this has returned.
    void setInputs(bool dark, bool increasedContrast)
    {
        theme()->setProperty("dark", dark);
        theme()->setProperty("increasedContrast", increasedContrast);
    }

private slots:
    void initTestCase()
    {
        m_engine = makeKitEngine();
        // A binding through the singleton shows that a change of an input reaches every user.
        m_probe = createQml(*m_engine, "QtObject { property var theme: SovriTheme\n"
                                       "  property color bound: SovriTheme.windowBackground }");
        QVERIFY(m_probe);
    }

    void tokens_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("increasedContrast");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        QTest::newRow("light-hc") << false << true;
        QTest::newRow("dark-hc") << true << true;
    }
    void tokens()
    {
        QFETCH(bool, dark);
        QFETCH(bool, increasedContrast);
        setInputs(dark, increasedContrast);
        for (const TokenRow& row : kTokens) {
            const char* plain = dark ? row.dark : row.light;
            const char* contrast = dark ? row.darkHighContrast : row.lightHighContrast;
            // An empty contrast cell falls back to the plain one. For dark with increased
            // contrast, "backdrop" has no cell of its own and expects #1B1B1B, while "border"
            // expects #787878.
            const QString cell = QString::fromLatin1(increasedContrast && *contrast ? contrast : plain);
            const QColor actual = theme()->property(row.name).value<QColor>();
            QVERIFY2(sameColor(actual, parseCell(cell)),
                     qPrintable(QStringLiteral("%1 is %2 (alpha %3), expected %4")
                                    .arg(QLatin1String(row.name), actual.name(), QString::number(actual.alphaF()), cell)));
        }
        // Our own status colours differ between light and dark but never with contrast alone, and the
        // HUD's warning and error stay tokens of their own.
        for (const char* name : {"green", "orange", "red", "hudWarning", "hudError"})
            QVERIFY2(theme()->property(name).value<QColor>().isValid(), name);
        // Pure aliases, compared with the token they stand for and not with a typed value. The
        // loop above asks of the status colours only that they exist and are valid.
        QCOMPARE(theme()->property("success").value<QColor>(), theme()->property("green").value<QColor>());
        QCOMPARE(theme()->property("warning").value<QColor>(), theme()->property("orange").value<QColor>());
        // No event loop runs between setting the inputs and this line, so the binding must have
        // been updated by the change signal itself.
        QCOMPARE(m_probe->property("bound").value<QColor>(), theme()->property("windowBackground").value<QColor>());
    }

    void hudPaletteIsFixed()
    {
        QList<QColor> first;
        // The first pair names its type so that the list's element type can be deduced; the other
        // braces are then built as the same type.
        for (const auto& [dark, contrast] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
            setInputs(dark, contrast);
            QList<QColor> now;
            for (const char* name : {"hudSurface", "hudText", "hudTextSecondary", "hudAccent", "hudWarning", "hudError"})
                now << theme()->property(name).value<QColor>();
            // The first round sets the reference and is compared with itself; the other three
            // variants are compared with it.
            if (first.isEmpty())
                first = now;
            QCOMPARE(now, first);
        }
    }

    void fonts_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("weight");
        QTest::newRow("headline") << "headlineFont" << 15 << int(QFont::DemiBold);
        QTest::newRow("subheadline") << "subheadlineFont" << 15 << int(QFont::Medium);
        QTest::newRow("bodyLarge") << "bodyLargeFont" << 16 << int(QFont::Normal);
        QTest::newRow("body") << "bodyFont" << 13 << int(QFont::Normal);
        QTest::newRow("bodyMedium") << "bodyMediumFont" << 13 << int(QFont::Medium);
        QTest::newRow("caption") << "captionFont" << 12 << int(QFont::Normal);
        QTest::newRow("footnote") << "footnoteFont" << 11 << int(QFont::Normal);
        QTest::newRow("label") << "labelFont" << 11 << int(QFont::DemiBold);
        QTest::newRow("stat") << "statFont" << 30 << int(QFont::DemiBold);
    }
    void fonts()
    {
        QFETCH(QString, token);
        QFETCH(int, pixelSize);
        QFETCH(int, weight);
        const QFont font = theme()->property(token.toLatin1()).value<QFont>();
        // QFont reports a pixel size of -1 when its size was given in points, so this also
        // requires the tokens to be set in pixels.
        QCOMPARE(font.pixelSize(), pixelSize);
        QCOMPARE(font.weight(), weight);
    }

    // Qt 6.4 cannot ask for tabular figures: the statistics rely on the font's digits sharing one
    // advance, as the platform font's do.
    void statDigitsShareOneAdvance()
    {
        const QFontMetricsF metrics(theme()->property("statFont").value<QFont>());
        // Zero is the reference; the nine other digits are each compared with it. A font whose 1
        // is narrower than its 0 would fail here.
        const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
        for (char digit = '1'; digit <= '9'; ++digit)
            QCOMPARE(metrics.horizontalAdvance(QLatin1Char(digit)), zero);
    }
};

QTEST_MAIN(ThemeTest)
#include "tst_theme.moc"
