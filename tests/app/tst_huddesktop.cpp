// The capture HUD in a headless X session with openbox: it leaves the keyboard with the window the
// user types in, its panel lets clicks outside the card through to the window beneath, the card's
// buttons take clicks, and a screen reader listening on the accessibility bus gets what it says.
// Before Qt: glib's headers use `signals` as a name.
#include <atspi/atspi.h>

#include "HeadlessDesktop.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/hud/CaptureHUDModel.h"
#include "app/panels/CaptureHUDPanel.h"
#include "app/session/AppSession.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"
#include "linux/accessibility/AtSpiWorker.h"
#include "linux/desktop/X11WindowShape.h"
#include "linux/panels/FloatingPanelController.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QRegion>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

// After Qt: the X11 headers define names Qt uses.
#include "tests/support/desktop/PressRecordingWindow.h"

using namespace sovri;

namespace {

// Listens on the accessibility bus as a screen reader does, on the process's accessibility worker,
// and keeps each event of this process with what a reader would then ask of its source: its role
// and name, read on the bus while the event is handled.
class ScreenReaderEars {
public:
    struct Heard {
        QByteArray type;
        int detail = 0;
        AtspiRole role = ATSPI_ROLE_INVALID;
        QString name;
    };

    explicit ScreenReaderEars(QList<QByteArray> types) : m_types(std::move(types))
    {
        onWorker([this] {
            m_listener = atspi_event_listener_new(&ScreenReaderEars::onEvent, this, nullptr);
            for (const QByteArray& type : m_types)
                atspi_event_listener_register(m_listener, type.constData(), nullptr);
        });
    }
    ~ScreenReaderEars()
    {
        // No more calls into this process, whose main thread now waits here.
        m_deaf = true;
        onWorker([this] {
            for (const QByteArray& type : m_types)
                atspi_event_listener_deregister(m_listener, type.constData(), nullptr);
            g_object_unref(m_listener);
        });
    }

    QList<Heard> heard() const
    {
        const std::lock_guard lock(m_mutex);
        return m_heard;
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_heard.clear();
    }

private:
    template<typename Job> static void onWorker(Job job)
    {
        std::promise<void> done;
        AtSpiWorker::shared().postDetached([&] {
            job();
            done.set_value();
        });
        done.get_future().wait();
    }

    static void onEvent(AtspiEvent* event, void* data)
    {
        auto* self = static_cast<ScreenReaderEars*>(data);
        Heard heard;
        heard.type = event->type;
        heard.detail = event->detail1;
        bool ours = false;
        if (event->source && !self->m_deaf) {
            GError* error = nullptr;
            ours = atspi_accessible_get_process_id(event->source, &error) == guint(QCoreApplication::applicationPid());
            g_clear_error(&error);
            if (ours) {
                heard.role = atspi_accessible_get_role(event->source, &error);
                g_clear_error(&error);
                gchar* name = atspi_accessible_get_name(event->source, &error);
                g_clear_error(&error);
                heard.name = QString::fromUtf8(name);
                g_free(name);
            }
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
        if (!ours)
            return;
        const std::lock_guard lock(self->m_mutex);
        self->m_heard.append(heard);
    }

    const QList<QByteArray> m_types;
    AtspiEventListener* m_listener = nullptr;
    std::atomic<bool> m_deaf = false;
    mutable std::mutex m_mutex;
    QList<Heard> m_heard;
};

}  // namespace


class HUDDesktopTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Display, DisplayCloser> m_display;
    std::unique_ptr<SessionTwins> m_twins;
    std::unique_ptr<AppUpdateController> m_updates;
    std::unique_ptr<SovriApp> m_app;

