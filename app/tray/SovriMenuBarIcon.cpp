#include "app/tray/SovriMenuBarIcon.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>

#include <utility>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(trayIconLog, "app.sovri.mac.tray")

QPixmap filled(QImage image, const QColor& tint)
{
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), tint);
    painter.end();
    return QPixmap::fromImage(std::move(image));
}

}  // namespace

SovriMenuBarIcon::SovriMenuBarIcon(SovriMenuBarTemplateImageLoader loader, QObject* parent)
    : QObject(parent), m_loader(std::move(loader))
{
}

QIcon SovriMenuBarIcon::tinted(const SovriMenuBarTemplateImageLoader::TemplateImage& image, const QColor& tint)
{
    QIcon icon;
    icon.addPixmap(filled(image.base, tint));
    icon.addPixmap(filled(image.retina, tint));
    return icon;
}

void SovriMenuBarIcon::show(const QString& assetName, const QString& fallbackIconName, const QString& accessibilityLabel)
{
    // A new fallback matters only while it is shown.
    const bool changed = assetName != m_assetName || (!m_showsTemplate && fallbackIconName != m_fallbackIconName);
    m_assetName = assetName;
    m_fallbackIconName = fallbackIconName;
    if (!m_drawn || changed)
        redraw();
    if (m_trayIcon.toolTip() != accessibilityLabel)
        m_trayIcon.setToolTip(accessibilityLabel);
}

void SovriMenuBarIcon::setTint(const QColor& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    if (m_drawn && m_showsTemplate)
        redraw();
}

void SovriMenuBarIcon::redraw()
{
    m_drawn = true;
    // Two folder lookups and one cache lookup; the files are decoded once.
    if (const auto image = m_loader.loadTemplateImage(m_assetName)) {
        m_showsTemplate = true;
        m_trayIcon.setIcon(tinted(*image, m_tint));
        return;
    }
    m_showsTemplate = false;
    const QIcon fallback = QIcon::fromTheme(m_fallbackIconName);
    if (fallback.isNull() && !std::exchange(m_reportedMissing, true))
        qCInfo(trayIconLog) << "neither the tray image" << m_assetName << "nor the theme icon" << m_fallbackIconName;
    m_trayIcon.setIcon(fallback);
}

}  // namespace sovri
