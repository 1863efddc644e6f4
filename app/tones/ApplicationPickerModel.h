#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace sovri {

class AppSession;

// The application picker's list: the session's applications grouped by the picker's rules
// (frequent, running, installed) for the search text, without the excluded ones and without us.
// `rows` is flat for a ListView: a header row (kind "header", `section` the section's case name)
// before each section's application rows (kind "application", bundleIdentifier, name).
class ApplicationPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    Q_PROPERTY(QStringList excludedBundleIdentifiers READ excludedBundleIdentifiers WRITE
                   setExcludedBundleIdentifiers NOTIFY rowsChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY rowsChanged)

public:
    explicit ApplicationPickerModel(QObject* parent = nullptr);

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    const QStringList& excludedBundleIdentifiers() const { return m_excluded; }
    void setExcludedBundleIdentifiers(const QStringList& value);
    const QString& query() const { return m_query; }
    void setQuery(const QString& value);
    QVariantList rows() const;
    bool isEmpty() const;
    // The application with that id as the session lists it, as a map (bundleIdentifier, name).
    Q_INVOKABLE QVariantMap application(const QString& bundleIdentifier) const;

signals:
    void sessionChanged();
    void rowsChanged();

private:
    QPointer<AppSession> m_session;
    QStringList m_excluded;
    QString m_query;
};

}  // namespace sovri
