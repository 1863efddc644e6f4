/*
 * Puts the program in the system tray: a menu whose entries call the application object, and an
 * icon drawn from the animator's image and the capture phase. The constructor creates the actions
 * without titles, connects the signals, then runs update before showing the icon. update stores
 * locale and phase and redraws; the animator's signal redraws later with those stored values. A
 * left click toggles the panel, which showPanel places by the icon or the pointer and keeps inside
 * the work area.
 */
#include "app/tray/SovriTray.h"

#include "app/SovriApplication.h"
#include "app/localization/LocalizedStrings.h"
#include "app/platform/DesktopSystemPresentation.h"
#include "app/tray/SovriMenuBarAnimator.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace sovri {

namespace {

// The phase names fold into four groups, so phrase and fallbackIconName share one mapping and
// cannot disagree about a phase.
enum class PhaseGroup { idle, listening, processing, failed };

// An empty or unknown name counts as idle: "enhancing" gives processing, while a name not listed
// here gives the idle phrase and icon.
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

QColor windowText(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::WindowText);
}

}  // namespace

SovriTray::SovriTray(SovriApp& app, SovriMenuBarAnimator& animator, const QLocale& locale, const QString& phase,
                     QObject* parent)
    : QObject(parent),
      m_app(app),
      m_animator(animator),
      m_startInk(windowText(app.systemPresentation().desktopPalette()))
{
    // The texts stay empty until setTitles fills them. The menu owns the actions, so the stored
    // pointers are valid as long as m_menu is and are not deleted here.
    m_open = m_menu.addAction(QString(), &m_app, &SovriApp::showMainWindow);
    m_menu.addSeparator();
    m_dictation = m_menu.addAction(QString(), &m_app, &SovriApp::toggleDictation);
    m_translation = m_menu.addAction(QString(), &m_app, &SovriApp::toggleTranslation);
    m_paste = m_menu.addAction(QString(), &m_app, &SovriApp::pasteLastResult);
    m_updates = m_menu.addAction(QString(), &m_app, &SovriApp::checkForUpdates);
    m_menu.addSeparator();
    m_settings = m_menu.addAction(QString(), &m_app, &SovriApp::showSettings);
    m_quit = m_menu.addAction(QString(), &m_app, &SovriApp::requestQuit);
    QSystemTrayIcon& trayIcon = m_icon.trayIcon();
    trayIcon.setContextMenu(&m_menu);
    // Other reasons, such as Context or DoubleClick, are ignored here; the menu is opened through
    // setContextMenu.
    connect(&trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePanel();
    });
    connect(&m_animator, &SovriMenuBarAnimator::assetNameChanged, this, &SovriTray::refreshIcon);
    // Without a scheme from the desktop the panel's colour is unknown: the drawing is outlined.
    const auto tint = [this] {
        m_icon.setTint(desktopInk(), m_desktopScheme.preference() == XdgColorSchemeMonitor::Preference::none);
    };
    // Called once by hand, because the signal connected next only reports later changes.
    tint();
    connect(&m_desktopScheme, &XdgColorSchemeMonitor::preferenceChanged, this, tint);
    // The host reads the item as it registers: its texts are set before it is shown.
    update(locale, phase);
    trayIcon.show();
}

SovriTray::~SovriTray() = default;

// Returns the untranslated key, since QT_TRANSLATE_NOOP only marks it for extraction; refreshIcon
// does the lookup in the current locale.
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

QString SovriTray::fallbackIconName(const QString& phase)
{
    switch (groupOf(phase)) {
    case PhaseGroup::listening:
        return QStringLiteral("media-record-symbolic");
    case PhaseGroup::processing:
        return QStringLiteral("content-loading-symbolic");
    case PhaseGroup::failed:
        return QStringLiteral("dialog-warning-symbolic");
    case PhaseGroup::idle:
        break;
    }
    return QStringLiteral("audio-input-microphone-symbolic");
}

