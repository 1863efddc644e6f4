// The HUD's application icons: found icons are kept, misses are looked up again, and a lookup
// before the catalogue arrives remembers nothing.
#include "app/hud/HUDApplicationIconProvider.h"

#include "app/session/AppSession.h"
#include "tests/support/session/SessionFixture.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QTest>

using namespace sovri;

namespace {

QByteArray png(QColor color)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

ApplicationDescriptor application(const QString& id, std::optional<QByteArray> icon)
{
    return ApplicationDescriptor{id, id, QStringLiteral("/usr/share/applications/%1.desktop").arg(id), std::move(icon),
                                 false};
}

// A theme that knows some names and counts every question.
struct Theme {
    QHash<QString, QColor> icons;
    QStringList asked;

    HUDApplicationIconCache::ThemeIconSource source()
    {
        return [this](const QString& name, int side) {
            asked.append(name);
            if (!icons.contains(name))
                return QImage();
            QImage image(side, side, QImage::Format_ARGB32);
            image.fill(icons.value(name));
            return image;
        };
    }
};

}  // namespace

class HUDIconsTest : public QObject {
    Q_OBJECT

private slots:
    void foundIconsAreKeptMissesAskAgain()
    {
        std::optional<QList<ApplicationDescriptor>> catalog;
        Theme theme;
        HUDApplicationIconCache cache([&] { return catalog; }, theme.source());

        // Before the catalogue: the theme alone answers, and a miss is not remembered.
        QVERIFY(cache.icon(QStringLiteral("org.example.Editor")).isNull());
        QVERIFY(!cache.isCached(QStringLiteral("org.example.Editor")));
        QCOMPARE(theme.asked, QStringList{u"org.example.Editor"_qs});

        catalog = QList<ApplicationDescriptor>{application(u"org.example.Editor"_qs, png(Qt::red)),
                                               application(u"org.example.Plain"_qs, std::nullopt)};
        const QImage found = cache.icon(QStringLiteral("org.example.Editor"));
        QCOMPARE(found.pixelColor(2, 2), QColor(Qt::red));
        QVERIFY(cache.isCached(QStringLiteral("org.example.Editor")));
        QCOMPARE(theme.asked.size(), 1);  // the catalogue's icon comes first

        // Kept: the catalogue is not read again, even when it changes.
        catalog->first().iconData = png(Qt::blue);
        QCOMPARE(cache.icon(QStringLiteral("org.example.Editor")).cacheKey(), found.cacheKey());

        // An entry without an icon falls back to the theme's icon of its id; a miss asks every time.
        QVERIFY(cache.icon(QStringLiteral("org.example.Plain")).isNull());
        QVERIFY(cache.icon(QStringLiteral("org.example.Plain")).isNull());
        QCOMPARE(theme.asked.count(QStringLiteral("org.example.Plain")), 2);
        theme.icons.insert(QStringLiteral("org.example.Plain"), Qt::green);
        QCOMPARE(cache.icon(QStringLiteral("org.example.Plain")).pixelColor(0, 0), QColor(Qt::green));
        QCOMPARE(cache.icon(QStringLiteral("org.example.Plain")).pixelColor(0, 0), QColor(Qt::green));
        QCOMPARE(theme.asked.count(QStringLiteral("org.example.Plain")), 3);
        QCOMPARE(cache.cachedCount(), 2);

        QVERIFY(cache.icon(QString()).isNull());
        QCOMPARE(theme.asked.size(), 4);
    }

    void themeNames_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("desktop-file id") << "org.gnome.TextEditor" << QStringList{u"org.gnome.TextEditor"_qs};
        QTest::newRow("window without an entry") << "wmclass.xterm" << QStringList{u"xterm"_qs};
        QTest::newRow("no class") << "wmclass." << QStringList{};
        QTest::newRow("a path is no theme name") << "../../etc/passwd" << QStringList{};
    }
    void themeNames()
    {
        QFETCH(QString, id);
        QTEST(HUDApplicationIconCache::themeNames(id), "names");
    }

    // The session's catalogue counts as loaded once the session has reported it.
    void sessionCatalogue()
    {
        SessionFixture fixture;
        fixture.make();
        AppSession& session = *fixture.session;
        Theme theme;
        HUDApplicationIconProvider provider(
            std::make_shared<HUDApplicationIconCache>(HUDApplicationIconProvider::catalogOf(&session), theme.source()));
        QSize size;
        QVERIFY(provider.requestImage(QStringLiteral("org.example.Editor?0"), &size, QSize()).isNull());
        QVERIFY(!provider.cache()->isCached(QStringLiteral("org.example.Editor")));

        session.setAvailableApplications({application(u"org.example.Editor"_qs, png(Qt::red))});
        const QImage image = provider.requestImage(QStringLiteral("org.example.Editor?1"), &size, QSize(20, 20));
        QCOMPARE(size, QSize(20, 20));
        QCOMPARE(image.pixelColor(10, 10), QColor(Qt::red));
        // Handed out already rounded: the software renderer cannot clip an Image item.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(10, 0).alpha(), 255);
        QVERIFY(provider.cache()->isCached(QStringLiteral("org.example.Editor")));

        // Percent-encoded ids are read back.
        session.setAvailableApplications({application(u"wmclass.my app"_qs, png(Qt::blue))});
        QCOMPARE(provider.requestImage(QStringLiteral("wmclass.my%20app?2"), &size, QSize()).pixelColor(4, 4),
                 QColor(Qt::blue));
        QVERIFY(theme.asked.size() == 1);
    }
};

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    HUDIconsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hudicons.moc"