    AppSession& session() { return m_app->session(); }
    QQuickWindow* panel() { return session().hudController().panel(); }
    QQuickItem* visibleItem(const char* name)
    {
        QQuickItem* view = m_app->hudPanel() ? m_app->hudPanel()->view() : nullptr;
        if (!view)
            return nullptr;
        for (QQuickItem* item : view->findChildren<QQuickItem*>(QString::fromLatin1(name)))
            if (item->isVisible())
                return item;
        return nullptr;
    }
    QPoint globalCentre(QQuickItem* item)
    {
        return panel()->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void click(QPoint at)
    {
        Display* d = m_display.get();
        XTestFakeMotionEvent(d, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XFlush(d);
    }
    void type(KeySym symbol)
    {
        Display* d = m_display.get();
        const KeyCode code = XKeysymToKeycode(d, symbol);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XFlush(d);
    }
    // The panel shows, and takes input exactly in the card.
    bool showHUD()
    {
        session().updateHUD();
        QQuickWindow* window = panel();
        if (!window || !QTest::qWaitFor([window] { return window->isVisible() && window->isExposed(); }, xTimeout))
            return false;
        QTest::qWait(300);  // the card's entrance
        const QRect card = m_app->hudPanel()->cardRectangle();
        return QTest::qWaitFor(
            [window, card] {
                QRegion input;
                for (const QRect& rectangle : X11WindowShape::inputRectangles(window))
                    input += rectangle;
                return input == QRegion(card);
            },
            xTimeout);
    }
    void fail()
    {
        session().setPhase(CapturePhase::failed);
        session().setCaptureError(QStringLiteral("麦克风不可用"));
    }

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        m_display.reset(XOpenDisplay(nullptr));
        QVERIFY(m_display);
    }
    void init()
    {
        m_twins = std::make_unique<SessionTwins>();
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), QStringLiteral("zh-Hans"));
        m_app = std::make_unique<SovriApp>(m_twins->dependencies(), environment, *m_updates);
        QVERIFY(m_app->hudPanel() && m_app->hudPanel()->view());
    }
    void cleanup()
    {
        m_app.reset();
        settlePostedEvents();
        m_twins.reset();
        m_updates.reset();
    }

    void keystrokesStayWithTheWindowTheUserTypesIn()
    {
        QLineEdit field;
        field.setWindowTitle(QStringLiteral("target"));
        field.resize(300, 40);
        field.show();
        field.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&field, xTimeout));
        session().setActiveSession(session().makeFixtureCaptureSession(CaptureMode::dictation, IntelligenceMode::raw));
        session().setPhase(CapturePhase::listening);
        QVERIFY(showHUD());
        type(XK_a);
        type(XK_b);
        QTRY_COMPARE_WITH_TIMEOUT(field.text(), QStringLiteral("ab"), xTimeout);
        QVERIFY(field.isActiveWindow());
        QVERIFY(!panel()->isActive());
    }

    void clicksOutsideTheCardReachTheWindowBeneath()
    {
        PressRecordingWindow beneath;
        beneath.setGeometry(QGuiApplication::primaryScreen()->geometry());
        beneath.show();
        QVERIFY(QTest::qWaitForWindowExposed(&beneath, xTimeout));
        fail();
        QVERIFY(showHUD());
        // Xvfb has no compositing manager: the panel is drawn only within the card's capsule,
        // its corners cut.
        QVERIFY(!m_app->hudPanel()->compositing());
        const QRect card = m_app->hudPanel()->cardRectangle();
        QRegion drawn;
        for (const QRect& rectangle : X11WindowShape::boundingRectangles(panel()))
            drawn += rectangle;
        QCOMPARE(drawn.boundingRect(), card);
        QVERIFY(!drawn.contains(card.topLeft()));
        QVERIFY(drawn.contains(card.center()));
        panel()->raise();
        QTest::qWait(200);
        // Inside the panel, above the card.
        const QPoint outside = panel()->mapToGlobal(QPoint(12, 12));
        click(outside);
        QTRY_VERIFY_WITH_TIMEOUT(beneath.presses.contains(outside), xTimeout);
        // The card's retry button takes its click; nothing reaches the window beneath there.
        QQuickItem* retry = visibleItem("hudRetryButton");
        QVERIFY(retry);
        QSignalSpy clicked(retry, SIGNAL(clicked()));
        const QPoint onRetry = globalCentre(retry);
        click(onRetry);
        QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, xTimeout);
        QVERIFY(!beneath.presses.contains(onRetry));
    }

    // A reader that listens only for things appearing hears each announcement: an alert shows,
    // and its name, asked for then, is the announcement's text; a repeated text shows again, and a
    // new one is never read out with the previous text.
    void aScreenReaderHearsWhatTheHUDAnnounces()
    {
        QVERIFY(AtSpiWorker::shared().connected());
        ScreenReaderEars ears({"object:state-changed:showing"});
        session().setActiveSession(session().makeFixtureCaptureSession(CaptureMode::dictation, IntelligenceMode::raw));
        session().setPhase(CapturePhase::listening);
        QVERIFY(showHUD());
        auto* model = m_app->hudPanel()->view()->findChild<CaptureHUDModel*>();
        QVERIFY(model);
        HUDAnnouncer* announcer = model->announcer();
        const auto alertsShown = [&ears] {
            QStringList names;
            for (const ScreenReaderEars::Heard& heard : ears.heard())
                if (heard.detail == 1 && heard.role == ATSPI_ROLE_ALERT)
                    names.append(heard.name);
            return names;
        };
        // The toolkit learns of the new listener through the bus, a moment after it registered.
        QVERIFY(QTest::qWaitFor(
            [&] {
                announcer->announce(QStringLiteral("probe"), HUDAnnouncer::Priority::low);
                return QTest::qWaitFor([&] { return alertsShown().contains(QStringLiteral("probe")); }, 250);
            },
            xTimeout));
        ears.clear();

        // A state change: the capture fails.
        QSignalSpy announced(announcer, &HUDAnnouncer::announced);
        fail();
        QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 1, xTimeout);
        const QString error = announcer->text();
        QCOMPARE(error, QStringLiteral("麦克风不可用"));
        QTRY_COMPARE_WITH_TIMEOUT(alertsShown(), QStringList{error}, xTimeout);
        // The same text again, then another.
        announcer->announce(error, HUDAnnouncer::Priority::high);
        QTRY_COMPARE_WITH_TIMEOUT(alertsShown(), (QStringList{error, error}), xTimeout);
        announcer->announce(QStringLiteral("正在听写"), HUDAnnouncer::Priority::high);
        QTRY_COMPARE_WITH_TIMEOUT(alertsShown(), (QStringList{error, error, QStringLiteral("正在听写")}), xTimeout);
    }
};

SOVRI_DESKTOP_TEST_MAIN(HUDDesktopTest,
                        sovri::HeadlessDesktop::Options{.x11 = true, .windowManager = true, .dbus = true, .atspi = true})

#include "tst_huddesktop.moc"