// With a stated scheme the colour comes from the program's own dark or light palette; without one
// it is the colour read once in the constructor, which does not follow later palette changes.
QColor SovriTray::desktopInk() const
{
    switch (m_desktopScheme.preference()) {
    case XdgColorSchemeMonitor::Preference::dark:
        return windowText(DesktopSystemPresentation::darkPalette());
    case XdgColorSchemeMonitor::Preference::light:
        return windowText(DesktopSystemPresentation::lightPalette());
    case XdgColorSchemeMonitor::Preference::none:
        break;
    }
    return m_startInk;
}

void SovriTray::refreshIcon()
{
    m_icon.show(m_animator.assetName(), fallbackIconName(m_phase), localizedString(phrase(m_phase), m_locale));
}

void SovriTray::update(const QLocale& locale, const QString& phase)
{
    // The phase changes often; the titles only with the language.
    if (!m_titlesLocale || *m_titlesLocale != locale)
        setTitles(locale);
    // Both must be stored before refreshIcon, which reads the members and not the arguments.
    m_locale = locale;
    m_phase = phase;
    refreshIcon();
}

void SovriTray::setTitles(const QLocale& locale)
{
    const auto text = [&locale](const char* key) { return localizedString(QString::fromUtf8(key), locale); };
    m_open->setText(text(QT_TRANSLATE_NOOP("Localizable", "打开 Sovri")));
    m_dictation->setText(text(QT_TRANSLATE_NOOP("Localizable", "开始听写")));
    m_translation->setText(text(QT_TRANSLATE_NOOP("Localizable", "开始翻译")));
    m_paste->setText(text(QT_TRANSLATE_NOOP("Localizable", "粘贴上次结果")));
    m_updates->setText(text(QT_TRANSLATE_NOOP("Localizable", "检查更新…")));
    m_settings->setText(text(QT_TRANSLATE_NOOP("Localizable", "设置")));
    m_quit->setText(text(QT_TRANSLATE_NOOP("Localizable", "退出 Sovri")));
    // Remembered so that the next update with the same locale leaves the titles alone.
    m_titlesLocale = locale;
}

void SovriTray::togglePanel()
{
    // hasPanelWindow is asked first because panelWindow would create the panel just to learn
    // whether it is visible.
    if (m_app.hasPanelWindow() && m_app.panelWindow()->isVisible())
        m_app.panelWindow()->hide();
    else
        showPanel();
}

void SovriTray::showPanel()
{
    // Made at the first show.
    QQuickWindow* const panel = m_app.panelWindow();
    if (!panel)
        return;
    const QRect iconArea = m_icon.trayIcon().geometry();
    const QPoint anchor = iconArea.isValid() ? iconArea.bottomLeft() : QCursor::pos();
    // screenAt gives null when no screen contains the anchor; the primary screen then stands in.
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all the area is the panel's own rectangle at the anchor, so the clamping
    // below moves nothing.
    const QRect available = screen ? screen->availableGeometry() : QRect(anchor, panel->size());
    QRect frame(anchor, panel->size());
    // Below the icon when there is room, else above it; always inside the work area.
    if (iconArea.isValid() && frame.bottom() > available.bottom())
        frame.moveBottom(iconArea.top());
    // Right and bottom are clamped first, left and top last, so a panel larger than the work area
    // keeps its top left corner in view. In an area from x 0 to 1919, a panel 400 wide anchored at
    // 1800 ends at 2199 and is moved to start at 1520. One 2000 wide would start at -80 and is put
    // back to 0.
    frame.moveRight(std::min(frame.right(), available.right()));
    frame.moveBottom(std::min(frame.bottom(), available.bottom()));
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveTop(std::max(frame.top(), available.top()));
    panel->setPosition(frame.topLeft());
    panel->show();
    panel->raise();
    panel->requestActivate();
}

}  // namespace sovri
