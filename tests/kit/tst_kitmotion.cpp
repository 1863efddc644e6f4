// The kit's controls as they are drawn, with their animations stepped by the test's own clock:
// hover, press and disabled pixels of each button kind, the icon button held before any hover,
// the press scale with and without reduced motion, the mark's one blink, and the optional parts of
// the empty state and the section header.
#include "KitTestSupport.h"
#include "tests/support/Settle.h"

#include <QAbstractAnimation>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// Time moves only when the test says so. The clock counts from the driver's start: the animation
// timer adds it to the time it had when it started the driver.
class SteppedAnimationDriver final : public QAnimationDriver {
public:
    // Milliseconds of animation time. The base class hands this value to the animation timer on
    // each advance, so it must have its new value before advanceAnimation() is called.
    qint64 elapsed() const override { return m_elapsed; }
    void advance() override { advanceAnimation(); }
    // Steps until `done` holds, for at most `limit` of animation time.
    bool stepUntil(const std::function<bool()>& done, int limit = 5000)
    {
        // `done` is asked before each step, so a condition that already holds costs no time. With
        // the default limit there are at most 500 steps of 10 ms.
        for (int passed = 0; passed < limit && !done(); passed += 10)
            step(10);
        // Asked once more, so that a condition met by the very last step still counts as reached.
        return done();
    }
    // Moves the clock in frames of at most 10 ms: step(25) makes frames of 10, 10 and 5. step(0)
    // makes no frame at all and just handles the waiting events.
    void step(int milliseconds)
    {
        // Started animations join the clock on the next turn of the event loop.
        QCoreApplication::processEvents();
        for (int passed = 0; passed < milliseconds; passed += 10) {
            m_elapsed += std::min(10, milliseconds - passed);
            advanceAnimation();
        }
    }

protected:
    void start() override
    {
        // Back to zero at each start: the timer already holds the time of earlier runs, and a
        // clock that went on from its old value would count it twice.
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_elapsed = 0;
};

// Source-over blending on an opaque `below`, with the item's opacity multiplied into the colour's
// own alpha. A channel of 1.0 at opacity 0.5 over 0.98 gives 0.5 + 0.49 = 0.99. The result is
// opaque, as a grabbed pixel is.
QColor over(const QColor& top, qreal opacity, const QColor& below)
{
    const qreal a = top.alphaF() * opacity;
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

// The tolerance is per channel on the 0 to 255 scale and absorbs the rounding of blending: 247
// passes for 250, 246 does not. Alpha is not compared.
bool near(const QColor& actual, const QColor& expected, int tolerance = 3)
{
    return std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
           && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// A macro rather than a function, because QVERIFY2 returns from the function it stands in: a
// failure ends the test itself and reports its line. It therefore fits only functions that return
// void. `actual` appears twice, so an argument such as pixel() may be evaluated a second time for
// the message.
#define COMPARE_COLOR(actual, expected)                                                                      \
    QVERIFY2(near(actual, expected), qPrintable(QStringLiteral("%1 is not %2").arg((actual).name(), (expected).name())))

}  // namespace

class KitMotionTest : public QObject {
    Q_OBJECT

    SteppedAnimationDriver m_driver;
    // Members are destroyed in reverse order, so the item goes before the window, and the engine
    // goes after the QML objects it made.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_themeHolder;
    // Borrowed from the holder's `theme` property and not deleted here.
    QObject* m_theme = nullptr;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_item;

    // Looked up by name at each call. A misspelt name raises no error: it gives an invalid colour,
    // which compares like black.
    QColor token(const char* name) const { return m_theme->property(name).value<QColor>(); }

    // `body` on the window background, at (10, 10) of a 240 × 120 window.
    QQuickItem* show(const QByteArray& body)
    {
        m_item.reset();
        auto object = sovri::test::createQml(*m_engine, body);
        m_item.reset(qobject_cast<QQuickItem*>(object.release()));
        // Null when the body did not yield an item. Each caller checks the result with QVERIFY, so
        // the case stops there.
        if (!m_item)
            return nullptr;
        // This makes the item part of the window's scene. It sets the visual parent only; m_item
        // still owns the item.
        m_item->setParentItem(m_window->contentItem());
        m_item->setPosition(QPointF(10, 10));
        m_window->setColor(token("windowBackground"));
        // Lets the events posted during creation run without moving the clock, so an animation
        // that starts on appearing is still at its beginning when the case takes over.
        m_driver.step(0);
        return m_item.get();
    }
    QColor pixel(QPointF inItem)
    {
        const QPointF at = m_item->mapToScene(inItem);
        // Renders and grabs the whole window for one pixel. Scene coordinates serve directly as
        // image coordinates, which presumes a device pixel ratio of 1. The item's point (8, 14) is
        // read at (18, 24).
        return m_window->grabWindow().pixelColor(at.toPoint());
    }
    QPoint scenePoint(QPointF inItem) const { return m_item->mapToScene(inItem).toPoint(); }

private slots:
    void initTestCase()
    {
        // Installed before the engine and the window exist, so that no animation of theirs starts
        // on the real clock.
        m_driver.install();
        m_engine = sovri::test::makeKitEngine();
        // The singleton is reached from C++ through a property that a small QML object binds to
        // it.
        m_themeHolder = sovri::test::createQml(*m_engine, "QtObject { property var theme: SovriTheme }");
        QVERIFY(m_themeHolder);
        m_theme = m_themeHolder->property("theme").value<QObject*>();
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(240, 120);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        // The pointer leaves, so that no case starts hovered.
        QTest::mouseMove(m_window.get(), QPoint(235, 115));
        // The window is shared by all cases, so each leaves it empty for the next.
        m_item.reset();
    }
    void cleanupTestCase()
    {
        // The item must go before the window whose scene it is in.
        m_item.reset();
        m_window.reset();
        // The window frees its textures by deleteLater.
        settlePostedEvents();
        m_driver.uninstall();
    }

    void buttonStates_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("state");
        for (const char* kind : {"primary", "secondary", "destructive"})
            for (const char* state : {"normal", "hover", "pressed", "disabled"})
                QTest::addRow("%s %s", kind, state) << QString::fromLatin1(kind) << QString::fromLatin1(state);
    }
    void buttonStates()
    {
        QFETCH(QString, kind);
        QFETCH(QString, state);
        // `enabled` is part of the QML, so a disabled button is created disabled and its opacity
        // of 0.5 can be checked without stepping the clock.
        QQuickItem* button = show("SovriButton { kind: \"" + kind.toLatin1() + "\"; text: \"Save\"; enabled: "
                                  + (state == u"disabled" ? "false" : "true") + " }");
        QVERIFY(button);
        QCOMPARE(button->height(), 28.0);
        // Left of the label, inside the capsule's round end.
        const QPointF probe(8, 14);
        const QColor background = token("windowBackground");
        const bool primary = kind == u"primary";
        const QColor normalFill = token(primary ? "accentFill" : "controlFill");
        QColor hoverFill = token("controlFillHover");
        // A hovered primary button is expected 0.06 lighter in each channel, capped at 1. For a
        // fill of #2F5BFF, red goes from about 0.18 to 0.24 while blue stays at 1.0.
        if (primary)
            hoverFill = QColor::fromRgbF(std::min(1.0, normalFill.redF() + 0.06), std::min(1.0, normalFill.greenF() + 0.06),
                                         std::min(1.0, normalFill.blueF() + 0.06));

        if (state == u"normal" || state == u"disabled") {
            COMPARE_COLOR(pixel(probe), over(normalFill, state == u"disabled" ? 0.5 : 1, background));
            QCOMPARE(button->opacity(), state == u"disabled" ? 0.5 : 1.0);
            return;
        }
        // The pointer in a corner of the bounds, outside the capsule, does not hover.
        QTest::mouseMove(m_window.get(), scenePoint(QPointF(1, 1)));
        QVERIFY(!button->property("hovering").toBool());
        QTest::mouseMove(m_window.get(), scenePoint(QPointF(button->width() / 2, 14)));
        // `hovering` flips at once with the pointer; `hoverAmount` follows it in animation time,
        // which has not moved yet.
        QVERIFY(button->property("hovering").toBool());
        m_driver.step(60);
        const qreal midway = button->property("hoverAmount").toReal();
        // The wide bounds only tell a running animation from one that jumped or did not start, so
        // they do not tie the test to an easing curve.
        QVERIFY2(midway > 0.05 && midway < 0.95, qPrintable(QString::number(midway)));
        // 260 ms after the pointer came in, the fade must have ended exactly on its target.
        m_driver.step(200);
        QCOMPARE(button->property("hoverAmount").toReal(), 1.0);
        if (state == u"hover") {
            COMPARE_COLOR(pixel(probe), over(hoverFill, 1, background));
            return;
        }
        // The pointer is still over the button, so the pressed state is checked on top of a
        // finished hover and its expected fill is the hover fill.
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, scenePoint(QPointF(button->width() / 2, 14)));
        m_driver.step(40);
        // Strictly between the two ends after 40 ms: the dimming is animated too.
        QVERIFY(button->opacity() < 1.0 && button->opacity() > 0.8);
        m_driver.step(150);
        QCOMPARE(button->opacity(), 0.8);
        // The opacity applies to the whole button, so a fifth of the window background shows
        // through the fill.
        COMPARE_COLOR(pixel(probe), over(hoverFill, 0.8, background));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, scenePoint(QPointF(button->width() / 2, 14)));
        m_driver.step(200);
        QCOMPARE(button->opacity(), 1.0);
    }

    // Held down before any hover: the background shows, the icon keeps its colour until hovered.
    void iconButtonHeldBeforeAnyHover()
    {
        QQuickItem* button = show("SovriIconButton { systemName: \"plus\" }");
        QVERIFY(button);
        // A point at the left edge, where the button's background is expected and no part of the
        // icon.
        const QPointF edge(2, 13);
        const QColor background = token("windowBackground");
        COMPARE_COLOR(pixel(edge), background);
        // Set as a property because a real press would bring the pointer over the button and hover
        // it as well.
        button->setProperty("down", true);
        m_driver.step(200);
        QVERIFY(!button->property("hovering").toBool());
        COMPARE_COLOR(pixel(edge), token("hoverBackground"));
        QCOMPARE(button->property("iconColor").value<QColor>().rgb(), token("textSecondary").rgb());
        QCOMPARE(button->opacity(), 1.0);

        button->setProperty("hovering", true);
        // Steps until the fade has ended instead of assuming its length; if it does not end within
        // 5000 ms of animation time, the case fails.
        QVERIFY(m_driver.stepUntil([&] { return button->property("hoverAmount").toReal() == 1.0; }));
        QCOMPARE(button->property("iconColor").value<QColor>().rgb(), token("textPrimary").rgb());
        button->setProperty("down", false);
        button->setProperty("enabled", false);
        // Read with no step after `enabled` changed, so the dimming of this button has to take
        // effect at once.
        QCOMPARE(button->opacity(), 0.5);
    }

    // An unknown symbol draws nothing, and says so once however many buttons ask for it.
    void unknownSymbolDrawsNothingAndLogsOnce()
    {
        // Together these two lines demand exactly one warning: ignoreMessage() takes up a single
        // match and fails the case if none comes, and failOnWarning() fails it on a second. Both
        // must be set before show(), which may already cause the warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no artwork named.*no\\.such\\.symbol")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("no\\.such\\.symbol")));
        QQuickItem* row = show("Row { SovriIconButton { systemName: \"no.such.symbol\" }\n"
                               "      SovriIconButton { systemName: \"no.such.symbol\" } }");
        QVERIFY(row);
        m_driver.step(50);
        // One grab serves all 1352 points; calling pixel() for each would render the window every
        // time.
        const QImage image = m_window->grabWindow();
        const QColor background = token("windowBackground");
        // Two buttons of 26 × 26 side by side, starting at (10, 10), cover x 10 to 61 and y 10 to
        // 35.
        for (int y = 10; y < 36; ++y)
            for (int x = 10; x < 62; ++x)
                COMPARE_COLOR(image.pixelColor(x, y), background);
    }

    void pressScale_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }
    void pressScale()
    {
        QFETCH(bool, reduceMotion);
        QQuickItem* button = show(QByteArray("SovriPressButton { reduceMotion: ") + (reduceMotion ? "true" : "false")
                                  + "\n contentItem: Rectangle { implicitWidth: 200; implicitHeight: 80; color: \"#ff0000\" } }");
        QVERIFY(button);
        // Just inside the left edge: covered while full size, uncovered once it shrinks by 3 %.
        const QPoint edge = scenePoint(QPointF(1.5, 40));
        const auto pixelAtEdge = [&] { return m_window->grabWindow().pixelColor(edge); };
        COMPARE_COLOR(pixelAtEdge(), QColor(0xff, 0, 0));
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, scenePoint(QPointF(100, 40)));
        m_driver.step(40);
        if (!reduceMotion)
            QVERIFY(button->scale() < 1.0 && button->scale() > 0.97);
        m_driver.step(100);
        QCOMPARE(button->scale(), reduceMotion ? 1.0 : 0.97);
        // The same in both rows: with reduced motion the dimming is the only sign of a press.
        QCOMPARE(button->opacity(), 0.82);
        const QColor background = token("windowBackground");
        COMPARE_COLOR(pixelAtEdge(), reduceMotion ? over(QColor(0xff, 0, 0), 0.82, background) : background);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, scenePoint(QPointF(100, 40)));
        m_driver.step(150);
        QCOMPARE(button->scale(), 1.0);
        QCOMPARE(button->opacity(), 1.0);
        // Unlike the icon button, this one is given time to fade to its disabled opacity.
        button->setEnabled(false);
        m_driver.step(150);
        QCOMPARE(button->opacity(), 0.5);
    }

    void markBlinksOnce_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }
    void markBlinksOnce()
    {
        QFETCH(bool, reduceMotion);
        QQuickItem* mark = show(QByteArray("SovriMark { markHeight: 61; blinksOnAppear: true; reduceMotion: ")
                                + (reduceMotion ? "true" : "false") + " }");
        QVERIFY(mark);
        // A point inside the mark's cursor at this markHeight; it has to be chosen anew if the
        // height changes.
        const QPointF cursor(5, 20);
        const QColor brand = token("brandCursor");
        COMPARE_COLOR(pixel(cursor), brand);
        qreal lowest = 1;
        // 42 samples, 25 ms apart, over 1050 ms. The property is sampled because the blink's
        // lowest point need not fall on a known step.
        for (int t = 0; t < 1050; t += 25) {
            m_driver.step(25);
            lowest = std::min(lowest, mark->property("cursorOpacity").toReal());
            // The step comes first, so this is 525 ms in. The expected colour uses whatever
            // opacity the property reports, which ties the drawing to the property without fixing
            // the blink's timing.
            if (t == 500)
                COMPARE_COLOR(pixel(cursor), over(brand, mark->property("cursorOpacity").toReal(), token("windowBackground")));
        }
        if (reduceMotion)
            QCOMPARE(lowest, 1.0);
        else
            QVERIFY2(lowest < 0.2, qPrintable(QString::number(lowest)));
        m_driver.step(100);
        QCOMPARE(mark->property("cursorOpacity").toReal(), 1.0);
        // Once: it stays lit.
        for (int t = 0; t < 2000; t += 100) {
            // Another 2000 ms, sampled every 100 ms, so that a repeated blink would be caught
            // while it is dim.
            m_driver.step(100);
            QCOMPARE(mark->property("cursorOpacity").toReal(), 1.0);
        }
        COMPARE_COLOR(pixel(cursor), brand);
    }

    void emptyStateParts_data()
    {
        QTest::addColumn<QByteArray>("hint");
        QTest::addColumn<int>("lines");
        // The column holds QML source, not text: `undefined` leaves the hint line out, while an
        // empty string still gets its line and counts as the second one.
        QTest::newRow("no hint") << QByteArray("undefined") << 1;
        QTest::newRow("empty hint") << QByteArray("\"\"") << 2;
        QTest::newRow("hint") << QByteArray("\"按下快捷键开始听写\"") << 2;
    }
    void emptyStateParts()
    {
        QFETCH(QByteArray, hint);
        QFETCH(int, lines);
        QQuickItem* state = show("SovriEmptyState { title: \"还没有记录\"; hint: " + hint + "; reduceMotion: true }");
        QVERIFY(state);
        int shown = 0;
        qreal lowestBottom = 0;
        for (QQuickItem* text : state->findChildren<QQuickItem*>()) {
            // The class behind Text is not in Qt's public headers, so it is recognised by its
            // meta-object name. isVisible() leaves out a hint that exists but is hidden.
            if (qstrcmp(text->metaObject()->className(), "QQuickText") == 0 && text->isVisible()) {
                ++shown;
                lowestBottom = std::max(lowestBottom, text->y() + text->height());
            }
        }
        QCOMPARE(shown, lines);
        // The mark, its 10 of room, then each line 6 apart.
        QVERIFY(state->implicitHeight() >= 36 + 10 + 6 * lines);
        // The height ends exactly at the last visible line, so a hint that is left out leaves no
        // gap behind.
        QCOMPARE(state->implicitHeight(), lowestBottom);
    }

    void sectionHeaderParts_data()
    {
        QTest::addColumn<QByteArray>("parts");
        QTest::addColumn<bool>("button");
        QTest::newRow("title only") << QByteArray("") << false;
        QTest::newRow("action title only") << QByteArray("actionTitle: \"全部\"") << false;
        QTest::newRow("action only") << QByteArray("action: function() { clicks++ }") << false;
        QTest::newRow("both") << QByteArray("actionTitle: \"全部\"; action: function() { clicks++ }") << true;
    }
    void sectionHeaderParts()
    {
        QFETCH(QByteArray, parts);
        QFETCH(bool, button);
        // `clicks` is declared on the header itself, where the action functions given in `parts`
        // can find it by its bare name.
        QQuickItem* header = show("SovriSectionHeader { property int clicks: 0; width: 220; title: \"最近\"; " + parts + " }");
        QVERIFY(header);
        QCOMPARE(header->property("hasAction").toBool(), button);
        QQuickItem* link = nullptr;
        // The title starts at x 0, so a visible text further right can only be the action's link.
        for (QQuickItem* text : header->findChildren<QQuickItem*>())
            if (qstrcmp(text->metaObject()->className(), "QQuickText") == 0 && text->isVisible() && text->x() > 0)
                link = text;
        QCOMPARE(link != nullptr, button);
        if (link) {
            // The link ends at the header's right edge, whatever the width of its text.
            QCOMPARE(link->x() + link->width(), 220.0);
            QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, link->mapToScene(QPointF(link->width() / 2, link->height() / 2)).toPoint());
            QCOMPARE(header->property("clicks").toInt(), 1);
        }
    }
};

QTEST_MAIN(KitMotionTest)
#include "tst_kitmotion.moc"
