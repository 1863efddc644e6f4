#pragma once

#include "core/model/hotkeys/HotkeyDefinition.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace sovri {

class AppSession;

// The shortcuts of one action as the session's preferences hold them, in stored order, for the
// shortcuts tab. Roles: definitionID, displayName, activation (case name), isHold, and the draft
// of the definition (keyCode, null for none; modifiers; usesFunctionKey; displayName) as `draft`.
// Follows every change of the preferences. User-interface thread only.
class HotkeyListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(sovri::AppSession* session READ session WRITE setSession NOTIFY sessionChanged)
    // By case name: "dictate", "translate", "pasteLastResult"…
    Q_PROPERTY(QString action READ action WRITE setAction NOTIFY actionChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The first definition's display name; empty without one.
    Q_PROPERTY(QString firstDisplayName READ firstDisplayName NOTIFY countChanged)

public:
    enum Role { definitionIDRole = Qt::UserRole + 1, displayNameRole, activationRole, isHoldRole, draftRole };

    explicit HotkeyListModel(QObject* parent = nullptr);

    AppSession* session() const { return m_session; }
    void setSession(AppSession* session);
    QString action() const;
    void setAction(const QString& action);
    int count() const { return int(m_rows.size()); }
    QString firstDisplayName() const { return m_rows.isEmpty() ? QString() : m_rows.front().displayName; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A definition's draft map, as the recorder card takes it.
    Q_INVOKABLE QVariant draftOf(int row) const;

signals:
    void sessionChanged();
    void actionChanged();
    void countChanged();

private:
    void reload();

    QPointer<AppSession> m_session;
    HotkeyAction m_action = HotkeyAction::dictate;
    QList<HotkeyDefinition> m_rows;
};

}  // namespace sovri
