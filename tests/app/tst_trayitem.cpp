// The sovri program's tray item as a desktop's tray sees it: a StatusNotifierWatcher of the test's
// own on the headless session's bus, the item's properties and its menu read over D-Bus, the
// windows read from the X server. Each case runs the real program in temporary XDG folders.
#include "app/localization/LocalizedStrings.h"
#include "app/platform/DesktopSystemPresentation.h"
#include "app/tray/SovriMenuBarAnimator.h"
#include "app/tray/SovriMenuBarIcon.h"
#include "app/tray/SovriMenuBarTemplateImageLoader.h"

#include "HeadlessDesktop.h"
#include "XdgPortalTwin.h"
#include "tests/app/TrayMenu.h"
#include "tests/support/ImageCoverage.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace sovri;
using namespace sovri::traymenu;

namespace {

// The bus name an item looks for when it wants to register. It is claimed once, in initTestCase().
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The tray host's side of the protocol: items register here, and a host is said to be present,
// which is what makes Qt publish its tray icon as an item.
class StatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    // Fixed at true: the watcher answers for a host that does not exist.
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public slots:
    // The slot's name is the method's name on the bus, so its spelling must stay. QtDBus fills in
    // the trailing message by itself; callers pass one string.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        // A path alone names an object of the caller's connection.
        m_items << (service.startsWith(QLatin1Char('/')) ? message.service() : service);
        emit StatusNotifierItemRegistered(m_items.constLast());
    }
    // Has to be there for the interface, but changes nothing, as a host is already said to be
    // registered.
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    // Only ever grows: an item whose program has ended keeps its entry. waitForItem() counts on
    // this to recognise a new one.
    QStringList m_items;
};

// a(iiay): pictures in ARGB32, network byte order.
QList<QImage> readImages(const QDBusArgument& argument)
{
    // Reading moves the argument's position on although the reference is const, so a caller can go
    // on with whatever follows the array.
    QList<QImage> images;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        QImage image(width, height, QImage::Format_ARGB32);
        // Four bytes a pixel: an 18 by 18 picture needs 1296. With another count the bytes are not
        // read, so the loop below cannot run past their end.
        if (bytes.size() == qsizetype(width) * height * 4) {
            for (int i = 0; i < width * height; ++i)
                image.setPixel(i % width, i / width, qFromBigEndian<quint32>(bytes.constData() + 4 * i));
        }
        images << image;
    }
    argument.endArray();
    return images;
}

QImage iconPixmap(const QString& service, int size)
{
    // The property is asked for anew on each call, so polling this function follows the item's
    // changes. An item may offer several sizes, and the first of the asked width is taken.
    for (const QImage& image : readImages(itemProperty(service, QStringLiteral("IconPixmap")).value<QDBusArgument>()))
        if (image.width() == size)
            return image;
    // A null image: callers see it as a picture of the wrong size.
    return {};
}

// (sa(iiay)ss): icon name, pictures, title, text.
QString toolTipTitle(const QString& service)
{
    const QDBusArgument argument = itemProperty(service, QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString iconName;
    QString title;
    QString text;
    argument.beginStructure();
    argument >> iconName;
    // The pictures are read just to get past them, since a structure's fields come in order and
    // the title lies behind them.
    readImages(argument);
    argument >> title >> text;
    argument.endStructure();
    return title;
}

// The one colour of a picture's opaque pixels; invalid when there are none or several.
QColor inkOf(const QImage& image)
{
    QColor ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The smoothed edges are partly transparent and would bring in shades that are not the
            // ink.
            if (qAlpha(pixel) != 255)
                continue;
            // The first opaque pixel sets the ink, and a later one that differs makes the answer
            // invalid. An outlined drawing may therefore have no single ink.
            if (ink.isValid() && ink.rgb() != QColor(pixel).rgb())
                return {};
            ink = QColor(pixel);
        }
    }
    return ink;
}

QColor windowText(const QPalette& palette)
{
    // The group is named so that the answer does not depend on which one the palette currently
    // uses.
    return palette.color(QPalette::Active, QPalette::WindowText);
}

// The X server's view of the program's top-level windows.
class XWindows {
public:
    // A null name means the display in DISPLAY. xcb returns a connection object even on failure,
    // so isConnected() has to be asked before the first request, and the destructor may disconnect
    // in either case.
    XWindows() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~XWindows() { xcb_disconnect(m_connection); }
    // A copy would disconnect the same connection a second time.
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    // The first window called `name` whose width passes `wide`; 0 when none.
    xcb_window_t find(const QString& name, const std::function<bool(int)>& wide) { return find(root(), name, wide); }

