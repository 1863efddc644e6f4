// The capture HUD's view driven offscreen over call-logging twins: the double click that enters
// hands-free, the cancel button and its end at the commit, the rows' buttons, the learning toast
// held by the pointer, a transcript shown as it stands and a failure's whole text.
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/session/AppSession.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"
#include "linux/panels/FloatingPanelController.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

using namespace sovri;

// Each test puts a state straight into the AppSession of a new SovriApp built over twins, has
// showHUD() bring the panel up, finds the items by object name, and sends mouse events to the
// panel's window. What follows is read back from the session, from the twins' call log or from the
// items' own properties. The state has to be set before showHUD(), which shows what the session
// holds at that moment; later changes reach the loaded view without another call. Tests that rest
// on a session method look it up by name first and skip when it is absent.
class HUDViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionTwins> m_twins;
    std::unique_ptr<AppUpdateController> m_updates;
    // Declared last so that it is destroyed first: it is built from the twins' dependencies and a
    // reference to the update controller.
    std::unique_ptr<SovriApp> m_app;

    AppSession& session() { return m_app->session(); }
    QQuickWindow* panel() { return session().hudController().panel(); }
    QQuickItem* view()
    {
        QQuickWindow* window = panel();
        // The view is taken to be the first child of the window's content item. With no panel yet,
        // or an empty one, the result is null, and item() then finds nothing.
        return window && !window->contentItem()->childItems().isEmpty() ? window->contentItem()->childItems().constFirst()
                                                                          : nullptr;
    }
    // The visible item of the view named `name`, or null.
    QQuickItem* item(const char* name)
    {
        QQuickItem* root = view();
        if (!root)
            return nullptr;
        // Hidden items of the same name are passed over. isVisible() takes in the item's ancestors
        // but not its opacity, so an item still fading out counts as visible.
        for (QQuickItem* candidate : root->findChildren<QQuickItem*>(QString::fromLatin1(name)))
            if (candidate->isVisible())
                return candidate;
        return nullptr;
    }
    QPoint centreOf(QQuickItem* target) const
    {
        // Scene coordinates are the window's own, which is what the QTest mouse calls on the panel
        // expect.
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }

    void make()
    {
        // The old app goes before the objects it was built from are replaced below.
        m_app.reset();
        m_twins = std::make_unique<SessionTwins>();
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        // Starts empty, so the app is handed the fixture language alone and not the variables of
        // the test's own process. The Chinese texts the tests expect depend on it.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), QStringLiteral("zh-Hans"));
        m_app = std::make_unique<SovriApp>(m_twins->dependencies(), environment, *m_updates);
    }
    // Shows what the session's state gives, once the card has come in.
    bool showHUD()
    {
        session().updateHUD();
        QQuickWindow* window = panel();
        if (!window || !QTest::qWaitForWindowExposed(window))
            return false;
        // Callers read item positions right after this and click there, so the card has to be at
        // rest by then.
        QTest::qWait(250);
        return true;
    }
    void listen(bool handsFree)
    {
        session().setActiveSession(session().makeFixtureCaptureSession(CaptureMode::dictation, IntelligenceMode::raw));
        session().setPhase(CapturePhase::listening);
        // Set in both cases, so a hold-mode test does not lean on the session's default.
        session().setHandsFreeCapture(handsFree);
    }
    // Stands for the processing state: an active session is needed here, since the cancel test
    // takes its id.
    void polish()
    {
        session().setActiveSession(session().makeFixtureCaptureSession(CaptureMode::dictation, IntelligenceMode::remote));
        session().setPhase(CapturePhase::enhancing);
    }
    bool hasOperation(const char* name)
    {
        // Only signals, slots and invokable methods are in the meta-object; a plain C++ member is
        // reported as missing. The count includes inherited methods, and names are compared
        // without their parameters, so any overload matches.
        const QMetaObject* meta = session().metaObject();
        for (int i = 0; i < meta->methodCount(); ++i)
            if (meta->method(i).name() == name)
                return true;
        return false;
    }

