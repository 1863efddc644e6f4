/*
 * Draws the tray icon from a template pair, coloured and optionally ringed, or falls back to a
 * theme icon. show() and setTint() store their values and call redraw() only if the visible
 * picture would be affected. redraw() asks the loader for the pair and records in m_showsTemplate
 * which kind is shown, and both callers use that to judge the next change.
 */
#include "app/tray/SovriMenuBarIcon.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include <utility>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(trayIconLog, "app.sovri.mac.tray")

QImage filled(QImage image, const QColor& tint)
{
    QPainter painter(&image);
    // SourceIn paints the tint only as far as the image's own alpha reaches, so the shape and its
    // soft edges stay while the original colours are lost.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in device-independent units: a 36-pixel image at ratio 2 is covered by an
    // 18 × 18 rectangle.
    painter.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), tint);
    painter.end();
    return image;
}

// The drawing over its own silhouette grown by one point: one device pixel at ratio 1, two at 2.
QImage outlined(const QImage& image, const QColor& tint)
{
    const qreal ratio = image.devicePixelRatio();
    const int radius = std::max(1, qRound(ratio));
    QImage ink = filled(image, tint);
    QImage halo = filled(image, SovriMenuBarIcon::outlineColor(tint));
    // At ratio 1 the offsets below count single pixels; at ratio 2 an offset of 1 would move the
    // halo by two. The result gets the real ratio back at the end.
    ink.setDevicePixelRatio(1);
    halo.setDevicePixelRatio(1);
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    // A QImage created by size starts with undefined pixels.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // Stamps the halo in a rough disc. Radius 1 has the limit 1 and gives 5 stamps, without the
    // diagonals; radius 2 has the limit 4 + 1 = 5, so (1, 2) is in and only the four corners are
    // left out, giving 21.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (dx * dx + dy * dy <= radius * radius + radius / 2)
                painter.drawImage(QPoint(dx, dy), halo);
    // The ink goes last, or the halo would cover it.
    painter.drawImage(QPoint(0, 0), ink);
    painter.end();
    result.setDevicePixelRatio(ratio);
    return result;
}

QPixmap drawn(const QImage& image, const QColor& tint, bool outline)
{
    return QPixmap::fromImage(outline ? outlined(image, tint) : filled(image, tint));
}

}  // namespace

SovriMenuBarIcon::SovriMenuBarIcon(SovriMenuBarTemplateImageLoader loader, QObject* parent)
    : QObject(parent), m_loader(std::move(loader))
{
}

QIcon SovriMenuBarIcon::tinted(const SovriMenuBarTemplateImageLoader::TemplateImage& image, const QColor& tint,
                               bool outlined)
{
    QIcon icon;
    icon.addPixmap(drawn(image.base, tint, outlined));
    icon.addPixmap(drawn(image.retina, tint, outlined));
    return icon;
}

QColor SovriMenuBarIcon::outlineColor(const QColor& tint)
{
    // Lightness runs from 0 to 255, so the split is at the middle: black (0) gets a white outline.
    return tint.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

void SovriMenuBarIcon::show(const QString& assetName, const QString& fallbackIconName, const QString& accessibilityLabel)
{
    // A new fallback matters only while it is shown.
    const bool changed = assetName != m_assetName || (!m_showsTemplate && fallbackIconName != m_fallbackIconName);
    m_assetName = assetName;
    m_fallbackIconName = fallbackIconName;
    // The first call must draw even if the names equal the members' initial values.
    if (!m_drawn || changed)
        redraw();
    if (m_trayIcon.toolTip() != accessibilityLabel)
        m_trayIcon.setToolTip(accessibilityLabel);
}

void SovriMenuBarIcon::setTint(const QColor& tint, bool outlined)
{
    if (tint == m_tint && outlined == m_outlined)
        return;
    m_tint = tint;
    m_outlined = outlined;
    // Before the first show() there is nothing to draw, and a theme icon is not tinted. The stored
    // values apply at the next redraw().
    if (m_drawn && m_showsTemplate)
        redraw();
}

void SovriMenuBarIcon::redraw()
{
    m_drawn = true;
    // Two folder lookups and one cache lookup; the files are decoded once.
    if (const auto image = m_loader.loadTemplateImage(m_assetName)) {
        m_showsTemplate = true;
        m_trayIcon.setIcon(tinted(*image, m_tint, m_outlined));
        return;
    }
    m_showsTemplate = false;
    const QIcon fallback = QIcon::fromTheme(m_fallbackIconName);
    // The exchange runs only when the theme icon is missing too, so this is logged at most once
    // per object.
    if (fallback.isNull() && !std::exchange(m_reportedMissing, true))
        qCInfo(trayIconLog) << "neither the tray image" << m_assetName << "nor the theme icon" << m_fallbackIconName;
    m_trayIcon.setIcon(fallback);
}

}  // namespace sovri
