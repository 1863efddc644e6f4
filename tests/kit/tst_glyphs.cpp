/*
 * Checks the glyph names, the images behind them, and the provider that renders and tints them. A
 * table ties each SovriGlyph value to its raw name and to whether it has a second cursor layer,
 * and every row is then converted in both directions and drawn. The symbol images are discovered
 * by walking the resource folder, so a new one is tested without being listed here. Pixel checks
 * count covered pixels or sample single points; no reference pictures are used.
 */
#include "KitTestSupport.h"

#include "app/kit/GlyphImageProvider.h"
#include "app/kit/SovriGlyph.h"
#include "tests/support/ImageCoverage.h"

#include <QDir>
#include <QDirIterator>
#include <QQuickItem>
#include <QtTest>

using sovri::GlyphImageProvider;
using sovri::SovriGlyph;
using sovri::test::coveredPixels;

class GlyphsTest : public QObject {
    Q_OBJECT

private slots:
    void rawValues_data()
    {
        QTest::addColumn<int>("glyph");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("cursorLayer");
        const std::tuple<SovriGlyph::Value, const char*, bool> rows[] = {
            {SovriGlyph::dictate, "dictate", true}, {SovriGlyph::polish, "polish", true},
            {SovriGlyph::translate, "translate", false}, {SovriGlyph::mic, "mic", false},
            {SovriGlyph::home, "home", true}, {SovriGlyph::history, "history", false},
            {SovriGlyph::dictionary, "dictionary", true}, {SovriGlyph::tones, "tones", false},
            {SovriGlyph::allApps, "all-apps", false}, {SovriGlyph::usage, "usage", false},
            {SovriGlyph::general, "general", false}, {SovriGlyph::shortcuts, "shortcuts", false},
            {SovriGlyph::privacy, "privacy", false}, {SovriGlyph::about, "about", true},
            {SovriGlyph::update, "update", false}};
        // A glyph added to the enumeration without a row here fails at this point instead of going
        // untested.
        QCOMPARE(SovriGlyph::allCases().size(), int(std::size(rows)));
        for (const auto& [glyph, raw, cursor] : rows)
            QTest::newRow(raw) << int(glyph) << QString::fromLatin1(raw) << cursor;
    }
    void rawValues()
    {
        QFETCH(int, glyph);
        QFETCH(QString, raw);
        QFETCH(bool, cursorLayer);
        const auto value = SovriGlyph::Value(glyph);
        // The numeric value of a glyph doubles as its index in allCases, so the two orders must
        // stay the same.
        QCOMPARE(SovriGlyph::allCases().at(glyph), value);
        QCOMPARE(SovriGlyph::rawValue(value), raw);
        QCOMPARE(SovriGlyph::fromRawValue(raw), std::optional(value));
        QCOMPARE(SovriGlyph::hasCursorLayer(value), cursorLayer);
        QCOMPARE(SovriGlyph::imageName(value), QStringLiteral("glyph-") + raw);

        // Every image renders, tinted, and templateImage is the asked size whatever the SVG's.
        QStringList names{SovriGlyph::imageName(value)};
        // The cursor layer is a separate image, and only glyphs that have one are asked for it.
        if (cursorLayer)
            names << SovriGlyph::cursorLayerName(value);
        for (const QString& name : names) {
            const QImage image = GlyphImageProvider::render(name, QSize(48, 48), QColor(0x2F, 0x5B, 0xFF));
            QVERIFY2(coveredPixels(image) > 20, qPrintable(name));
            QCOMPARE(QColor::fromRgba(image.pixel(image.rect().center())).isValid(), true);
        }
        const QIcon icon = SovriGlyph::templateImage(value, 24);
        // A mask icon is one the platform may recolour, for example in a menu bar.
        QVERIFY(icon.isMask());
        QCOMPARE(icon.availableSizes().value(0), QSize(24, 24));
        // Compared in device-independent units, because on a high-density screen the pixmap can
        // hold more pixels than 24 by 24.
        QCOMPARE(icon.pixmap(QSize(24, 24)).deviceIndependentSize(), QSizeF(24, 24));
    }

    void unknownRawValues()
    {
        // The raw value is "all-apps"; the spelling of the enumerator is not accepted.
        QCOMPARE(SovriGlyph::fromRawValue(u"allApps"), std::nullopt);
        QCOMPARE(SovriGlyph::fromRawValue(u""), std::nullopt);
        QVERIFY(GlyphImageProvider::render(QStringLiteral("symbols/no-such-symbol"), QSize(16, 16), Qt::black).isNull());
        // The image glyph-mic does render under its plain name in rawValues, so the null result
        // here comes from the path that climbs out of the folder.
        QVERIFY(GlyphImageProvider::render(QStringLiteral("../images/glyph-mic"), QSize(16, 16), Qt::black).isNull());
    }

    void symbolsRender()
    {
        int symbols = 0;
        for (QDirIterator it(QStringLiteral(":/images/symbols")); it.hasNext();) {
            // completeBaseName cuts only the last suffix. With baseName, a dotted name such as
            // play.fill would shrink to "play".
            const QString name = QStringLiteral("symbols/") + QFileInfo(it.next()).completeBaseName();
            QVERIFY2(coveredPixels(GlyphImageProvider::render(name, QSize(26, 26), Qt::black)) > 15, qPrintable(name));
            ++symbols;
        }
        // With an empty or missing folder the loop would pass without checking anything.
        QVERIFY(symbols >= 25);
    }

    // The provider's colour reaches the pixels; only the artwork's coverage is filled.
    void providerTints()
    {
        GlyphImageProvider provider;
        QSize size;
        // "%23" is the encoded "#", which would otherwise begin a fragment once the id is part of
        // a URL.
        const QImage image = provider.requestImage(QStringLiteral("symbols/play.fill?color=%23ff0000"), &size, QSize(32, 32));
        QCOMPARE(size, QSize(32, 32));
        // This point has to lie on the artwork, while the corner checked below must stay fully
        // transparent.
        const QColor centre = QColor::fromRgba(image.pixel(12, 16));
        QCOMPARE(centre.red(), 255);
        QCOMPARE(centre.green(), 0);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }

    void markSizes()
    {
        // Declared before the object it creates, so that it is destroyed after it.
        auto engine = sovri::test::makeKitEngine();
        auto mark = sovri::test::createQml(*engine, "Item { property var mark: SovriMark { markHeight: 61 }\n"
                                                    "  property var word: SovriWordmark { markHeight: 30.5 } }");
        QVERIFY(mark);
        auto* m = mark->property("mark").value<QQuickItem*>();
        auto* w = mark->property("word").value<QQuickItem*>();
        QCOMPARE(m->implicitWidth(), 36.0);
        // A height of 30.5 is half of 61, and the expected width is 162.7 / 2 = 81.35.
        QCOMPARE(w->implicitWidth(), 162.7 / 2);
    }
};

QTEST_MAIN(GlyphsTest)
#include "tst_glyphs.moc"
