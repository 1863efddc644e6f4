/*
 * Turns an application id from an image URL into a rounded icon. A request is decoded to an id and
 * looked up in the cache, which tries its own found icons, then the session's catalogue, then the
 * icon theme; the result is clipped to a rounded square for each request, so the cache holds icons
 * unclipped. The catalogue reaches the cache through a callback that reports nothing until the
 * session has announced its applications. Installing the provider on an engine ties these pieces
 * together.
 */
#include "app/hud/HUDApplicationIconProvider.h"

#include "app/session/AppSession.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QQmlEngine>
#include <QUrl>

#include <algorithm>

namespace sovri {

namespace {

const QLatin1String windowClassPrefix("wmclass.");

// Remembers whether the session has reported its catalogue: an empty list before that is no
// catalogue, an empty list after it is one without applications.
class CatalogArrival : public QObject {
public:
    // A session whose list is already filled counts as arrived at once, since its change signal
    // may have fired before this object connected. The session is the parent, so both are
    // destroyed together.
    explicit CatalogArrival(AppSession* session)
        : QObject(session), arrived(!session->availableApplications().isEmpty())
    {
        connect(session, &AppSession::availableApplicationsChanged, this, [this] { arrived = true; });
    }
    bool arrived;
};

}  // namespace

HUDApplicationIconCache::HUDApplicationIconCache(CatalogSource catalog, ThemeIconSource theme)
    : m_catalog(std::move(catalog)), m_theme(std::move(theme))
{
}

QImage HUDApplicationIconCache::icon(const QString& bundleIdentifier)
{
    if (bundleIdentifier.isEmpty())
        return {};
    // A kept icon wins over later catalogue changes for as long as this cache lives.
    if (const auto found = m_found.constFind(bundleIdentifier); found != m_found.constEnd())
        return *found;
    QImage image;
    if (const std::optional<QList<ApplicationDescriptor>> applications = m_catalog ? m_catalog() : std::nullopt) {
        for (const ApplicationDescriptor& application : *applications) {
            // An entry without icon data is passed over. The first one with data ends the search
            // even if it fails to decode; the image is then null and the theme is tried.
            if (application.bundleIdentifier == bundleIdentifier && application.iconData) {
                image = QImage::fromData(*application.iconData);
                break;
            }
        }
    }
    if (image.isNull() && m_theme) {
        for (const QString& name : themeNames(bundleIdentifier)) {
            image = m_theme(name, iconSide);
            if (!image.isNull())
                break;
        }
    }
    // Only a found icon is kept; a miss is asked again next time.
    if (!image.isNull())
        m_found.insert(bundleIdentifier, image);
    return image;
}

QStringList HUDApplicationIconCache::themeNames(const QString& bundleIdentifier)
{
    if (bundleIdentifier.startsWith(windowClassPrefix)) {
        const QString windowClass = bundleIdentifier.mid(windowClassPrefix.size());
        return windowClass.isEmpty() ? QStringList() : QStringList{windowClass};
    }
    // A name with a path would make the theme read that file.
    if (bundleIdentifier.contains(QLatin1Char('/')))
        return {};
    return {bundleIdentifier};
}

QImage HUDApplicationIconCache::themeIcon(const QString& name, int side)
{
    // QIcon draws through pixmaps: only with a GUI application, on its thread.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        || QIcon::themeName().isEmpty())
        return {};
    const QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        return {};
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is returned, so no painter is still
        // active on it.
        QPainter painter(&image);
        icon.paint(&painter, QRect(0, 0, side, side));
    }
    return image;
}

HUDApplicationIconProvider::HUDApplicationIconProvider(std::shared_ptr<HUDApplicationIconCache> cache)
    : QQuickImageProvider(QQuickImageProvider::Image), m_cache(std::move(cache))
{
}

QImage HUDApplicationIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Without a "?" indexOf gives -1, and left(-1) keeps the whole id. The query is cut before
    // decoding, so an encoded "%3F" stays part of the id.
    const QString bundleIdentifier = QUrl::fromPercentEncoding(id.left(id.indexOf(QLatin1Char('?'))).toUtf8());
    QImage image = m_cache->icon(bundleIdentifier);
    if (!image.isNull()) {
        // A 40×20 request gives side 20; a request with a missing or zero dimension uses the
        // image's longer side, so 64×48 gives 64.
        const int side = requestedSize.isValid() && !requestedSize.isEmpty()
                           ? std::min(requestedSize.width(), requestedSize.height())
                           : std::max(image.width(), image.height());
        image = roundedSquare(image, side);
    }
    if (size)
        *size = image.size();
    return image;
}

QImage HUDApplicationIconProvider::roundedSquare(const QImage& image, int side)
{
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The image as the fill of the rounded square: soft edges, corners left transparent.
    QBrush fill(scaled);
    // Moves the brush origin to centre the image: 64×32 scaled for side 64 shifts down by 16.
    fill.setTransform(QTransform::fromTranslate((side - scaled.width()) / 2.0, (side - scaled.height()) / 2.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // Side 64 gives a radius of 16.
    const qreal radius = side * 5.0 / 20.0;
    painter.drawRoundedRect(QRectF(0, 0, side, side), radius, radius);
    painter.end();
    return square;
}

HUDApplicationIconCache::CatalogSource HUDApplicationIconProvider::catalogOf(AppSession* session)
{
    // The callback may outlive the session, so it holds guarded pointers and reports no catalogue
    // once the session is gone.
    QPointer<AppSession> guarded = session;
    QPointer<CatalogArrival> arrival = session ? new CatalogArrival(session) : nullptr;
    return [guarded, arrival]() -> std::optional<QList<ApplicationDescriptor>> {
        if (!guarded || !arrival || !arrival->arrived)
            return std::nullopt;
        return guarded->availableApplications();
    };
}

void HUDApplicationIconProvider::install(QQmlEngine* engine, AppSession* session)
{
    // The first installation wins: a later call with another session leaves the existing provider
    // in place.
    if (!engine || engine->imageProvider(QLatin1String(providerId)))
        return;
    // The engine takes ownership of the provider.
    engine->addImageProvider(QLatin1String(providerId),
                             new HUDApplicationIconProvider(std::make_shared<HUDApplicationIconCache>(catalogOf(session))));
}

}  // namespace sovri