    bool isViewable(xcb_window_t window)
    {
        // xcb allocates its replies with malloc, so free has to release them.
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr), &free);
        // A window that no longer exists gives no reply, so false means hidden or destroyed. A
        // case that closes a window can wait for either.
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // What a window manager's close button sends.
    void close(xcb_window_t window)
    {
        // Zeroed, so that the unused data words go out as 0.
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With no event mask the server delivers the event to the client that created the window.
        // It is a request, so the program can hide its window and keep running.
        xcb_send_event(m_connection, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // xcb buffers requests: without the flush the event could stay here while the test waits
        // for its effect.
        xcb_flush(m_connection);
    }

private:
    xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

    xcb_atom_t atom(const char* name)
    {
        // The false asks the server to create the atom if it is not there yet, so none is left for
        // a failed request.
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, false, uint16_t(strlen(name)), name), nullptr),
            &free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_window_t find(xcb_window_t parent, const QString& name, const std::function<bool(int)>& wide)
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr), &free);
        // A window may vanish between being listed and being asked about; it then counts as having
        // no children.
        if (!tree)
            return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t child = children[i];
            // The length is counted in units of four bytes, so up to 1024 bytes of the title are
            // read.
            std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> title(
                xcb_get_property_reply(m_connection,
                                       xcb_get_property(m_connection, false, child, XCB_ATOM_WM_NAME,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                       nullptr),
                &free);
            std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
                xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, child), nullptr), &free);
            const QString childName = title ? QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(title.get())),
                                                                xcb_get_property_value_length(title.get()))
                                            : QString();
            // The title is not enough, as the main window and the panel are both called "Sovri";
            // the width tells them apart.
            if (childName == name && geometry && wide(geometry->width))
                return child;
            // Depth first: a child's own descendants are searched before its next sibling.
            if (const xcb_window_t found = find(child, name, wide))
                return found;
        }
        return 0;
    }

    xcb_connection_t* m_connection;
};

bool isMainWindowWidth(int width)
{
    // A lower bound, because the main window can be wider. The panel's width is far below it, so
    // the two tests cannot both accept one window.
    return width >= 988;
}

bool isPanelWidth(int width)
{
    // An exact width, as for the settings window: these two are expected in one size.
    return width == 328;
}

bool isSettingsWidth(int width)
{
    return width == 620;
}

// One run of the program in folders of its own, stopped when the case ends.
class Program {
public:
    explicit Program(const QStringList& environment)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both would take precedence over the LANG a case sets, and so let the machine's own
        // language in.
        for (const char* name : {"LC_ALL", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), m_home.path());
        // XDG_CONFIG_HOME becomes the path "xdg_config_home" inside the temporary home, and so on.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.insert(QString::fromLatin1(name), m_home.filePath(QString::fromLatin1(name).toLower()));
        // Fixes the character encoding at UTF-8 whichever locales are installed, and leaves the
        // language to LANG.
        env.insert(QStringLiteral("LC_CTYPE"), QStringLiteral("C.UTF-8"));
        // Applied last, so that a case can override a value set above. "LANG=zh_CN.UTF-8" is split
        // at its first equals sign, and later ones would stay in the value.
        for (const QString& entry : environment)
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        m_process.setProcessEnvironment(env);
        // The program's errors appear in the test's own output, where a failing case can be
        // understood.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(SOVRI_PROGRAM), QStringList());
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // A case that failed early leaves the program running. It is killed without being
            // asked to quit, so a hanging one cannot block the run.
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess& process() { return m_process; }
    // Also true when the program could not be started, so waits that look at it stop at once.
    bool hasEnded() const { return m_process.state() == QProcess::NotRunning; }

private:
    // Declared before the process, so the folders are removed after the process object is gone.
    QTemporaryDir m_home;
    QProcess m_process;
};

}  // namespace

class TrayItemTest : public QObject {
    Q_OBJECT

    StatusNotifierWatcher m_watcher;

    // Waits for the program's item to register; its bus name, or empty.
    QString waitForItem(Program& program)
    {
        // Registrations are handled while the event loop runs, which starts with the wait below.
        // Called right after the program's start, this count cannot already include its item.
        const qsizetype before = m_watcher.items().size();
        (void)QTest::qWaitFor([&] { return m_watcher.items().size() > before || program.hasEnded(); }, 30000);
        return m_watcher.items().size() > before ? m_watcher.items().constLast() : QString();
    }

