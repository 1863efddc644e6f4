#pragma once

// The view tests' way into a Qt Quick scene: items found by object name, text typed as keys.

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

namespace sovri {

// The first item called `name` in the item tree at or under `root` (what the window shows and
// assistive technology reads), or null.
inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root || root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// Every item called `name` at or under `root`, in tree order.
inline QList<QQuickItem*> findItems(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    if (!root)
        return found;
    if (root->objectName() == name)
        found.append(root);
    for (QQuickItem* child : root->childItems())
        found.append(findItems(child, name));
    return found;
}

// Typed into the focused item, one key at a time (ASCII only).
inline void typeText(QQuickWindow* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

}  // namespace sovri
