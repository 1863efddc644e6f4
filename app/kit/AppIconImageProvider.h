#pragma once

#include "core/model/ApplicationDescriptor.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QQuickImageProvider>

#include <optional>

namespace sovri {

// The icons of other applications by desktop-file id, from the application catalogue the session
// has loaded (never a scan of the data folders on the UI thread). Every id looked up once the
// catalogue is there keeps its answer, icon or none, for the rest of the run. A lookup before the
// catalogue has arrived is not a miss: it answers "none" without remembering it, and `revision`
// moves when the catalogue comes so that views look again. UI thread only.
class AppIconCatalog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool loaded READ loaded NOTIFY revisionChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    static AppIconCatalog* shared();
    static AppIconCatalog* create(QQmlEngine*, QJSEngine*);

    bool loaded() const { return m_loaded; }
    int revision() const { return m_revision; }

    // The session's catalogue; the first call marks it loaded. Later calls add applications that
    // were not known but replace no answer already given.
    void setApplications(const QList<ApplicationDescriptor>& applications);

    std::optional<QImage> icon(const QString& bundleIdentifier);
    Q_INVOKABLE bool hasIcon(const QString& bundleIdentifier) { return icon(bundleIdentifier).has_value(); }

    // How many ids have a remembered answer (for tests).
    qsizetype cachedCount() const { return m_cache.size(); }

signals:
    void revisionChanged();

private:
    // One per process; QML reaches it through create().
    AppIconCatalog() = default;

    bool m_loaded = false;
    int m_revision = 0;
    QHash<QString, QByteArray> m_iconData;              // id → encoded icon of the catalogue
    QHash<QString, std::optional<QImage>> m_cache;      // id → answer given
};

// image://sovri-app-icon/<id>: the catalogue's icon of the id (the query is ignored: it only makes
// a view reload when the catalogue's revision moves).
class AppIconImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* kProviderId = "sovri-app-icon";
    AppIconImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace sovri
