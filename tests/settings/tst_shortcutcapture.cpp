// The recorder card's key capture in the settings window of a fixture program, offscreen: key
// events with X codes and the modifiers X reports (the state before the event), Escape, Tab and
// Return while recording, shortcuts held back until detection stops, and a window that loses the
// keyboard mid-gesture.
#include "tests/settings/SettingsRun.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/session/AppSession.h"
#include "app/shortcuts/ShortcutRecorderController.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"
#include "core/storage/FileSystemError.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace sovri;

namespace {

// X key codes (evdev + 8) and key symbols.
constexpr quint32 controlL = 37, altL = 64, altGr = 108, keyV = 55, keyK = 45, tabKey = 23, returnKey = 36,
                  escapeKey = 9;

// Delivers one key event to the window. The Qt key is 0 and the text empty, so what is recorded
// must come from the scan code, the key symbol and the modifiers.
void send(QWindow* window, QEvent::Type type, quint32 scanCode, quint32 keysym, Qt::KeyboardModifiers before,
          bool autoRepeat = false)
{
    QKeyEvent event(type, 0, before, scanCode, keysym, 0, QString(), autoRepeat);
    // sendEvent() delivers before it returns and does not take the event over, so it may live on
    // the stack and callers can check the result at once.
    QCoreApplication::sendEvent(window, &event);
}

}  // namespace

// Each test starts where init() leaves it: the shortcuts tab open, the sheet for dictation on it,
// and the recorder listening. Key events go through send() to the window, the recorder turns a
// finished gesture into a draft, and the sheet keeps the draft until its save() writes it through
// the session to the twins. Tests of saving script the twins' next write first, as held back by a
// gate or as failing, and then look at which sheet is still open and what was confirmed.
class ShortcutCaptureTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionTwins> m_twins;
    // Declared before the program so that it is destroyed after it.
    std::unique_ptr<AppUpdateController> m_updates;
    std::unique_ptr<SovriApp> m_app;
    // Borrowed from m_app, like m_tab below; both are set again by init().
    QQuickWindow* m_window = nullptr;
    // The loaded item of the page: sheets are opened through its functions and read from its
    // `sheet` property.
    QObject* m_tab = nullptr;

    // Searched for on each call instead of kept, because the recorder appears with a sheet; init()
    // polls this until it is found.
    ShortcutRecorderController* recorder() const
    {
        return m_window->findChild<ShortcutRecorderController*>(QStringLiteral("shortcutRecorder"));
    }

    // A whole gesture whose draft is named "Ctrl+Alt+K". Each event carries the state before it:
    // Alt goes down with Control alone, and comes up with Alt still reported.
    void recordCtrlAltK()
    {
        send(m_window, QEvent::KeyPress, controlL, 0xffe3, Qt::NoModifier);
        send(m_window, QEvent::KeyPress, altL, 0xffe9, Qt::ControlModifier);
        send(m_window, QEvent::KeyPress, keyK, 'k', Qt::ControlModifier | Qt::AltModifier);
        send(m_window, QEvent::KeyRelease, keyK, 'k', Qt::ControlModifier | Qt::AltModifier);
        send(m_window, QEvent::KeyRelease, altL, 0xffe9, Qt::ControlModifier | Qt::AltModifier);
        send(m_window, QEvent::KeyRelease, controlL, 0xffe3, Qt::ControlModifier);
    }

    // The open sheet, or null when there is none. Tests compare the pointer to tell the same sheet
    // from a later one.
    QObject* sheet() const { return m_tab->property("sheet").value<QObject*>(); }

    // Asks the save queue's confirmed preferences and not the session's current ones, so a change
    // that is still being written or has failed does not count.
    bool storesDictation(const QString& displayName) const
    {
        for (const HotkeyDefinition& definition : m_app->session().preferenceSaveQueue().confirmed().hotkeys) {
            if (definition.action == HotkeyAction::dictate && definition.displayName == displayName)
                return true;
        }
        return false;
    }

