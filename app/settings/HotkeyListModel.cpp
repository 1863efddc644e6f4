/*
 * Keeps a copy of the session's hotkeys filtered by one action and serves it to QML as rows. A
 * change of session, action or preferences leads to reload(), which rebuilds the copy and resets
 * the model only if the rows differ. Views read the copy, not the preferences, so the rows stay
 * stable between resets.
 */
#include "app/settings/HotkeyListModel.h"

#include "app/session/AppSession.h"

#include <QVariantMap>

namespace sovri {

HotkeyListModel::HotkeyListModel(QObject* parent) : QAbstractListModel(parent) {}

void HotkeyListModel::setSession(AppSession* session)
{
    if (m_session == session)
        return;
    // Without this the previous session's preference changes would go on triggering reloads here.
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    if (session)
        connect(session, &AppSession::preferencesChanged, this, &HotkeyListModel::reload);
    // The rows are replaced before sessionChanged goes out, so its handlers already read the new
    // session's rows. setAction keeps the same order.
    reload();
    emit sessionChanged();
}

QString HotkeyListModel::action() const { return json::caseName(m_action); }

void HotkeyListModel::setAction(const QString& action)
{
    const std::optional<HotkeyAction> value = json::caseNamed<HotkeyAction>(action);
    // An unknown name leaves the current action and rows as they are.
    if (!value || *value == m_action)
        return;
    m_action = *value;
    reload();
    emit actionChanged();
}

void HotkeyListModel::reload()
{
    QList<HotkeyDefinition> rows;
    if (m_session) {
        for (const HotkeyDefinition& definition : m_session->preferences().hotkeys) {
            if (definition.action == m_action)
                rows << definition;
        }
    }
    // The signal does not say what changed. An edit to another action's hotkey gives equal rows
    // here, and views keep their state.
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    // Sent even when the number of rows is the same, because firstDisplayName notifies through
    // this signal too: renaming the only hotkey must refresh it.
    emit countChanged();
}

int HotkeyListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant HotkeyListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const HotkeyDefinition& definition = m_rows[index.row()];
    switch (role) {
    case definitionIDRole: return definition.id();
    case displayNameRole: return definition.displayName;
    case activationRole: return json::caseName(definition.activation);
    case isHoldRole: return definition.activation == ShortcutActivation::hold;
    case draftRole: return draftOf(index.row());
    default: return {};
    }
}

QHash<int, QByteArray> HotkeyListModel::roleNames() const
{
    return {{definitionIDRole, "definitionID"},
            {displayNameRole, "displayName"},
            {activationRole, "activation"},
            {isHoldRole, "isHold"},
            {draftRole, "draft"}};
}

QVariant HotkeyListModel::draftOf(int row) const
{
    // QML can call this with any number, such as -1 for no selection, so both ends are checked.
    if (row < 0 || row >= m_rows.size())
        return {};
    const HotkeyDefinition& definition = m_rows[row];
    // An unset key code goes in as an invalid QVariant, so the entry is still there and a key code
    // of 0 stays distinct from none.
    return QVariantMap{{QStringLiteral("keyCode"), definition.keyCode ? QVariant(*definition.keyCode) : QVariant()},
                       {QStringLiteral("modifiers"), definition.modifiers},
                       {QStringLiteral("usesFunctionKey"), definition.usesFunctionKey},
                       {QStringLiteral("displayName"), definition.displayName}};
}

}  // namespace sovri
