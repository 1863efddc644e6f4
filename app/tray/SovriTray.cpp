#include "app/tray/SovriTray.h"

#include "app/SovriApplication.h"
#include "app/localization/LocalizedStrings.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>

namespace sovri {

namespace {

enum class PhaseGroup { idle, listening, processing, failed };

PhaseGroup groupOf(const QString& phase)
{
    if (phase == QLatin1String("listening"))
        return PhaseGroup::listening;
    if (phase == QLatin1String("transcribing") || phase == QLatin1String("enhancing") || phase == QLatin1String("inserting"))
        return PhaseGroup::processing;
    if (phase == QLatin1String("failed"))
        return PhaseGroup::failed;
    return PhaseGroup::idle;
}

// A one-colour mark per phase for desktops without an icon theme: bars, a dot, three dots, a
// triangle with a bar.
QIcon drawnIcon(PhaseGroup group)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink(0xd8, 0xd8, 0xd8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        const qreal s = size;
        switch (group) {
        case PhaseGroup::idle: {
            const qreal heights[] = {0.3, 0.6, 0.9, 0.6, 0.3};
            const qreal bar = s / 9.0;
            for (int i = 0; i < 5; ++i) {
                const qreal h = heights[i] * s;
                painter.drawRoundedRect(QRectF(bar * (1 + 1.6 * i), (s - h) / 2, bar, h), bar / 2, bar / 2);
            }
            break;
        }
        case PhaseGroup::listening:
            painter.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
            break;
        case PhaseGroup::processing:
            for (int i = 0; i < 3; ++i)
                painter.drawEllipse(QRectF(s * (0.1 + 0.3 * i), s * 0.4, s * 0.2, s * 0.2));
            break;
        case PhaseGroup::failed: {
            QPainterPath triangle;
            triangle.moveTo(s * 0.5, s * 0.08);
            triangle.lineTo(s * 0.95, s * 0.9);
            triangle.lineTo(s * 0.05, s * 0.9);
            triangle.closeSubpath();
            painter.drawPath(triangle);
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.drawRect(QRectF(s * 0.45, s * 0.35, s * 0.1, s * 0.3));
            painter.drawRect(QRectF(s * 0.45, s * 0.72, s * 0.1, s * 0.1));
            break;
        }
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

SovriTray::SovriTray(SovriApp& app, QQuickWindow* panel, QObject* parent)
    : QObject(parent), m_app(app), m_panel(panel)
{
    m_open = m_menu.addAction(QString(), &m_app, &SovriApp::showMainWindow);
    m_menu.addSeparator();
    m_dictation = m_menu.addAction(QString(), &m_app, &SovriApp::toggleDictation);
    m_translation = m_menu.addAction(QString(), &m_app, &SovriApp::toggleTranslation);
    m_paste = m_menu.addAction(QString(), &m_app, &SovriApp::pasteLastResult);
    m_updates = m_menu.addAction(QString(), &m_app, &SovriApp::checkForUpdates);
    m_menu.addSeparator();
    m_settings = m_menu.addAction(QString(), &m_app, &SovriApp::showSettings);
    m_quit = m_menu.addAction(QString(), &m_app, &SovriApp::requestQuit);
    m_icon.setContextMenu(&m_menu);
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePanel();
    });
    m_icon.show();
}

SovriTray::~SovriTray() = default;

QString SovriTray::phrase(const QString& phase)
{
    switch (groupOf(phase)) {
    case PhaseGroup::listening:
        return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "Sovri，正在听写"));
    case PhaseGroup::processing:
        return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "Sovri，正在处理"));
    case PhaseGroup::failed:
        return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "Sovri，需要处理"));
    case PhaseGroup::idle:
        break;
    }
    return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "Sovri，空闲"));
}

QIcon SovriTray::phaseIcon(const QString& phase)
{
    const PhaseGroup group = groupOf(phase);
    const char* themed = "audio-input-microphone-symbolic";
    switch (group) {
    case PhaseGroup::listening:
        themed = "media-record-symbolic";
        break;
    case PhaseGroup::processing:
        themed = "content-loading-symbolic";
        break;
    case PhaseGroup::failed:
        themed = "dialog-warning-symbolic";
        break;
    case PhaseGroup::idle:
        break;
    }
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(themed));
    return icon.isNull() ? drawnIcon(group) : icon;
}

void SovriTray::update(const QLocale& locale, const QString& phase)
{
    const auto text = [&locale](const char* key) { return localizedString(QString::fromUtf8(key), locale); };
    m_open->setText(text(QT_TRANSLATE_NOOP("Localizable", "打开 Sovri")));
    m_dictation->setText(text(QT_TRANSLATE_NOOP("Localizable", "开始听写")));
    m_translation->setText(text(QT_TRANSLATE_NOOP("Localizable", "开始翻译")));
    m_paste->setText(text(QT_TRANSLATE_NOOP("Localizable", "粘贴上次结果")));
    m_updates->setText(text(QT_TRANSLATE_NOOP("Localizable", "检查更新…")));
    m_settings->setText(text(QT_TRANSLATE_NOOP("Localizable", "设置")));
    m_quit->setText(text(QT_TRANSLATE_NOOP("Localizable", "退出 Sovri")));
    if (phase != m_phase) {
        m_phase = phase;
        m_icon.setIcon(phaseIcon(phase));
    }
    m_icon.setToolTip(localizedString(phrase(phase), locale));
}

void SovriTray::togglePanel()
{
    if (m_panel && m_panel->isVisible())
        m_panel->hide();
    else
        showPanel();
}

void SovriTray::showPanel()
{
    if (!m_panel)
        return;
    const QRect iconArea = m_icon.geometry();
    const QPoint anchor = iconArea.isValid() ? iconArea.bottomLeft() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(anchor, m_panel->size());
    QRect frame(anchor, m_panel->size());
    // Below the icon when there is room, else above it; always inside the work area.
    if (iconArea.isValid() && frame.bottom() > available.bottom())
        frame.moveBottom(iconArea.top());
    frame.moveRight(std::min(frame.right(), available.right()));
    frame.moveBottom(std::min(frame.bottom(), available.bottom()));
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveTop(std::max(frame.top(), available.top()));
    m_panel->setPosition(frame.topLeft());
    m_panel->show();
    m_panel->raise();
    m_panel->requestActivate();
}

}  // namespace sovri
