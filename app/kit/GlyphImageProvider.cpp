/*
 * Renders SVG resources as single-colour images. `requestImage` splits the id into a name and a
 * colour and settles the size, then `render` draws the artwork and replaces its colours while
 * keeping its alpha. Failure is a null image from `render`, but a transparent one from
 * `requestImage`.
 */
#include "app/kit/GlyphImageProvider.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace sovri {
namespace {

Q_LOGGING_CATEGORY(glyphLog, "sovri.kit.glyph")

QString resourcePath(const QString& name)
{
    return QStringLiteral(":/images/") + name + QStringLiteral(".svg");
}

// Requests may come from the image loader's thread.
void warnOnce(const QString& name)
{
    // The lock guards the set across threads, including the check and insert that together make a
    // name warn once.
    static QMutex mutex;
    static QSet<QString> warned;
    QMutexLocker lock(&mutex);
    if (!warned.contains(name)) {
        warned.insert(name);
        qCWarning(glyphLog) << "no artwork named" << name;
    }
}

}  // namespace

GlyphImageProvider::GlyphImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

bool GlyphImageProvider::exists(const QString& name)
{
    // Refusing ".." keeps a name from climbing out of the images folder.
    return !name.contains(QLatin1String("..")) && QFile::exists(resourcePath(name));
}

QImage GlyphImageProvider::render(const QString& name, QSize pixelSize, const QColor& color)
{
    if (!exists(name)) {
        warnOnce(name);
        return {};
    }
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid()) {
        warnOnce(name);
        return {};
    }
    // An empty size has a width or height of 0 or less; the artwork's default size then replaces
    // both.
    if (pixelSize.isEmpty())
        pixelSize = renderer.defaultSize();
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and leftovers would count as coverage in the fill
    // below.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixelSize)));
    // Only the artwork's coverage counts: fill it with the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn multiplies the colour by the alpha already drawn: a half-covered pixel filled with
    // opaque red becomes half-transparent red.
    painter.fillRect(image.rect(), color);
    painter.end();
    return image;
}

QImage GlyphImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const qsizetype query = id.indexOf(QLatin1Char('?'));
    // With no query the index is -1 and `left` returns the whole id.
    const QString name = id.left(query);
    QColor color(Qt::black);
    if (query >= 0) {
        const QString value = QUrlQuery(id.mid(query + 1)).queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded);
        if (QColor::isValidColorName(value))
            color = QColor::fromString(value);
    }
    QSize pixels = requestedSize;
    // One missing side is copied from the other, so a request of 0 × 24 becomes 24 × 24. If both
    // are missing the size stays empty and `render` picks the artwork's own.
    if (pixels.width() <= 0 && pixels.height() > 0)
        pixels.setWidth(pixels.height());
    if (pixels.height() <= 0 && pixels.width() > 0)
        pixels.setHeight(pixels.width());
    QImage image = render(name, pixels, color);
    // An unknown name draws nothing; a null image would have the view log once more per item.
    if (image.isNull()) {
        image = QImage(pixels.isEmpty() ? QSize(1, 1) : pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size)
        *size = image.size();
    return image;
}

}  // namespace sovri
