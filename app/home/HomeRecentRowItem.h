#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace sovri {

// The base of a recent-result row of the home page. Qt Quick's accessibility offers no named
// actions of our own, so the row's accessible interface is ours: one button, its children hidden,
// that presses (opens) and offers "复制" (copies).
class HomeRecentRowItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString accessibleName READ accessibleName WRITE setAccessibleName NOTIFY accessibleNameChanged)
    // The copy action's name, localised by the view.
    Q_PROPERTY(QString copyActionName READ copyActionName WRITE setCopyActionName NOTIFY copyActionNameChanged)

public:
    explicit HomeRecentRowItem(QQuickItem* parent = nullptr);

    QString accessibleName() const { return m_accessibleName; }
    void setAccessibleName(const QString& name);
    QString copyActionName() const { return m_copyActionName; }
    void setCopyActionName(const QString& name);

    // The general clipboard holds `text` alone, as plain text (an empty text too).
    Q_INVOKABLE static void copyToClipboard(const QString& text);

signals:
    void accessibleNameChanged();
    void copyActionNameChanged();
    void open();
    void copy();

private:
    QString m_accessibleName;
    QString m_copyActionName;
};

}  // namespace sovri
