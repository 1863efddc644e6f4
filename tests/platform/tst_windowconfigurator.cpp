/*
 * Checks that a WindowConfigurator hands its configure handler each window it comes to sit in, by
 * logging the calls from QML into a C++ recorder and comparing the whole list. The tests share one
 * engine and one recorder: the recorder is exposed to QML before the first test and emptied before
 * each one, so the expected lists start from nothing. A test builds its item from inline QML and
 * then moves it with setParentItem, because an item belongs to a window through its chain of
 * parents.
 */
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

// Records every window handed to a handler, with the handler's name.
class Recorder : public QObject {
    Q_OBJECT

public:
    // In the order of the calls. The windows are compared by address and not owned here.
    QList<QPair<QString, QObject*>> calls;

    Q_INVOKABLE void record(const QString& handler, QObject* window) { calls.append({handler, window}); }
};

class WindowConfiguratorTest : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;
    Recorder m_recorder;

    // Puts the imports in front of body, so a test writes the object alone. The caller owns the
    // item; when the QML fails to load, the errors are logged and the result is null.
    std::unique_ptr<QQuickItem> create(const QByteArray& body)
    {
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport \"file://" SOVRI_QML_DIR "\"\n" + body, QUrl());
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
        if (!item)
            qWarning() << component.errorString();
        return item;
    }

    using Calls = QList<QPair<QString, QObject*>>;

private slots:
    void initTestCase() { m_engine.rootContext()->setContextProperty(QStringLiteral("recorder"), &m_recorder); }
    void init() { m_recorder.calls.clear(); }

    void theHandlerReceivesEveryWindowItEnters()
    {
        auto configurator = create("WindowConfigurator { configure: function(w) { recorder.record(\"first\", w) } }");
        QVERIFY(configurator);
        QCOMPARE(m_recorder.calls, Calls());  // not in a window yet

        QQuickWindow window;
        configurator->setParentItem(window.contentItem());
        QCOMPARE(m_recorder.calls, Calls({{QStringLiteral("first"), &window}}));

        // The item goes straight from one window into the next, which must add one entry, not two.
        QQuickWindow second;
        configurator->setParentItem(second.contentItem());
        QCOMPARE(m_recorder.calls, Calls({{QStringLiteral("first"), &window}, {QStringLiteral("first"), &second}}));

        configurator->setParentItem(nullptr);  // out of every window: nothing
        QCOMPARE(m_recorder.calls.size(), 2);
    }

    void aNewHandlerIsCalledAtOnceAndAloneFromThenOn()
    {
        auto configurator = create("WindowConfigurator { configure: function(w) { recorder.record(\"first\", w) } }");
        QQuickWindow window;
        configurator->setParentItem(window.contentItem());
        // Drops the call the first handler got on entering, so the list below starts at the
        // replacement.
        m_recorder.calls.clear();

        // The new function comes from a property of a second QML object, which holder keeps alive
        // until the test ends.
        QQmlComponent handler(&m_engine);
        handler.setData("import QtQml\nQtObject { property var f: function(w) { recorder.record(\"second\", w) } }", QUrl());
        std::unique_ptr<QObject> holder(handler.create());
        configurator->setProperty("configure", holder->property("f"));
        QCOMPARE(m_recorder.calls, Calls({{QStringLiteral("second"), &window}}));

        QQuickWindow other;
        configurator->setParentItem(other.contentItem());
        QCOMPARE(m_recorder.calls, Calls({{QStringLiteral("second"), &window}, {QStringLiteral("second"), &other}}));
    }

    void createdInsideAWindowItIsCalledOnce()
    {
        auto root = create("Item { WindowConfigurator { objectName: \"c\"; configure: function(w) { recorder.record(\"inner\", w) } } }");
        QQuickWindow window;
        // The inner item is not reparented itself; it enters the window along with its parent.
        root->setParentItem(window.contentItem());
        QCOMPARE(m_recorder.calls, Calls({{QStringLiteral("inner"), &window}}));
        // Without a handler nothing is called and nothing fails.
        root->findChild<QQuickItem*>(QStringLiteral("c"))->setProperty("configure", QVariant());
        QCOMPARE(m_recorder.calls.size(), 1);
    }
};

QTEST_MAIN(WindowConfiguratorTest)
#include "tst_windowconfigurator.moc"
