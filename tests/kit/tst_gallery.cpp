#include "KitTestSupport.h"
#include "tests/support/Settle.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QTranslator>
#include <QtTest>

namespace {

// A translator that knows the gallery's Chinese texts: a kit control that looked its texts up again
// would show its English.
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
            {QStringLiteral("Sovri"), QStringLiteral("Sovri (translated)")},
        };
        if (qstrcmp(context, "Localizable") != 0)
            return {};
        return english.value(QString::fromUtf8(source));
    }
};

bool hasHan(const QString& text)
{
    for (const char32_t point : text.toUcs4())
        if (QChar::script(point) == QChar::Script_Han)
            return true;
    return false;
}

// What the items under `root` show or say: the visible texts and the accessible names given as a
// `spoken` property or an icon button's `helpText`. `skip`: items whose type name starts so are
// left out with what they hold.
QStringList shownTexts(QQuickItem* root, const char* skip = nullptr)
{
    QStringList texts;
    const QString type = QString::fromLatin1(root->metaObject()->className());
    if (skip && type.startsWith(QLatin1String(skip)))
        return texts;
    if (type == QLatin1String("QQuickText") && root->isVisible())
        texts.append(root->property("text").toString());
    for (const char* name : {"spoken", "helpText"}) {
        const QVariant value = root->property(name);
        if (value.isValid() && !value.toString().isEmpty())
            texts.append(value.toString());
    }
    for (QQuickItem* child : root->childItems())
        texts += shownTexts(child, skip);
    return texts;
}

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
        // No translator is installed: in English every text is English (an application icon's
        // initial is the name's own).
        if (language == QLatin1String("en")) {
            const QStringList shown = shownTexts(view.rootObject(), "SovriAppIcon");
            QVERIFY(shown.size() > 20);
            for (const QString& text : shown)
                QVERIFY2(!hasHan(text), qPrintable(text));
        }
        QDir().mkpath(QStringLiteral(SOVRI_SCREENSHOT_DIR));
        const QString name = QStringLiteral("kit-%1%2-%3.png")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                      increasedContrast ? QStringLiteral("-hc") : QString(), language);
        QVERIFY(image.save(QStringLiteral(SOVRI_SCREENSHOT_DIR) + QLatin1Char('/') + name));
    }

    // The kit shows the texts its caller localised as they stand, even where a translator
    // installed in the program would turn them into another language.
    void textsShowAsGiven_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty state") << QByteArray("SovriEmptyState { width: 300; height: 150; reduceMotion: true; "
                                                   "title: \"还没有记录\"; hint: \"最近\" }")
                                     << QStringList{u"还没有记录"_qs, u"最近"_qs};
        QTest::newRow("section header") << QByteArray("SovriSectionHeader { width: 300; title: \"最近\"; "
                                                      "actionTitle: \"全部\"; action: function() {} }")
                                        << QStringList{u"最近"_qs, u"全部"_qs};
        QTest::newRow("icon button") << QByteArray("SovriIconButton { systemName: \"doc.on.doc\"; help: \"复制\"; "
                                                   "property string spoken: Accessible.name }")
                                     << QStringList{u"复制"_qs, u"复制"_qs};
        QTest::newRow("word mark") << QByteArray("SovriWordmark { property string spoken: Accessible.name }")
                                   << QStringList{u"Sovri"_qs};
    }
    void textsShowAsGiven()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        GalleryTranslator translator;
        QCoreApplication::installTranslator(&translator);
        const auto removeTranslator = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
        auto engine = sovri::test::makeKitEngine();
        auto object = sovri::test::createQml(*engine, body);
        QVERIFY(object);
        auto* item = qobject_cast<QQuickItem*>(object.get());
        QVERIFY(item);
        QStringList shown = shownTexts(item);
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
    }
};

QTEST_MAIN(GalleryTest)
#include "tst_gallery.moc"