private slots:
    // Runs before every test and data row. Each wait finds the object the next step needs: the
    // window, its page, the tab's item, then the recorder in the sheet.
    void init()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), QStringLiteral("zh-Hans"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_PRESENTATION"), QStringLiteral("settings-shortcuts"));
        m_twins = std::make_unique<SessionTwins>();
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        m_app = std::make_unique<SovriApp>(m_twins->dependencies(), environment, *m_updates);
        m_app->finishLaunching();
        QTRY_COMPARE(m_app->session().qmlSettingsTab(), QStringLiteral("shortcuts"));
        m_window = m_app->settingsWindow();
        // Shown and exposed before any key is sent, as the tests rely on a window that is really
        // open.
        m_app->showSettings();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QObject* page = nullptr;
        QTRY_VERIFY((page = m_window->findChild<QObject*>(QStringLiteral("settingsPage"))));
        QTRY_VERIFY((m_tab = page->property("item").value<QObject*>()));
        QMetaObject::invokeMethod(m_tab, "openSheet", Q_ARG(QVariant, QStringLiteral("dictate")), Q_ARG(QVariant, QVariant()));
        QTRY_VERIFY(recorder());
        // Opening the sheet starts the recording by itself; the tests send keys without pressing a
        // button first.
        QVERIFY(recorder()->isRecording());
        // The session knows that a shortcut is being set; tests that close the sheet wait for this
        // to end.
        QVERIFY(m_app->session().isShortcutConfigurationActive());
    }

    void cleanup()
    {
        // The program goes before the controller and the twins it was built on.
        m_app.reset();
        m_updates.reset();
        m_twins.reset();
        settlePostedEvents();
    }

    // A modifier pressed and released with no other key between is a shortcut of its own, recorded
    // on the release.
    void modifierAloneIsControl()
    {
        // The spy is made before the first event, since it sees only signals sent after its
        // creation.
        QSignalSpy recorded(recorder(), &ShortcutRecorderController::shortcutRecorded);
        send(m_window, QEvent::KeyPress, controlL, 0xffe3, Qt::NoModifier);
        QVERIFY(recorder()->isPressed());
        // The release still reports Control, because the modifiers are those before the event.
        send(m_window, QEvent::KeyRelease, controlL, 0xffe3, Qt::ControlModifier);
        QCOMPARE(recorded.size(), 1);
        const QVariantMap draft = recorded.front().front().toMap();
        // The draft has a null key code here, which is not the same as a code of 0.
        QVERIFY(draft.value(QStringLiteral("keyCode")).isNull());
        QCOMPARE(draft.value(QStringLiteral("modifiers")).toULongLong(), 0x40000u);
        QCOMPARE(draft.value(QStringLiteral("displayName")).toString(), QStringLiteral("Ctrl"));
    }

    // Both rows send the same key symbol with a different scan code, and both must give the same
    // draft.
    void combination_data()
    {
        QTest::addColumn<quint32>("alt");
        QTest::newRow("left Alt") << altL;
        QTest::newRow("AltGr") << altGr;
    }

    void combination()
    {
        QFETCH(quint32, alt);
        QSignalSpy recorded(recorder(), &ShortcutRecorderController::shortcutRecorded);
        send(m_window, QEvent::KeyPress, controlL, 0xffe3, Qt::NoModifier);
        send(m_window, QEvent::KeyPress, alt, 0xffe9, Qt::ControlModifier);
        send(m_window, QEvent::KeyPress, keyV, 'v', Qt::ControlModifier | Qt::AltModifier);
        // Held: X repeats the press and sends a release before each repeat.
        send(m_window, QEvent::KeyRelease, keyV, 'v', Qt::ControlModifier | Qt::AltModifier, true);
        // The last argument marks the repeat; the same release without it, further down, is the
        // one that counts.
        send(m_window, QEvent::KeyPress, keyV, 'v', Qt::ControlModifier | Qt::AltModifier, true);
        // The repeated release must not end the gesture: the keys still count as held and nothing
        // is recorded.
        QVERIFY(recorder()->isPressed());
        QCOMPARE(recorded.size(), 0);
        send(m_window, QEvent::KeyRelease, keyV, 'v', Qt::ControlModifier | Qt::AltModifier);
        send(m_window, QEvent::KeyRelease, alt, 0xffe9, Qt::ControlModifier | Qt::AltModifier);
        send(m_window, QEvent::KeyRelease, controlL, 0xffe3, Qt::ControlModifier);
        // Three keys came up, but the gesture gives one draft.
        QCOMPARE(recorded.size(), 1);
        const QVariantMap draft = recorded.front().front().toMap();
        // The draft's code for V is 9 although the event carried 55, so the scan code is
        // translated and not stored as it came.
        QCOMPARE(draft.value(QStringLiteral("keyCode")).toLongLong(), 9);
        // Control alone gave 0x40000 in the test above; Alt adds 0x80000, which makes 0xC0000.
        QCOMPARE(draft.value(QStringLiteral("modifiers")).toULongLong(), 0xC0000u);
        QCOMPARE(draft.value(QStringLiteral("displayName")).toString(), QStringLiteral("Ctrl+Alt+V"));
        // The sheet took the draft.
        QObject* sheet = m_tab->property("sheet").value<QObject*>();
        QVERIFY(sheet);
        QCOMPARE(sheet->property("shortcut").toMap().value(QStringLiteral("displayName")).toString(),
                 QStringLiteral("Ctrl+Alt+V"));
    }

    // Escape reaches the card's escape action only; Tab and Return are recorded, and no shortcut
    // of the window fires until detection stops.
    void keysOfTheWindowAreTheRecorders()
    {
        // Built on the program's own engine, so it lives beside the window's QML.
        QQmlComponent component(&m_app->engine());
        component.setData("import QtQuick\nShortcut { sequences: [\"Return\", \"Tab\"]; context: Qt.WindowShortcut;"
                          " property int fired: 0; onActivated: fired++ }",
                          QUrl());
        QObject* shortcut = component.create();
        QVERIFY2(shortcut, qPrintable(component.errorString()));
        // Inside the modal sheet, where a window shortcut may fire.
        shortcut->setParent(recorder()->parent());
        QSignalSpy escapes(recorder(), &ShortcutRecorderController::escapePressed);
        QSignalSpy recorded(recorder(), &ShortcutRecorderController::shortcutRecorded);

        // Sends the shortcut override first, as Qt does for a real key. send() alone goes past the
        // shortcut handling, and the count of 0 below would then prove nothing.
        const auto tap = [&](quint32 scanCode, quint32 keysym, Qt::Key key) {
            qt_sendShortcutOverrideEvent(m_window, 0, key, Qt::NoModifier);
            send(m_window, QEvent::KeyPress, scanCode, keysym, Qt::NoModifier);
            send(m_window, QEvent::KeyRelease, scanCode, keysym, Qt::NoModifier);
        };
        tap(tabKey, 0xff09, Qt::Key_Tab);
        QCOMPARE(recorded.size(), 1);
        // Reads the latest draft with back(), since the spy keeps the earlier ones.
        QCOMPARE(recorded.back().front().toMap().value(QStringLiteral("displayName")).toString(), QStringLiteral("Tab"));
        tap(returnKey, 0xff0d, Qt::Key_Return);
        QCOMPARE(recorded.back().front().toMap().value(QStringLiteral("displayName")).toString(), QStringLiteral("Return"));
        QCOMPARE(shortcut->property("fired").toInt(), 0);

        recorder()->setRecording(false, true);
        // The counter-check: with detection off the same key fires the shortcut, so the 0 above
        // was the recorder's doing and not that of a shortcut that cannot fire.
        QVERIFY(qt_sendShortcutOverrideEvent(m_window, 0, Qt::Key_Return, Qt::NoModifier));
        QCOMPARE(shortcut->property("fired").toInt(), 1);

        // Escape goes to the card's action (the sheet's cancel), not to the recorder.
        recorder()->setRecording(true, true);
        // Still the drafts of Tab and Return: starting again records nothing by itself.
        QCOMPARE(recorded.size(), 2);
        tap(escapeKey, 0xff1b, Qt::Key_Escape);
        QCOMPARE(escapes.size(), 1);
        QCOMPARE(recorded.size(), 2);
        // The sheet closes first, and the session's configuration state ends after it, so both are
        // waited for.
        QTRY_VERIFY(!m_tab->property("sheet").value<QObject*>());
        QTRY_VERIFY(!m_app->session().isShortcutConfigurationActive());
    }

    // While a save runs Escape is ignored; the sheet closes once the written preferences hold it.
    void saveWhileEscape()
    {
        recordCtrlAltK();
        // Shared by the script and the test: the write waits at the gate until the test opens it.
        auto gate = std::make_shared<Gate>();
        // Queued before save() is called, so that this save is the one held back.
        m_twins->preferences->saveScript.push(Done{}, gate);
        QObject* saving = sheet();
        QMetaObject::invokeMethod(saving, "save");
        // True as soon as the call returns, so the Escape below surely arrives during the save.
        QVERIFY(saving->property("isSaving").toBool());
        send(m_window, QEvent::KeyPress, escapeKey, 0xff1b, Qt::NoModifier);
        send(m_window, QEvent::KeyRelease, escapeKey, 0xff1b, Qt::NoModifier);
        // Gives a wrongly started closing time to happen.
        QTest::qWait(20);
        // The same pointer: the sheet was neither closed nor replaced.
        QCOMPARE(sheet(), saving);
        gate->open();
        QTRY_VERIFY(!sheet());
        // Checked without a wait, because the sheet may close only after the preferences are
        // confirmed.
        QVERIFY(storesDictation(QStringLiteral("Ctrl+Alt+K")));
        QTRY_VERIFY(!m_app->session().isShortcutConfigurationActive());
    }

    // A save closes only the sheet that started it.
    void saveClosesOnlyItsOwnSheet()
    {
        recordCtrlAltK();
        auto gate = std::make_shared<Gate>();
        m_twins->preferences->saveScript.push(Done{}, gate);
        QMetaObject::invokeMethod(sheet(), "save");
        // Closes the sheet while its write is still held at the gate.
        QMetaObject::invokeMethod(m_tab, "closeSheet");
        QTRY_VERIFY(!sheet());
        // A second sheet, for another action, is open when the first one's write ends.
        QMetaObject::invokeMethod(m_tab, "openSheet", Q_ARG(QVariant, QStringLiteral("translate")), Q_ARG(QVariant, QVariant()));
        QTRY_VERIFY(sheet());
        QObject* later = sheet();
        gate->open();
        // The closed sheet's save still goes through; only its effect on the window is dropped.
        QTRY_VERIFY(storesDictation(QStringLiteral("Ctrl+Alt+K")));
        // Time for the finished save to close the wrong sheet, if it were going to.
        QTest::qWait(20);
        QCOMPARE(sheet(), later);
    }

    // A failing write leaves the session's save failure in the open sheet.
    void failingWriteStaysInTheSheet()
    {
        recordCtrlAltK();
        // Queues the failure for the next write, which is the one save() starts.
        m_twins->preferences->saveScript.pushError(FileSystemError(28, QStringLiteral("preferences.json")));
        QObject* open = sheet();
        // Made before save(), so that the end of the attempt cannot be missed.
        QSignalSpy finished(&m_app->session(), &AppSession::hotkeySaveFinished);
        QMetaObject::invokeMethod(open, "save");
        QTRY_COMPARE(finished.size(), 1);
        // The sheet leaves its saving state after a failure too, so the user can try again.
        QTRY_VERIFY2(!open->property("isSaving").toBool(), qPrintable(m_app->session().currentError().value_or(QStringLiteral("none"))));
        QCOMPARE(sheet(), open);
        const QString message = open->property("validationMessage").toString();
        QVERIFY2(message.startsWith(QStringLiteral("设置保存失败：")), qPrintable(message));
        // The message has moved to the sheet: the session keeps no error that would show it a
        // second time.
        QVERIFY(!m_app->session().currentError());
        // The failed draft is absent from the confirmed preferences.
        QVERIFY(!storesDictation(QStringLiteral("Ctrl+Alt+K")));
    }

    // Pressed as an assistive technology presses them, the sheet's controls act once each; a
    // disabled one does nothing.
    void assistivePressesActOnce()
    {
        // No assistive technology runs during the test, so accessibility is switched on by hand.
        QAccessible::setActive(true);
        // Delegates of a repeater have no object parent: the item tree is walked.
        const auto press = [&](const QString& name) {
            QQuickItem* item = findItem(m_window->contentItem(), name);
            QAccessibleInterface* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
            if (!accessible || !accessible->actionInterface())
                return false;
            accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            return true;
        };
        // The button switches detection off and, pressed again, on. A press that acted twice would
        // end where it began, and the check after it would fail.
        QVERIFY(press(QStringLiteral("detectionButton")));
        QVERIFY(!recorder()->isRecording());
        QVERIFY(press(QStringLiteral("detectionButton")));
        QVERIFY(recorder()->isRecording());
        QVERIFY(press(QStringLiteral("activation-toggle")));
        QCOMPARE(sheet()->property("activation").toString(), QStringLiteral("toggle"));
        // Disabled controls: the press reaches no click (the sheet and the session would refuse
        // the action anyway, so the click itself is what is counted).
        const auto pressDisabled = [&](const QString& name) {
            QQuickItem* item = findItem(m_window->contentItem(), name);
            if (!item || item->isEnabled())
                return false;
            // The signal is named as a string because the item is known here only as a QQuickItem,
            // which has no clicked().
            QSignalSpy clicks(item, SIGNAL(clicked()));
            // press() has to succeed as well, or an empty spy would mean only that nothing was
            // pressed.
            return press(name) && clicks.isEmpty();
        };
        QVERIFY(pressDisabled(QStringLiteral("sheetSave")));  // nothing recorded yet
        QVERIFY(!sheet()->property("isSaving").toBool());
        QVERIFY(press(QStringLiteral("sheetCancel")));
        QTRY_VERIFY(!sheet());
        // Counted after the sheet was cancelled, so the number is the one the delete button must
        // leave unchanged.
        const qsizetype hotkeys = m_app->session().preferences().hotkeys.size();
        QVERIFY(pressDisabled(QStringLiteral("delete-dictate-0")));  // the only one
        QCOMPARE(m_app->session().preferences().hotkeys.size(), hotkeys);
        QCOMPARE(m_app->session().currentError(), std::nullopt);
        // With the first sheet gone, the press opens one for the action in the button's name.
        QVERIFY(press(QStringLiteral("add-translate")));
        QTRY_VERIFY(sheet());
        QCOMPARE(sheet()->property("action").toString(), QStringLiteral("translate"));
    }

    // A key held while the window loses the keyboard is never released to it: the gesture is
    // dropped silently and the next one records.
    void deactivationDropsTheGesture()
    {
        // Listens from the start of the gesture, because the drop must not be announced at any
        // point.
        QSignalSpy announced(recorder(), &ShortcutRecorderController::announced);
        send(m_window, QEvent::KeyPress, controlL, 0xffe3, Qt::NoModifier);
        send(m_window, QEvent::KeyPress, keyK, 'k', Qt::ControlModifier);
        QVERIFY(recorder()->isPressed());
        // A second window of the same program takes the activation; being local, it goes when the
        // test ends.
        QWindow other;
        other.show();
        other.requestActivate();
        QTRY_VERIFY(!m_window->isActive());
        // Losing the window ends the held keys but not the recording, so no new start is needed.
        QVERIFY(!recorder()->isPressed());
        QVERIFY(recorder()->isRecording());
        QCOMPARE(announced.size(), 0);
        m_window->requestActivate();
        // Keys are sent again only once the window is active, or the late change could drop the
        // new gesture too.
        QTRY_VERIFY(m_window->isActive());
        // Leaves Control out on purpose: had the dropped gesture's Control stayed held, the result
        // would not be plain "Alt+K".
        send(m_window, QEvent::KeyPress, altL, 0xffe9, Qt::NoModifier);
        send(m_window, QEvent::KeyPress, keyK, 'k', Qt::AltModifier);
        send(m_window, QEvent::KeyRelease, keyK, 'k', Qt::AltModifier);
        send(m_window, QEvent::KeyRelease, altL, 0xffe9, Qt::AltModifier);
        QCOMPARE(recorder()->validatedShortcut().toMap().value(QStringLiteral("displayName")).toString(),
                 QStringLiteral("Alt+K"));
    }
};

// Has its own main() because the quit behaviour and the style are set between making the
// application and running the tests.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Windows come and go in these tests, and closing the last one must not ask the application to
    // quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // Chosen before any test loads the window's QML, since the style cannot be changed after the
    // controls are loaded.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    ShortcutCaptureTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shortcutcapture.moc"
