#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>

#include <functional>
#include <utility>

namespace sovri {

// The QML face of a list of values held by the session. Assigning a list tells views only what
// differs: an equal list nothing, a list that extends the old one the inserted rows, a list of the
// same length the changed rows, anything else a reset.
class ValueListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }

signals:
    void countChanged();
};

template<typename T> class ValueListModel final : public ValueListModelBase {
public:
    // The value of one role of one row.
    using RowData = std::function<QVariant(const T& value, int role)>;

    ValueListModel(QHash<int, QByteArray> roles, RowData rowData, QObject* parent = nullptr)
        : ValueListModelBase(parent), m_roles(std::move(roles)), m_rowData(std::move(rowData))
    {
    }

    const QList<T>& values() const { return m_values; }

    // Returns false, and tells nobody, when the list equals the current one.
    bool assign(QList<T> values)
    {
        if (values == m_values)
            return false;
        const qsizetype oldCount = m_values.size();
        if (values.size() > oldCount && std::equal(m_values.cbegin(), m_values.cend(), values.cbegin())) {
            beginInsertRows({}, int(oldCount), int(values.size() - 1));
            m_values = std::move(values);
            endInsertRows();
            emit countChanged();
        } else if (values.size() == oldCount) {
            QList<T> old = std::exchange(m_values, std::move(values));
            announceChangedRuns(old);
        } else {
            beginResetModel();
            m_values = std::move(values);
            endResetModel();
            emit countChanged();
        }
        return true;
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_values.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        return m_rowData(m_values.at(index.row()), role);
    }

    QHash<int, QByteArray> roleNames() const override { return m_roles; }

private:
    // One dataChanged per run of adjacent changed rows.
    void announceChangedRuns(const QList<T>& old)
    {
        qsizetype row = 0;
        while (row < m_values.size()) {
            if (m_values.at(row) == old.at(row)) {
                ++row;
                continue;
            }
            const qsizetype first = row;
            while (row < m_values.size() && !(m_values.at(row) == old.at(row)))
                ++row;
            emit dataChanged(index(int(first)), index(int(row - 1)));
        }
    }

    QHash<int, QByteArray> m_roles;
    RowData m_rowData;
    QList<T> m_values;
};

}  // namespace sovri
