#pragma once

#include "app/session/ValueListModel.h"
#include "core/model/ApplicationDescriptor.h"
#include "core/model/dictionary/DictionaryEntry.h"
#include "core/model/dictionary/DictionarySuggestion.h"
#include "core/model/history/HistoryEntry.h"
#include "core/model/speech/AudioInputDevice.h"

#include <QByteArray>
#include <QList>
#include <QVariantMap>

#include <functional>
#include <utility>

namespace sovri {

// The roles each list of the session offers QML: a name and how to read it from one value.
template<typename T> using SessionListRole = std::pair<QByteArray, std::function<QVariant(const T&)>>;

const QList<SessionListRole<HistoryEntry>>& historyEntryRoles();
const QList<SessionListRole<DictionaryEntry>>& dictionaryEntryRoles();
const QList<SessionListRole<DictionarySuggestion>>& dictionarySuggestionRoles();
const QList<SessionListRole<ApplicationDescriptor>>& applicationDescriptorRoles();
const QList<SessionListRole<AudioInputDevice>>& audioInputDeviceRoles();

template<typename T> ValueListModel<T>* makeSessionListModel(const QList<SessionListRole<T>>& roles, QObject* parent)
{
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + int(i), roles.at(i).first);
    auto rowData = [roles](const T& value, int role) -> QVariant {
        const qsizetype i = role - (Qt::UserRole + 1);
        return i >= 0 && i < roles.size() ? roles.at(i).second(value) : QVariant();
    };
    return new ValueListModel<T>(std::move(names), std::move(rowData), parent);
}

// One value as a map of its roles, for lists handed to QML whole.
template<typename T> QVariantMap sessionListRow(const QList<SessionListRole<T>>& roles, const T& value)
{
    QVariantMap row;
    for (const auto& [name, read] : roles)
        row.insert(QString::fromLatin1(name), read(value));
    return row;
}

}  // namespace sovri
