#pragma once

#include <QColor>
#include <QQuickImageProvider>

namespace sovri {

// image://sovri-glyph/<name>?color=<colour>: the one-colour artwork :/images/<name>.svg (glyphs,
// cursor layers, symbols/<symbol name>) rendered at the requested pixel size and filled with the
// colour. An unknown name yields an empty image and is logged once.
class GlyphImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* kProviderId = "sovri-glyph";

    GlyphImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The artwork of `name` at `pixelSize` (its own size when empty), tinted with `color`.
    static QImage render(const QString& name, QSize pixelSize, const QColor& color);
    static bool exists(const QString& name);
};

}  // namespace sovri
