/*
 * Presents a row to assistive technology as a single focusable button and turns its actions into
 * the row's open() and copy() signals. The first row constructed registers a factory with Qt,
 * which then calls it to wrap a row when an interface is needed. The interface holds its row
 * weakly, so every method that reads the row first checks that it still exists.
 */
#include "app/home/HomeRecentRowItem.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>

#include <mutex>

namespace sovri {

namespace {

class HomeRecentRowAccessible final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit HomeRecentRowAccessible(HomeRecentRowItem* row) : QAccessibleObject(row), m_row(row) {}

    bool isValid() const override { return !m_row.isNull(); }
    QWindow* window() const override { return m_row ? m_row->window() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        if (!m_row)
            return nullptr;
        // The nearest item that assistive technology sees, else the window.
        for (QQuickItem* item = m_row->parentItem(); item; item = item->parentItem())
            if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(item))
                return found;
        // A row outside any scene has no window; the query then gets null and the parent is null
        // too.
        return QAccessible::queryAccessibleInterface(m_row->window());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        // Only the name is answered; other kinds of text, such as a description or value, are
        // empty.
        return kind == QAccessible::Name && m_row ? m_row->accessibleName() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focusable = true;
        // A destroyed row is reported as invisible as well as invalid.
        if (!m_row || !m_row->isVisible())
            state.invisible = true;
        if (m_row && !m_row->isEnabled())
            state.disabled = true;
        return state;
    }
    QRect rect() const override
    {
        if (!m_row || !m_row->window())
            return {};
        // Scene coordinates are those of the window's content, so one mapping leads to the screen.
        // A row at (20, 100) in a window whose content starts at (300, 200) is reported at (320,
        // 300).
        const QRectF scene = m_row->mapRectToScene(m_row->boundingRect());
        const QPoint origin = m_row->window()->mapToGlobal(scene.topLeft().toPoint());
        return QRect(origin, scene.size().toSize());
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The caller gets a void pointer, so the cast must pick the action base here; with two
        // base classes its address differs from that of the object's start.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return {pressAction(), copyName()};
    }
    QString localizedActionName(const QString& name) const override
    {
        // The copy name is already localised by the view and is returned as it is, while the press
        // action goes through Qt's own translation.
        return name == copyName() ? name : QAccessibleActionInterface::localizedActionName(name);
    }
    void doAction(const QString& name) override
    {
        if (!m_row)
            return;
        if (name == pressAction())
            emit m_row->open();
        else if (name == copyName())
            emit m_row->copy();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QString copyName() const { return m_row ? m_row->copyActionName() : QString(); }

    QPointer<HomeRecentRowItem> m_row;
};

QAccessibleInterface* rowFactory(const QString&, QObject* object)
{
    if (auto* row = qobject_cast<HomeRecentRowItem*>(object))
        return new HomeRecentRowAccessible(row);
    // Null passes the object on to the factories installed earlier, which keeps other items'
    // interfaces working.
    return nullptr;
}

}  // namespace

HomeRecentRowItem::HomeRecentRowItem(QQuickItem* parent) : QQuickItem(parent)
{
    // Installed after Qt Quick's own factory, so asked before it.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(rowFactory); });
}

void HomeRecentRowItem::setAccessibleName(const QString& name)
{
    if (name == m_accessibleName)
        return;
    m_accessibleName = name;
    emit accessibleNameChanged();
    // Sent after the new name is stored, since a client may read the name back while handling the
    // event.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void HomeRecentRowItem::setCopyActionName(const QString& name)
{
    if (name == m_copyActionName)
        return;
    m_copyActionName = name;
    emit copyActionNameChanged();
}

void HomeRecentRowItem::copyToClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

}  // namespace sovri
