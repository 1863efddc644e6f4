#pragma once

class QQmlEngine;

namespace sovri {

// Makes the kit's images available to an engine's views (image://sovri-glyph/…, image://sovri-app-icon/…).
void installKitImageProviders(QQmlEngine* engine);

}  // namespace sovri
