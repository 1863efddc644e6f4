/*
 * Answers icon requests from encoded data handed over by `setApplications`, decoding an icon only
 * when it is first asked for. `AppIconImageProvider` turns an image URL's id into a lookup in the
 * shared catalogue and scales the result. Both positive and negative answers are cached once the
 * catalogue is loaded.
 */
#include "app/kit/AppIconImageProvider.h"

#include <QUrl>

namespace sovri {

AppIconCatalog* AppIconCatalog::shared()
{
    static AppIconCatalog* instance = new AppIconCatalog;
    return instance;
}

AppIconCatalog* AppIconCatalog::create(QQmlEngine*, QJSEngine*)
{
    AppIconCatalog* instance = shared();
    // Without this the QML engine could take ownership and delete the process-wide object.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

void AppIconCatalog::setApplications(const QList<ApplicationDescriptor>& applications)
{
    for (const ApplicationDescriptor& application : applications) {
        // The first data stored for an id wins; a repeated id does not replace it.
        if (application.iconData && !m_iconData.contains(application.bundleIdentifier))
            m_iconData.insert(application.bundleIdentifier, *application.iconData);
    }
    const bool first = !m_loaded;
    m_loaded = true;
    if (first) {
        ++m_revision;
        emit revisionChanged();
    }
}

std::optional<QImage> AppIconCatalog::icon(const QString& bundleIdentifier)
{
    if (bundleIdentifier.isEmpty())
        return std::nullopt;
    // A cached `nullopt` is a hit too, so a missing or undecodable icon is not tried again.
    if (const auto cached = m_cache.constFind(bundleIdentifier); cached != m_cache.constEnd())
        return *cached;
    if (!m_loaded)
        return std::nullopt;
    std::optional<QImage> answer;
    if (const auto data = m_iconData.constFind(bundleIdentifier); data != m_iconData.constEnd()) {
        QImage image = QImage::fromData(*data);
        if (!image.isNull())
            answer = std::move(image);
    }
    m_cache.insert(bundleIdentifier, answer);
    return answer;
}

AppIconImageProvider::AppIconImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage AppIconImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Without a "?" `indexOf` gives -1, and `left(-1)` keeps the whole id.
    const QString bundleIdentifier = QUrl::fromPercentEncoding(id.left(id.indexOf(QLatin1Char('?'))).toUtf8());
    QImage image = AppIconCatalog::shared()->icon(bundleIdentifier).value_or(QImage());
    if (!image.isNull() && requestedSize.isValid() && !requestedSize.isEmpty())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size)
        *size = image.size();
    return image;
}

}  // namespace sovri