private slots:
    void init() { make(); }
    void cleanup()
    {
        m_app.reset();
        m_twins.reset();
        m_updates.reset();
    }

    void doubleClickEntersHandsFreeOnlyWhileListeningInHoldMode_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("entersHandsFree");
        QTest::newRow("listening, hold") << "hold" << true;
        // False means that the click brings no change, not that hands-free is off afterwards: this
        // row starts with it on and must end with it on.
        QTest::newRow("listening, hands-free") << "handsFree" << false;
        QTest::newRow("processing") << "processing" << false;
        QTest::newRow("error row") << "error" << false;
    }
    void doubleClickEntersHandsFreeOnlyWhileListeningInHoldMode()
    {
        QFETCH(QString, state);
        QFETCH(bool, entersHandsFree);
        if (!hasOperation("enterHandsFreeMode"))
            QSKIP("the session has no enterHandsFreeMode yet");
        if (state == QLatin1String("hold"))
            listen(false);
        else if (state == QLatin1String("handsFree"))
            listen(true);
        else if (state == QLatin1String("processing"))
            polish();
        else {
            session().setPhase(CapturePhase::failed);
            session().setCaptureError(QStringLiteral("麦克风不可用"));
        }
        QVERIFY(showHUD());
        // Read after the HUD is up and before the click, so the comparison below covers the click
        // alone.
        const bool handsFreeBefore = session().isHandsFreeCapture();
        QQuickItem* card = item("hudCard");
        QVERIFY(card);
        // Beside the row's buttons, inside the card.
        const QPoint at = card->mapToScene(QPointF(8, card->height() / 2)).toPoint();
        QTest::mouseDClick(panel(), Qt::LeftButton, {}, at);
        // A fixed wait rather than a retrying check: in the three rows where nothing may happen, a
        // retrying check would pass at once, before a wrong change could show.
        QTest::qWait(50);
        // For "hold" the expected value is true; for "handsFree" it is the earlier true, and for
        // the other two whatever was there before the click.
        QCOMPARE(session().isHandsFreeCapture(), entersHandsFree ? true : handsFreeBefore);
        // The double click must leave the phase alone in every row, the hands-free one included.
        QCOMPARE(session().phase(), state == QLatin1String("error") ? CapturePhase::failed
                                    : state == QLatin1String("processing") ? CapturePhase::enhancing
                                                                          : CapturePhase::listening);
    }

    void cancelButtonCancelsUntilTheCommit()
    {
        if (!hasOperation("cancelCapture"))
            QSKIP("the session's cancelCapture is not yet open to the views");
        polish();
        QVERIFY(showHUD());
        QQuickItem* cancel = item("hudCancelButton");
        QVERIFY(cancel);
        // The commit: the delivery of this capture can no longer be cancelled.
        session().setPhase(CapturePhase::inserting);
        session().setCommittedTextDeliverySessionID(session().activeSession()->id());
        // The phase stays at inserting from here until the click, so it is the committed id, equal
        // to the active session's, that takes the button away and its removal that brings it back.
        QTRY_VERIFY(!item("hudCancelButton"));
        // Before it: the button cancels.
        session().setCommittedTextDeliverySessionID(std::nullopt);
        QTRY_VERIFY(item("hudCancelButton"));
        // Looked up afresh, because the item found at the start may have been unloaded while the
        // button was gone.
        QTest::mouseClick(panel(), Qt::LeftButton, {}, centreOf(item("hudCancelButton")));
        QTRY_COMPARE(session().phase(), CapturePhase::cancelled);
        // Checked without waiting: by the time the phase reads cancelled, the speech twin must
        // have been told, and exactly once.
        QCOMPARE(m_twins->log->count(QStringLiteral("speech.cancel()")), 1);
    }

    void rowButtonsCallTheirOperations_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("retry") << "hudRetryButton";
        QTest::newRow("copy again") << "hudCopyAgainButton";
        QTest::newRow("close") << "hudCloseRecoveryButton";
        QTest::newRow("undo") << "hudUndoButton";
    }
    void rowButtonsCallTheirOperations()
    {
        QFETCH(QString, button);
        const QUuid entry = QUuid::createUuid();
        if (button == QLatin1String("hudRetryButton")) {
            if (!hasOperation("toggleCapture"))
            QSKIP("the session has no toggleCapture yet");
            session().setPhase(CapturePhase::failed);
            session().setCaptureError(QStringLiteral("麦克风不可用"));
        } else if (button == QLatin1String("hudUndoButton")) {
            if (!hasOperation("undoDictionaryLearning"))
            QSKIP("the session has no undoDictionaryLearning yet");
            session().setDictionaryLearningToast(DictionaryLearningToast{
                QUuid::createUuid(), {entry}, QStringLiteral("沐禾"), QStringLiteral("Sovri"), QStringLiteral("Messages"), 1});
        } else {
            // Copy again and close sit in the same recovery row, so they share this state and this
            // check.
            if (!hasOperation("copyRecoveryTextAgain"))
            QSKIP("the session has no copyRecoveryTextAgain yet");
            session().setRecoveryPresentation(RecoveryPresentation{QUuid::createUuid(), QStringLiteral("Messages"),
                                                                   QStringLiteral("恢复的文字"), QStringLiteral("内容已复制到剪贴板")});
            session().setPhase(CapturePhase::failed);
        }
        QVERIFY(showHUD());
        QQuickItem* target = item(qPrintable(button));
        QVERIFY2(target, qPrintable(button));
        QTest::mouseClick(panel(), Qt::LeftButton, {}, centreOf(target));
        // Starting may still be under way or already past when this looks, so either sign of a
        // retry is accepted.
        if (button == QLatin1String("hudRetryButton"))
            QTRY_VERIFY(session().isStartingCapture() || session().phase() != CapturePhase::failed);
        else if (button == QLatin1String("hudCopyAgainButton"))
            QTRY_COMPARE(m_twins->log->count(QStringLiteral("recoveryText.copyForRecovery(恢复的文字)")), 1);
        else if (button == QLatin1String("hudCloseRecoveryButton")) {
            QTRY_VERIFY(!session().recoveryPresentation());
            // Closing must also leave the failed phase set above, and must have done so by the
            // time the presentation is gone.
            QCOMPARE(session().phase(), CapturePhase::idle);
        } else {
            QTRY_VERIFY(!session().dictionaryLearningToast());
        }
    }

    // Real time: the toast's dismissal waits 3 s on the session's clock.
    void hoveringHoldsTheToastAndLeavingClosesIt()
    {
        if (!hasOperation("setDictionaryLearningToastHovering"))
            QSKIP("the session has no setDictionaryLearningToastHovering yet");
        session().setDictionaryLearningToast(DictionaryLearningToast{
            QUuid::createUuid(), {QUuid::createUuid()}, QStringLiteral("沐禾"), QStringLiteral("Sovri"),
            QStringLiteral("Messages"), 1});
        QVERIFY(showHUD());
        QQuickItem* card = item("hudCard");
        QVERIFY(card);
        // Puts the pointer off the card first, so that the next move is an entry into it.
        QTest::mouseMove(panel(), QPoint(5, 5));
        QTest::mouseMove(panel(), centreOf(card));
        // Longer than the 3 s after which a toast nobody points at would have closed.
        QTest::qWait(3600);
        QVERIFY2(session().dictionaryLearningToast(), "the toast closed under the pointer");
        QTest::mouseMove(panel(), QPoint(5, 5));
        // Leaving starts a wait of its own: the toast must still stand 2.5 s after the pointer
        // left, and be gone at most about 2.5 s after that.
        QTest::qWait(2500);
        QVERIFY2(session().dictionaryLearningToast(), "the toast closed before 3 s had passed");
        QTRY_VERIFY_WITH_TIMEOUT(!session().dictionaryLearningToast(), 2500);
    }

    void transcriptShowsAsItStands()
    {
        listen(false);
        // Text that looks like markup: an item left to detect the format would render it as styled
        // text.
        session().setPartialTranscript(QStringLiteral("<b>x</b>"));
        QVERIFY(showHUD());
        QQuickItem* line = item("hudLiveText");
        QVERIFY(line);
        const QList<QQuickItem*> texts = line->findChildren<QQuickItem*>();
        QQuickItem* shown = nullptr;
        // Properties are read by name, as the QML text type has no public C++ class. Items without
        // a text property give an empty string and do not match.
        for (QQuickItem* candidate : texts)
            if (candidate->isVisible() && candidate->property("text").toString() == QLatin1String("<b>x</b>"))
                shown = candidate;
        QVERIFY(shown);
        QCOMPARE(shown->property("textFormat").toInt(), int(Qt::PlainText));
        // Drawn as its eight characters, not as a bold "x".
        const QFontMetricsF metrics(shown->property("font").value<QFont>());
        // One pixel is allowed for rounding between the item's layout and the font metrics.
        QCOMPARE_GE(shown->implicitWidth(), metrics.horizontalAdvance(QStringLiteral("<b>x</b>")) - 1);
    }

    // A failure's text shows whole: past the row's width it takes more lines, never cut, and the
    // card grows with them (upwards, its bottom where it was).
    void theErrorRowShowsTheWholeText_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("wraps");
        const QString download = QStringLiteral("语音识别暂不可用：没有语音模型，下载失败：无法连接模型仓库，请检查网络");
        QTest::newRow("short") << false << QStringLiteral("麦克风不可用") << false;
        QTest::newRow("long") << false << download << true;
        // The same Chinese message goes in, but the row must show it in English, so the
        // translation happens between the session's error and the view.
        QTest::newRow("long, english") << true << download << true;
    }
    void theErrorRowShowsTheWholeText()
    {
        QFETCH(bool, english);
        QFETCH(QString, message);
        QFETCH(bool, wraps);
        // The language is changed before the error is set and the HUD shown.
        if (english)
            session().modifyPreferences([](UserPreferences& p) { p.appLanguage = AppLanguage::english; });
        session().setPhase(CapturePhase::failed);
        session().setCaptureError(message);
        QVERIFY(showHUD());
        QQuickItem* text = item("hudErrorMessage");
        QVERIFY(text);
        QQuickItem* card = item("hudCard");
        QVERIFY(card);
        QVERIFY(!text->property("truncated").toBool());
        const QString shown = text->property("text").toString();
        QCOMPARE(shown.isEmpty(), false);
        if (english)
            QCOMPARE(shown, QStringLiteral("Speech recognition is unavailable: The speech model is missing and its download "
                                           "failed: Cannot connect to the model repository; check your network"));
        const int lines = text->property("lineCount").toInt();
        const QFontMetricsF metrics(text->property("font").value<QFont>());
        if (!wraps) {
            QCOMPARE(lines, 1);
            // The height of a card with a single line; longer texts may only add to it.
            QCOMPARE(card->height(), 40.0);
            return;
        }
        QCOMPARE_GE(lines, 2);
        QCOMPARE_GE(text->implicitHeight(), 2 * metrics.height());
        // The text fits the card, which keeps its place above the panel's lower edge.
        QCOMPARE_GE(card->height(), text->height() + 8);
        // The lower edge stays 18 above the view's bottom whatever the height: in a view 100 high,
        // a card of 58 would start at y = 24.
        QCOMPARE(card->y() + card->height(), view()->height() - 18.0);
        // Mapped into the card's coordinates, since the text may be nested deeper than a direct
        // child.
        const QPointF top = text->mapToItem(card, QPointF(0, 0));
        QCOMPARE_GE(top.y(), 0.0);
        QCOMPARE_LE(top.y() + text->height(), card->height());
    }

    // A row that has faded out is unloaded: nothing of it runs on unseen (the shimmer asks for a
    // frame every frame, the waveform samples) or stays in the accessibility tree.
    void aRowThatFadedOutIsUnloaded()
    {
        listen(false);
        session().setPartialTranscript(QStringLiteral("你好"));
        QVERIFY(showHUD());
        QVERIFY(item("hudLiveText"));
        // The live text gives way to the waveform, then to the shimmer.
        session().setPartialTranscript(QString());
        // Searches without regard to visibility, unlike item(): a row that was merely hidden would
        // still be found and fail this.
        QTRY_VERIFY(view()->findChildren<QQuickItem*>(QStringLiteral("hudLiveText")).isEmpty());
        polish();
        // Waits until the row is really there; otherwise the last check could pass without it ever
        // having been loaded.
        QTRY_VERIFY(item("hudCancelButton"));
        session().setPhase(CapturePhase::failed);
        session().setCaptureError(QStringLiteral("麦克风不可用"));
        QTRY_VERIFY(item("hudRetryButton"));
        QTRY_VERIFY(view()->findChildren<QQuickItem*>(QStringLiteral("hudCancelButton")).isEmpty());
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Panels close as each test's app is destroyed, and that must not ask the application shared
    // by all tests to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // The style has to be chosen before any Qt Quick Controls are loaded, which first happens when
    // init() builds an app.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    HUDViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hudview.moc"
