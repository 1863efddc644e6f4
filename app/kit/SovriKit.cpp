/*
 * Registers both image providers with an engine, each under the id that its image URLs use.
 */
#include "app/kit/SovriKit.h"

#include "app/kit/AppIconImageProvider.h"
#include "app/kit/GlyphImageProvider.h"

#include <QQmlEngine>

namespace sovri {

void installKitImageProviders(QQmlEngine* engine)
{
    // The check makes a repeated call harmless to the provider in use; the engine owns what is
    // added.
    if (!engine->imageProvider(QLatin1String(GlyphImageProvider::kProviderId)))
        engine->addImageProvider(QLatin1String(GlyphImageProvider::kProviderId), new GlyphImageProvider);
    if (!engine->imageProvider(QLatin1String(AppIconImageProvider::kProviderId)))
        engine->addImageProvider(QLatin1String(AppIconImageProvider::kProviderId), new AppIconImageProvider);
}

}  // namespace sovri
