#pragma once

#include "app/SovriApplication.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace sovri {

// A main-window page in a window of its own with the page's toolbar items in the header, as the
// main window shows them; made in the program's engine, so that the page sees its singletons.
class PageHost {
public:
    PageHost(SovriApp& app, const QString& file)
    {
        QQmlComponent component(&app.engine());
        component.setData(QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Controls
import Sovri
import Sovri.Kit
ApplicationWindow {
    property alias page: loader.item
    property url pageSource
    width: 1080
    height: 750
    WindowTheme {}
    header: ToolBar {
        background: Rectangle { color: SovriTheme.windowBackground }
        implicitHeight: 44
        Loader {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            sourceComponent: loader.item ? loader.item.toolbarContent : null
        }
    }
    Loader { id: loader; anchors.fill: parent; source: pageSource }
}
)"),
                          QUrl(QStringLiteral("qrc:/Sovri/qml/PageHost.qml")));
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("pageSource"), QUrl(QStringLiteral("qrc:/Sovri/qml/") + file)}});
        if (!object)
            qWarning() << component.errors();
        m_window.reset(qobject_cast<QQuickWindow*>(object));
    }

    QQuickWindow* window() const { return m_window.get(); }
    QQuickItem* page() const
    {
        return m_window ? m_window->property("page").value<QQuickItem*>() : nullptr;
    }
    bool show()
    {
        if (!m_window)
            return false;
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }
    // The visible item named `name` anywhere in the window, popups included, or null.
    QQuickItem* item(const QString& name) const
    {
        if (!m_window)
            return nullptr;
        QQuickItem* root = m_window->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        return find(root, name);
    }
    QPoint centreOf(QQuickItem* target) const
    {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void click(QQuickItem* target, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, modifiers, centreOf(target));
    }

    // The visible item named `name` at or under `item`, or null.
    static QQuickItem* find(QQuickItem* item, const QString& name)
    {
        if (!item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = find(child, name))
                return found;
        return nullptr;
    }

private:
    std::unique_ptr<QQuickWindow> m_window;
};

}  // namespace sovri
