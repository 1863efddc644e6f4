// The settings window on the headless session's X server under a window manager, drawn by Qt
// Quick's software renderer as on a desktop without a GPU: what the server shows of the window
// after a change of tab is what the window draws, nothing of the tab before.
#include "HeadlessDesktop.h"
#include "tests/settings/SettingsRun.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QTest>

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace sovri;

namespace {

// The window's pixels as the X server holds them, at the window's size there.
QImage serverImage(const QWindow& window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    const auto id = static_cast<Window>(window.winId());
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    QImage image;
    if (XGetGeometry(display, id, &root, &x, &y, &width, &height, &border, &depth)) {
        if (XImage* pixels = XGetImage(display, id, 0, 0, width, height, AllPlanes, ZPixmap)) {
            image = QImage(int(width), int(height), QImage::Format_RGB32);
            for (unsigned row = 0; row < height; ++row)
                for (unsigned column = 0; column < width; ++column)
                    image.setPixel(int(column), int(row), QRgb(XGetPixel(pixels, int(column), int(row)) | 0xff000000u));
            XDestroyImage(pixels);
        }
    }
    XCloseDisplay(display);
    return image;
}

}  // namespace

class SettingsRepaintTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    }

    void cleanup() { settlePostedEvents(); }

    void tabChanges_data()
    {
        QTest::addColumn<QStringList>("tabs");
        // The last tab's fixed height.
        QTest::addColumn<int>("height");
        QTest::newRow("shortcuts, about, then intelligence without AI")
            << QStringList{QStringLiteral("shortcuts"), QStringLiteral("about"), QStringLiteral("intelligence")} << 580;
        QTest::newRow("general, then privacy") << QStringList{QStringLiteral("general"), QStringLiteral("privacy")} << 320;
        QTest::newRow("about, then usage") << QStringList{QStringLiteral("about"), QStringLiteral("usage")} << 580;
    }

    // Each tab drawn in turn; then the window has the last one's height on the server too, and
    // every pixel the server shows is the window's own.
    void tabChanges()
    {
        SOVRI_REQUIRE_DESKTOP();
        QFETCH(QStringList, tabs);
        QFETCH(int, height);
        SettingsRun run;
        run.start(tabs.first());
        QQuickWindow* window = run.window();
        for (const QString& tab : tabs) {
            run.session().setQmlSettingsTab(tab);
            // Drawn on the server before the next.
            QTest::qWait(300);
        }
        QQuickItem* page = run.item(QStringLiteral("settingsPage"));
        QVERIFY(page);
        const int wanted = qRound(page->y()) + height;
        QTRY_COMPARE(serverImage(*window).height(), wanted);
        QCOMPARE(window->height(), wanted);
        const auto differing = [&] {
            const QImage drawn = window->grabWindow().convertToFormat(QImage::Format_RGB32);
            const QImage shown = serverImage(*window);
            if (drawn.size() != shown.size())
                return -1;
            int count = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    count += drawn.pixel(x, y) != shown.pixel(x, y);
            return count;
        };
        QTRY_COMPARE(differing(), 0);
    }
};

SOVRI_DESKTOP_TEST_MAIN(SettingsRepaintTest, sovri::HeadlessDesktop::Options{.x11 = true, .windowManager = true})
#include "tst_settingsrepaint.moc"
