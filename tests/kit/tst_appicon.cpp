/*
 * Checks the colour and initial of the application icon placeholder, the shared icon catalogue and
 * the geometry of the SovriAppIcon control. The catalogue is one object for the whole process and
 * it remembers its answers, so its two tests depend on order: the first needs it unloaded and then
 * fills it, and the second reads what the first left behind. Running the second one alone fails.
 */
#include "KitTestSupport.h"

#include "app/kit/AppIconImageProvider.h"
#include "app/kit/AppIconPlaceholder.h"

#include <QBuffer>
#include <QQuickItem>
#include <QtTest>

using namespace sovri;

class AppIconTest : public QObject {
    Q_OBJECT

    static QByteArray png(QColor color)
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        // One flat colour lets a later check read any pixel, such as (0, 0).
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // The buffer must be open for writing before the image is encoded into it.
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

private slots:
    void placeholder_data()
    {
        QTest::addColumn<QString>("name");
        // Degrees from 0 to 359, or -1 where the row leaves the hue unchecked. The hash starts at
        // 5381 and does hash * 33 + character for each character, then takes the remainder by 360.
        // For "a": 5381 * 33 + 97 = 177670, which leaves 190; the empty name leaves 341.
        QTest::addColumn<int>("hue");
        QTest::addColumn<QString>("initial");
        QTest::newRow("abc") << QString::fromUtf8("abc") << 3 << QString::fromUtf8("A");
        QTest::newRow("a") << QString::fromUtf8("a") << 190 << QString::fromUtf8("A");
        QTest::newRow("empty") << QString::fromUtf8("") << 341 << QString::fromUtf8("?");
        // The leading space is hashed like any other character but skipped when the initial is
        // chosen.
        QTest::newRow("leading space") << QString::fromUtf8(" abc") << int(((5381ull * 33 + ' ') * 33 * 33 * 33 + 'a' * 33 * 33 + 'b' * 33 + 'c') % 360) << QString::fromUtf8("A");
        QTest::newRow("spaces only") << QString::fromUtf8("   ") << int((((5381ull * 33 + 32) * 33 + 32) * 33 + 32) % 360) << QString::fromUtf8("?");
        QTest::newRow("chinese") << QString::fromUtf8("微信") << -1 << QString::fromUtf8("微");
        // The combining accent stays with its letter, so the initial is two code points long.
        QTest::newRow("accented") << QString::fromUtf8("e\u0301clair") << -1 << QString::fromUtf8("E\u0301");
        QTest::newRow("tab trimmed") << QString::fromUtf8("\tzed") << -1 << QString::fromUtf8("Z");
        // Trimming removes spaces and tabs but stops at a line feed, which then becomes the
        // initial itself.
        QTest::newRow("line break kept") << QString::fromUtf8("\nzed") << -1 << QString::fromUtf8("\n");
    }
    void placeholder()
    {
        QFETCH(QString, name);
        QFETCH(int, hue);
        QFETCH(QString, initial);
        const QColor color = appIconPlaceholderColor(name);
        if (hue >= 0)
            QCOMPARE(qRound(color.hsvHueF() * 360), hue);
        // QColor stores its components as scaled integers, so the values are rounded before
        // comparing.
        QCOMPARE(qRound(color.hsvSaturationF() * 100), 50);
        QCOMPARE(qRound(color.valueF() * 100), 62);
        QCOMPARE(appIconPlaceholderInitial(name), initial);
    }
    void leadingSpaceChangesOnlyTheColour()
    {
        QVERIFY(appIconPlaceholderColor(QStringLiteral(" abc")) != appIconPlaceholderColor(QStringLiteral("abc")));
    }

    // One process-wide catalogue: the cases run in order.
    void lookupsBeforeTheCatalogAreNotMisses()
    {
        AppIconCatalog* catalog = AppIconCatalog::shared();
        QVERIFY(!catalog->loaded());
        QCOMPARE(catalog->icon(QStringLiteral("org.example.Editor")), std::nullopt);
        QCOMPARE(catalog->icon(QStringLiteral("")), std::nullopt);
        // Lookups made before loading must leave no trace; a remembered miss would hide the icon
        // that is delivered below.
        QCOMPARE(catalog->cachedCount(), 0);

        // A view made before the catalogue shows the placeholder, then the icon once it arrives.
        auto engine = test::makeKitEngine();
        auto view = test::createQml(*engine, "SovriAppIcon { bundleIdentifier: 'org.example.Editor'; name: 'Editor'; size: 40 }");
        QVERIFY(view);
        QVERIFY(!view->property("hasIcon").toBool());
        QSignalSpy revision(catalog, &AppIconCatalog::revisionChanged);
        catalog->setApplications({{QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), std::nullopt, png(Qt::red), false},
                                  {QStringLiteral("org.example.Plain"), QStringLiteral("Plain"), std::nullopt, std::nullopt, false}});
        // Two applications delivered in one call raise the revision once, and the view has its
        // icon straight after, with no turn of the event loop.
        QCOMPARE(revision.count(), 1);
        QVERIFY(view->property("hasIcon").toBool());
    }
    void answersAreKeptForTheRun()
    {
        AppIconCatalog* catalog = AppIconCatalog::shared();
        QCOMPARE(catalog->icon(QStringLiteral("org.example.Editor"))->pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(catalog->icon(QStringLiteral("org.example.Plain")), std::nullopt);
        QCOMPARE(catalog->icon(QStringLiteral("org.example.Missing")), std::nullopt);
        const qsizetype cached = catalog->cachedCount();
        // Three identifiers were asked for since loading: Editor with an icon, Plain without one,
        // and Missing, which is unknown. Misses are kept as well.
        QCOMPARE(cached, 3);
        // An application installed later keeps the placeholder it was first given.
        catalog->setApplications({{QStringLiteral("org.example.Missing"), QStringLiteral("Missing"), std::nullopt, png(Qt::blue), false}});
        QCOMPARE(catalog->icon(QStringLiteral("org.example.Missing")), std::nullopt);
        QCOMPARE(catalog->cachedCount(), cached);
    }
    void placeholderGeometry()
    {
        auto engine = test::makeKitEngine();
        auto view = test::createQml(*engine, "SovriAppIcon { name: '微信'; size: 40 }");
        QVERIFY(view);
        auto* item = qobject_cast<QQuickItem*>(view.get());
        QCOMPARE(item->implicitWidth(), 40.0);
        // Items are found by their position among the children, so reordering them in the control
        // breaks this test. A size of 40 gives a radius of 9 and a 20-pixel initial.
        auto* square = item->childItems().at(1);
        QCOMPARE(square->property("radius").toReal(), 9.0);
        auto* initial = square->childItems().at(0);
        QCOMPARE(initial->property("text").toString(), QStringLiteral("微"));
        QCOMPARE(initial->property("font").value<QFont>().pixelSize(), 20);
    }
};

QTEST_MAIN(AppIconTest)
#include "tst_appicon.moc"
