#pragma once

#include "app/tray/SovriMenuBarTemplateImageLoader.h"

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

namespace sovri {

// The program's one tray icon. It draws a template image of our own, filled with the tint (tray
// hosts do not tint pictures themselves) and, where the panel's colour is unknown, ringed by an
// outline of the opposite lightness so that it shows on dark and light panels alike; or the freedesktop icon its owner names for when the
// template cannot be had; the accessibility label is the tooltip. The owner wires the menu and the
// clicks to trayIcon(). Used on the user-interface thread only.
class SovriMenuBarIcon final : public QObject {
    Q_OBJECT

public:
    explicit SovriMenuBarIcon(SovriMenuBarTemplateImageLoader loader = SovriMenuBarTemplateImageLoader(),
                              QObject* parent = nullptr);

    // Shows `assetName`'s template, else the theme icon `fallbackIconName`, with the tooltip
    // `accessibilityLabel`. Nothing is sent to the tray when nothing changed.
    void show(const QString& assetName, const QString& fallbackIconName, const QString& accessibilityLabel);
    // The colour of the drawing and whether an outline rings it; a change redraws the icon.
    void setTint(const QColor& tint, bool outlined = false);
    QColor tint() const { return m_tint; }
    bool isOutlined() const { return m_outlined; }

    QSystemTrayIcon& trayIcon() { return m_trayIcon; }
    // Whether the icon shown is a template (false: the fallback).
    bool showsTemplate() const { return m_showsTemplate; }
    SovriMenuBarTemplateImageLoader& loader() { return m_loader; }

    // `image`'s drawing filled with `tint`, at both resolutions, outlined when asked.
    static QIcon tinted(const SovriMenuBarTemplateImageLoader::TemplateImage& image, const QColor& tint,
                        bool outlined = false);
    // The outline around a drawing in `tint`: white around a dark one, black around a light one.
    static QColor outlineColor(const QColor& tint);

private:
    void redraw();

    SovriMenuBarTemplateImageLoader m_loader;
    QSystemTrayIcon m_trayIcon;
    QString m_assetName;
    QString m_fallbackIconName;
    QColor m_tint = Qt::black;
    bool m_outlined = false;
    bool m_showsTemplate = false;
    bool m_drawn = false;
    bool m_reportedMissing = false;
};

}  // namespace sovri
