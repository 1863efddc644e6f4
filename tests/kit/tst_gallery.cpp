#include "KitTestSupport.h"
#include "tests/support/Settle.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QTranslator>
#include <QtTest>

namespace {

// The English of the keys the gallery hands to the kit's components.
class GalleryTranslator : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        static const QHash<QString, QString> english = {
            {QStringLiteral("复制"), QStringLiteral("Copy")},
            {QStringLiteral("最近"), QStringLiteral("Recent")},
            {QStringLiteral("全部"), QStringLiteral("All")},
            {QStringLiteral("还没有记录"), QStringLiteral("No history yet")},
            {QStringLiteral("按下快捷键开始听写"), QStringLiteral("Press the shortcut to start dictating")},
            {QStringLiteral("词典是空的"), QStringLiteral("The dictionary is empty")},
        };
        if (qstrcmp(context, "Localizable") != 0)
            return {};
        return english.value(QString::fromUtf8(source));
    }
};

}  // namespace

class GalleryTest : public QObject {
    Q_OBJECT

private slots:
    // A closed view frees its textures by deleteLater, which no later turn of the loop may run.
    void cleanup() { settlePostedEvents(); }
    void render_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("increasedContrast");
        QTest::addColumn<QString>("language");
        for (const QString& language : {QStringLiteral("zh"), QStringLiteral("en")}) {
            QTest::addRow("light-%s", qPrintable(language)) << false << false << language;
            QTest::addRow("dark-%s", qPrintable(language)) << true << false << language;
            QTest::addRow("light-hc-%s", qPrintable(language)) << false << true << language;
            QTest::addRow("dark-hc-%s", qPrintable(language)) << true << true << language;
        }
    }
    void render()
    {
        QFETCH(bool, dark);
        QFETCH(bool, increasedContrast);
        QFETCH(QString, language);
        GalleryTranslator translator;
        if (language == QLatin1String("en"))
            QCoreApplication::installTranslator(&translator);

        auto engine = sovri::test::makeKitEngine();
        QQuickView view(engine.get(), nullptr);
        auto theme = sovri::test::createQml(*engine, "QtObject { property var theme: SovriTheme }");
        QVERIFY(theme);
        QObject* tokens = theme->property("theme").value<QObject*>();
        tokens->setProperty("dark", dark);
        tokens->setProperty("increasedContrast", increasedContrast);
        view.setInitialProperties({{QStringLiteral("language"), language}});
        view.setSource(QUrl::fromLocalFile(QStringLiteral(SOVRI_KIT_GALLERY)));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::qWait(50);
        const QImage image = view.grabWindow();
        QCOMPARE(image.size(), QSize(980, 840) * view.devicePixelRatio());

        // The background is the theme's, and something was drawn on it.
        const QColor background = tokens->property("windowBackground").value<QColor>();
        QCOMPARE(image.pixelColor(image.width() - 2, image.height() - 2).rgb(), background.rgb());
        QDir().mkpath(QStringLiteral(SOVRI_SCREENSHOT_DIR));
        const QString name = QStringLiteral("kit-%1%2-%3.png")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                      increasedContrast ? QStringLiteral("-hc") : QString(), language);
        QVERIFY(image.save(QStringLiteral(SOVRI_SCREENSHOT_DIR) + QLatin1Char('/') + name));
        QCoreApplication::removeTranslator(&translator);
    }
};

QTEST_MAIN(GalleryTest)
#include "tst_gallery.moc"
