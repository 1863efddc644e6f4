#pragma once

#include "app/history/HistoryEntriesFollower.h"
#include "core/model/history/HistoryEntry.h"

#include <QAbstractListModel>
#include <QDate>
#include <QLocale>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace sovri {

class AppSession;

// The session's loaded history list with the rows' presentation: the day each entry belongs to
// (worked out once per inserted row), its main text, its secondary line and its failure badge.
// A page appended arrives as rows inserted; a shorter or reordered list (a reload after a
// deletion) as the rows removed and inserted by id, so that a view keeps its place. The texts
// follow `locale`. User-interface thread only.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    // The interface language ("zh-Hans" or "en").
    Q_PROPERTY(QString locale READ localeName WRITE setLocaleName NOTIFY localeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        EntryIDRole = Qt::UserRole + 1,
        DayKeyRole,
        DisplayTextRole,
        MetaLineRole,
        IsFailedRole,
        BadgeTextRole,
        IsDimmedRole,
        BundleIdentifierRole,
        ApplicationNameRole,
    };

    explicit HistoryListModel(QObject* parent = nullptr);

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    void setSession(AppSession* session);
    QString localeName() const { return m_localeName; }
    void setLocaleName(const QString& name);
    int count() const { return int(m_rows.size()); }

    const HistoryEntry& entryAt(int row) const { return m_rows.at(row).entry; }
    int rowOf(const QString& id) const;

    // "今天", "昨天" or the medium date of a day key ("yyyy-MM-dd").
    Q_INVOKABLE QString dayTitle(const QString& dayKey) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sessionChanged();
    void localeChanged();
    void countChanged();

private:
    struct Row {
        HistoryEntry entry;
        QString dayKey;
    };
    Row makeRow(const HistoryEntry& entry) const;
    void follow();
    void appendFromSource(int first, int last);
    void updateFromSource(int first, int last);
    // Brings the rows to the session's list by removals and insertions keyed by id; a list whose
    // kept entries changed order, or that keeps none of them, is a reset.
    void synchronise();
    void replaceAll(const QList<HistoryEntry>& source);
    QLocale locale() const;

    QPointer<AppSession> m_session;
    QString m_localeName = QStringLiteral("zh-Hans");
    QList<Row> m_rows;
    HistoryEntriesFollower m_follower;
};

}  // namespace sovri