    static QStringList menuKeys()
    {
        // Two roles: the labels a Chinese menu shows, in their order, and the keys from which the
        // English ones are looked up.
        return {QStringLiteral("打开 Sovri"), QStringLiteral("开始听写"), QStringLiteral("开始翻译"),
                QStringLiteral("粘贴上次结果"), QStringLiteral("检查更新…"), QStringLiteral("设置"),
                QStringLiteral("退出 Sovri")};
    }

    static bool quits(Program& program, const QString& item, const QList<MenuItem>& items, const QString& label)
    {
        if (!clickMenuItem(item, items, label))
            return false;
        (void)QTest::qWaitFor([&] { return program.hasEnded(); }, 15000);
        // hasEnded() comes first, as the exit status says nothing while the program still runs. A
        // crash or a code other than 0 does not count as quitting.
        return program.hasEnded() && program.process().exitStatus() == QProcess::NormalExit
               && program.process().exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object is exported before the name is claimed, so that whoever sees the name also
        // finds the object.
        QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                       | QDBusConnection::ExportAllProperties));
        QVERIFY(bus.registerService(watcherService));
    }

    void chineseItemWithItsMenuAndWindows()
    {
        SOVRI_REQUIRE_DESKTOP();
        Program program({QStringLiteral("LANG=zh_CN.UTF-8")});
        const QString item = waitForItem(program);
        QVERIFY2(!item.isEmpty(), "the program registered no tray item");

        // A host follows the item's change signals: on a loaded machine the first read may come early.
        QTRY_COMPARE_WITH_TIMEOUT(toolTipTitle(item), QStringLiteral("Sovri，空闲"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(labels(menuItems(item)), menuKeys(), 15000);
        // Read once the labels are right, and used for each click of this case.
        const QList<MenuItem> items = menuItems(item);
        // The idle template, as the loader builds it, outlined: no portal states the desktop's
        // scheme, so the panel may be dark or light, and the icon shows on both.
        const auto idle = SovriMenuBarTemplateImageLoader().loadTemplateImage(SovriMenuBarAnimator::idleAsset);
        QVERIFY(idle);
        const QImage outlined =
            SovriMenuBarIcon::tinted(*idle, Qt::black, true).pixmap(QSize(18, 18), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage shown = iconPixmap(item, 18);
        QCOMPARE(shown.size(), QSize(18, 18));
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 18; ++x)
                QCOMPARE(qAlpha(shown.pixel(x, y)), qAlpha(outlined.pixel(x, y)));
        for (const QColor& panel : {QColor(0x20, 0x20, 0x20), QColor(0xf0, 0xf0, 0xf0)})
            QVERIFY2(test::pixelsStandingOut(test::composedOver(shown, panel), panel) > 30, qPrintable(panel.name()));

        XWindows windows;
        QVERIFY(windows.isConnected());
        xcb_window_t main = 0;
        // The assignment inside the condition keeps the window's id, which is needed to close it
        // later.
        QVERIFY(QTest::qWaitFor([&] { return (main = windows.find(QStringLiteral("Sovri"), isMainWindowWidth)) != 0
                                             && windows.isViewable(main); }, 15000));

        // A left click on the item opens the panel.
        QCOMPARE(call(item, itemPath, itemInterface, QStringLiteral("Activate"), {0, 0}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(QTest::qWaitFor([&] {
            // Searched for on each poll, as the panel may not exist when the click returns.
            const xcb_window_t panel = windows.find(QStringLiteral("Sovri"), isPanelWidth);
            return panel && windows.isViewable(panel);
        }, 10000));

        // The menu's settings item makes the settings window, which no start made.
        QVERIFY(clickMenuItem(item, items, QStringLiteral("设置")));
        QVERIFY(QTest::qWaitFor([&] {
            const xcb_window_t settings = windows.find(QStringLiteral("设置"), isSettingsWidth);
            return settings && windows.isViewable(settings);
        }, 10000));

        // Closed, the main window goes; the program and its item stay; the menu brings it back.
        windows.close(main);
        QVERIFY(QTest::qWaitFor([&] { return !windows.isViewable(main); }, 10000));
        // Closing the main window must not end the program, or the menu used next would be gone.
        QVERIFY(!program.hasEnded());
        QVERIFY(clickMenuItem(item, items, QStringLiteral("打开 Sovri")));
        QVERIFY(QTest::qWaitFor([&] {
            // Found anew, since the window that comes back need not have its old id.
            const xcb_window_t window = windows.find(QStringLiteral("Sovri"), isMainWindowWidth);
            return window && windows.isViewable(window);
        }, 10000));

        QVERIFY(quits(program, item, items, QStringLiteral("退出 Sovri")));
    }

    void englishFixtureItemFollowsTheFramesAndTheScheme()
    {
        SOVRI_REQUIRE_DESKTOP();
        // The desktop prefers dark: the drawing takes the dark scheme's text colour.
        PortalTwin portal(1);
        // LANG stays Chinese on purpose: English labels then show that the fixture's language
        // wins.
        Program program({QStringLiteral("LANG=zh_CN.UTF-8"), QStringLiteral("SOVRI_FIXTURE_MODE=1"),
                         QStringLiteral("SOVRI_FIXTURE_LANGUAGE=en"), QStringLiteral("SOVRI_FIXTURE_PRESENTATION=hud-processing")});
        const QString item = waitForItem(program);
        QVERIFY2(!item.isEmpty(), "the program registered no tray item");

        const QLocale english(QStringLiteral("en"));
        QStringList expected;
        for (const QString& key : menuKeys())
            expected << localizedString(key, english);
        // Guards the comparison below: were the keys returned untranslated, a Chinese menu would
        // match them.
        QVERIFY(!expected.contains(QStringLiteral("打开 Sovri")));
        QTRY_COMPARE_WITH_TIMEOUT(labels(menuItems(item)), expected, 15000);
        const QList<MenuItem> items = menuItems(item);

        // The fixture's capture is being processed: the item cycles through the four frames, each
        // its template's drawing in one colour, and says so in its tooltip.
        const QString processing = localizedString(QStringLiteral("Sovri，正在处理"), english);
        QVERIFY(QTest::qWaitFor([&] { return toolTipTitle(item) == processing; }, 15000));
        SovriMenuBarTemplateImageLoader loader;
        QList<QImage> frames;
        for (const QString& name : SovriMenuBarAnimator::processingFrames())
            frames << loader.loadTemplateImage(name)->base;
        // The number of the frame with the same alpha at each pixel, or -1. The colour is left out
        // because it depends on the scheme; a missing picture has another size and gives -1.
        const auto frameOf = [&](const QImage& image) {
            for (qsizetype frame = 0; frame < frames.size(); ++frame) {
                bool same = image.size() == frames[frame].size();
                for (int y = 0; same && y < image.height(); ++y)
                    for (int x = 0; same && x < image.width(); ++x)
                        same = qAlpha(image.pixel(x, y)) == qAlpha(frames[frame].pixel(x, y));
                if (same)
                    return int(frame);
            }
            return -1;
        };
        QSet<int> seen;
        QVERIFY(QTest::qWaitFor([&] {
            const int frame = frameOf(iconPixmap(item, 18));
            seen.insert(frame);
            // Ends at the first unknown picture or once four frames were seen. Stopping at once
            // keeps -1 from counting as the fourth, and the check below tells the two endings
            // apart.
            return frame < 0 || seen.size() == 4;
        }, 10000));
        QVERIFY2(!seen.contains(-1), "the item showed a picture that is no processing frame");

        const QColor darkInk = windowText(DesktopSystemPresentation::darkPalette());
        const QColor lightInk = windowText(DesktopSystemPresentation::lightPalette());
        // With equal colours the switch below could not be observed.
        QVERIFY(darkInk != lightInk);
        // Needs no wait: the portal stated dark before the program started. The frames share one
        // ink, so it does not matter which one is up.
        QCOMPARE(inkOf(iconPixmap(item, 18)).rgb(), darkInk.rgb());
        portal.change(2);
        QVERIFY(QTest::qWaitFor([&] { return inkOf(iconPixmap(item, 18)).rgb() == lightInk.rgb(); }, 5000));

        QVERIFY(quits(program, item, items, localizedString(QStringLiteral("退出 Sovri"), english)));
    }
};

// No window manager is asked for: titles, widths and the map state come straight from the X
// server, and close() sends the request itself.
SOVRI_DESKTOP_TEST_MAIN(TrayItemTest, sovri::HeadlessDesktop::Options{.x11 = true, .dbus = true})

#include "tst_trayitem.moc"
