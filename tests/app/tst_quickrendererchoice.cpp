/*
 * Checks which renderer is picked for a given set of device files and environment variables.
 * choice() turns one row of choice_data() into a temporary device directory and a process
 * environment, hands both to choose() and compares the answer. Both inputs start out empty, so
 * neither the devices nor the variables of the machine that runs the test take part. Device names
 * in the rows are paths relative to that directory.
 */
#include "app/platform/QuickRendererChoice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace sovri;

// Lets the enum travel through the QVariant-based test table, from addColumn() to QFETCH.
Q_DECLARE_METATYPE(sovri::QuickRendererChoice::Renderer)

// Software drawing where OpenGL could only be Mesa's rasteriser; OpenGL on a GPU; Qt's variables
// win over both.
class QuickRendererChoiceTest : public QObject {
    Q_OBJECT

private slots:
    void choice_data()
    {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QuickRendererChoice::Renderer>("expected");
        using Renderer = QuickRendererChoice::Renderer;
        const QStringList none;
        const QStringList gpu{QStringLiteral("dri/card0"), QStringLiteral("dri/renderD128")};
        QTest::newRow("no GPU") << none << none << Renderer::software;
        // Differs from the next row by dri/renderD128 alone: the render node is what changes the
        // answer, not the card.
        QTest::newRow("a display-only DRI card") << QStringList{QStringLiteral("dri/card0")} << none << Renderer::software;
        QTest::newRow("a DRI render node") << gpu << none << Renderer::qtDefault;
        QTest::newRow("an NVIDIA device without DRI")
            << QStringList{QStringLiteral("nvidiactl"), QStringLiteral("nvidia0")} << none << Renderer::qtDefault;
        QTest::newRow("NVIDIA's control device alone") << QStringList{QStringLiteral("nvidiactl")} << none
                                                       << Renderer::software;
        QTest::newRow("a GPU, Mesa told to rasterise in software")
            << gpu << QStringList{QStringLiteral("LIBGL_ALWAYS_SOFTWARE=1")} << Renderer::software;
        QTest::newRow("a GPU, Mesa's software rasteriser as its driver")
            << gpu << QStringList{QStringLiteral("GALLIUM_DRIVER=llvmpipe")} << Renderer::software;
        QTest::newRow("a GPU, software rasterising switched off")
            << gpu << QStringList{QStringLiteral("LIBGL_ALWAYS_SOFTWARE=0")} << Renderer::qtDefault;
        QTest::newRow("a GPU, another Mesa driver") << gpu << QStringList{QStringLiteral("GALLIUM_DRIVER=iris")}
                                                    << Renderer::qtDefault;
        QTest::newRow("no GPU, Qt Quick's backend chosen by the user")
            << none << QStringList{QStringLiteral("QT_QUICK_BACKEND=rhi")} << Renderer::qtDefault;
        QTest::newRow("no GPU, Qt's graphics API chosen by the user")
            << none << QStringList{QStringLiteral("QSG_RHI_BACKEND=opengl")} << Renderer::qtDefault;
        // The variable is present but empty, which has to count as no choice, so the missing GPU
        // decides.
        QTest::newRow("no GPU, an empty choice") << none << QStringList{QStringLiteral("QT_QUICK_BACKEND=")}
                                                 << Renderer::software;
    }

    void choice()
    {
        QFETCH(QStringList, devices);
        QFETCH(QStringList, variables);
        QFETCH(QuickRendererChoice::Renderer, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (const QString& device : devices) {
            const QString path = root.filePath(device);
            // QFile creates files but no folders, so "dri/card0" needs its "dri" first. Opening
            // for writing is enough to leave an empty file.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment environment;
        // Cut at the first '=': "QT_QUICK_BACKEND=" gives that name with an empty value, and a
        // value with a '=' of its own stays whole.
        for (const QString& variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        QCOMPARE(QuickRendererChoice::choose(environment, root.path()), expected);
    }
};

// Runs under QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(QuickRendererChoiceTest)
#include "tst_quickrendererchoice.moc"
