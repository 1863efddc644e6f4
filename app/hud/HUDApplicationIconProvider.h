#pragma once

#include "core/model/ApplicationDescriptor.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QQuickImageProvider>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace sovri {

class AppSession;

// The icons of the applications the HUD writes into, by desktop-file id. Unlike the kit's
// catalogue only found icons are kept: an id without an icon is looked up again next time, so an
// application installed meanwhile, or a catalogue that arrives later, shows its icon. The lookup
// runs when an image loads, never per frame: the icon the session's loaded catalogue drew from the
// entry's Icon=, else the icon theme's icon named by the id. It reads no file of its own and makes
// no bus call. User-interface thread only (views must load it synchronously).
class HUDApplicationIconCache {
public:
    // The applications as the session last loaded them; absent while no catalogue has arrived.
    using CatalogSource = std::function<std::optional<QList<ApplicationDescriptor>>()>;
    // The theme's icon of a name, drawn at `side`; a null image when the theme has none.
    using ThemeIconSource = std::function<QImage(const QString& name, int side)>;

    explicit HUDApplicationIconCache(CatalogSource catalog, ThemeIconSource theme = themeIcon);

    // Null for no id or no icon.
    QImage icon(const QString& bundleIdentifier);

    qsizetype cachedCount() const { return m_found.size(); }
    bool isCached(const QString& bundleIdentifier) const { return m_found.contains(bundleIdentifier); }

    // The icon theme's icon (QIcon::fromTheme) at `side` by `side`.
    static QImage themeIcon(const QString& name, int side);
    // The theme icon names tried for an id: the id itself, and for a window without a desktop
    // entry ("wmclass.<class>") its class.
    static QStringList themeNames(const QString& bundleIdentifier);

    static constexpr int iconSide = 64;

private:
    CatalogSource m_catalog;
    ThemeIconSource m_theme;
    QHash<QString, QImage> m_found;
};

// image://sovri-hud-app-icon/<percent-encoded id>[?revision]: the cache above over a session's
// loaded catalogue (the query only makes a view ask again), clipped to the HUD's rounded square
// (corner radius 5/20 of the side): the software renderer cannot clip an Image item.
class HUDApplicationIconProvider final : public QQuickImageProvider {
public:
    static constexpr const char* providerId = "sovri-hud-app-icon";

    explicit HUDApplicationIconProvider(std::shared_ptr<HUDApplicationIconCache> cache);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    const std::shared_ptr<HUDApplicationIconCache>& cache() const { return m_cache; }

    // `image` scaled to `side` (keeping its aspect) and centred in a transparent square whose
    // corners are cut by the rounded square.
    static QImage roundedSquare(const QImage& image, int side);

    // The catalogue of `session`: present once the session has reported its applications.
    static HUDApplicationIconCache::CatalogSource catalogOf(AppSession* session);
    // Adds the provider for `session` to `engine` unless it has one.
    static void install(QQmlEngine* engine, AppSession* session);

private:
    std::shared_ptr<HUDApplicationIconCache> m_cache;
};

}  // namespace sovri
