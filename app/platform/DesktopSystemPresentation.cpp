/*
 * Decides between a light and a dark scheme, gives the application a matching palette, and keeps
 * the main window's taskbar states in line with the user's choice and the tray. Appearance changes
 * and portal changes both end in update(), which works the scheme out afresh from the stored
 * appearance, the monitor's preference and the palette saved at construction. The taskbar side is
 * separate: each setter stores its value and applyTaskbarStates() combines them.
 */
#include "app/platform/DesktopSystemPresentation.h"

#include "linux/desktop/X11WindowStates.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace sovri {

namespace {

const QByteArrayList taskbarStates = {QByteArrayLiteral("_NET_WM_STATE_SKIP_TASKBAR"),
                                      QByteArrayLiteral("_NET_WM_STATE_SKIP_PAGER")};

// QColor::fromRgb ignores the alpha bits, so the six-digit values in the tables come out opaque.
void setColours(QPalette& palette, QPalette::ColorGroup group, const QList<std::pair<QPalette::ColorRole, QRgb>>& colours)
{
    for (const auto& [role, colour] : colours)
        palette.setColor(group, role, QColor::fromRgb(colour));
}

}  // namespace

// The application's palette is copied here as the desktop's own, so construct this before anything
// else sets one. m_scheme is computed from that copy and relies on being declared after it.
// Nothing is applied yet: that waits for applyAppearance or a change of preference.
DesktopSystemPresentation::DesktopSystemPresentation(std::function<bool()> hasTrayHost,
                                                     std::unique_ptr<XdgColorSchemeMonitor> monitor, QObject* parent)
    : QObject(parent),
      m_hasTrayHost(std::move(hasTrayHost)),
      m_monitor(monitor ? std::move(monitor) : std::make_unique<XdgColorSchemeMonitor>()),
      m_desktopPalette(QGuiApplication::palette()),
      m_scheme(schemeOf(m_desktopPalette))
{
    connect(m_monitor.get(), &XdgColorSchemeMonitor::preferenceChanged, this, &DesktopSystemPresentation::update);
}

DesktopSystemPresentation::~DesktopSystemPresentation() = default;

// Compares window with text instead of using a fixed threshold. The dark palette below has window
// lightness 44 and text lightness 233, so it reads as dark; equal values count as light.
DesktopSystemPresentation::ColorScheme DesktopSystemPresentation::schemeOf(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    return window.lightness() < text.lightness() ? ColorScheme::dark : ColorScheme::light;
}

QPalette DesktopSystemPresentation::darkPalette()
{
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        setColours(palette, group,
                   {{QPalette::Window, 0x2b2b2d}, {QPalette::WindowText, 0xe8e8ea}, {QPalette::Base, 0x1e1e20},
                    {QPalette::AlternateBase, 0x28282a}, {QPalette::ToolTipBase, 0x3a3a3c}, {QPalette::ToolTipText, 0xe8e8ea},
                    {QPalette::PlaceholderText, 0x8e8e93}, {QPalette::Text, 0xe8e8ea}, {QPalette::Button, 0x3a3a3c},
                    {QPalette::ButtonText, 0xe8e8ea}, {QPalette::BrightText, 0xff6961}, {QPalette::Light, 0x4a4a4d},
                    {QPalette::Midlight, 0x3f3f42}, {QPalette::Mid, 0x2f2f31}, {QPalette::Dark, 0x1a1a1b},
                    {QPalette::Shadow, 0x000000}, {QPalette::Highlight, 0x3a82f7}, {QPalette::HighlightedText, 0xffffff},
                    {QPalette::Link, 0x6aa9ff}, {QPalette::LinkVisited, 0xb58cff}});
    }
    // Must follow the loop, which gave the inactive group the same blue highlight as the active
    // one; selections in an unfocused window turn grey.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor::fromRgb(0x45464a));
    palette.setColor(QPalette::Disabled, QPalette::Window, QColor::fromRgb(0x2b2b2d));
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor::fromRgb(0x242426));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor::fromRgb(0x333335));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        palette.setColor(QPalette::Disabled, role, QColor::fromRgb(0x77777c));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor::fromRgb(0x45464a));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, QColor::fromRgb(0xa0a0a5));
    return palette;
}

QPalette DesktopSystemPresentation::lightPalette()
{
    // Qt's own light palette, built from the usual light window grey.
    return QPalette(QColor::fromRgb(0xefefef));
}

QString DesktopSystemPresentation::schemeName(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// When the scheme changes, colorSchemeChanged is emitted inside update(), so directly connected
// listeners run before the caller gets the name returned here.
QString DesktopSystemPresentation::applyAppearance(AppAppearance appearance)
{
    m_appearance = appearance;
    update();
    return schemeName(m_scheme);
}

void DesktopSystemPresentation::update()
{
    // The starting value is the answer for `system` when the portal states no preference; the
    // other cases replace it.
    ColorScheme scheme = schemeOf(m_desktopPalette);
    switch (m_appearance) {
    case AppAppearance::light: scheme = ColorScheme::light; break;
    case AppAppearance::dark: scheme = ColorScheme::dark; break;
    case AppAppearance::system:
        switch (m_monitor->preference()) {
        case XdgColorSchemeMonitor::Preference::dark: scheme = ColorScheme::dark; break;
        case XdgColorSchemeMonitor::Preference::light: scheme = ColorScheme::light; break;
        case XdgColorSchemeMonitor::Preference::none: break;
        }
        break;
    }
    // The desktop's own palette where it already has the scheme wanted: it carries the theme.
    // Setting a palette makes every window and widget polish and redraw, so only a change does.
    const PaletteSource source = scheme == schemeOf(m_desktopPalette) ? PaletteSource::desktop
                                 : scheme == ColorScheme::dark      ? PaletteSource::dark
                                                                    : PaletteSource::light;
    // m_paletteSource starts as none, which the choice above never yields, so the first update
    // sets a palette even when it is the desktop's own. With a light desktop palette and a portal
    // preference for dark, the source is dark; going back to light restores the saved desktop
    // palette, not lightPalette().
    if (source != m_paletteSource) {
        m_paletteSource = source;
        switch (source) {
        case PaletteSource::desktop: QGuiApplication::setPalette(m_desktopPalette); break;
        case PaletteSource::dark: QGuiApplication::setPalette(darkPalette()); break;
        case PaletteSource::light: QGuiApplication::setPalette(lightPalette()); break;
        case PaletteSource::none: break;
        }
    }
    // Comes after the palette is set, so listeners already find the new colours. A first update
    // that keeps the starting scheme sets a palette without emitting.
    if (scheme != m_scheme) {
        m_scheme = scheme;
        emit colorSchemeChanged(schemeName(scheme));
    }
}

// May be called before there is a window: the choice is kept and setMainWindow applies it.
void DesktopSystemPresentation::setShowsInTaskbar(bool shows)
{
    m_showsInTaskbar = shows;
    applyTaskbarStates();
}

// Null is allowed and just detaches. The previous window loses the event filter but keeps the
// states it was last given.
void DesktopSystemPresentation::setMainWindow(QWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        applyTaskbarStates();
    }
}

bool DesktopSystemPresentation::eventFilter(QObject* watched, QEvent* event)
{
    // The show event comes before the map: the window manager reads the states as it takes the
    // window, having dropped them at its last withdrawal.
    if (watched == m_window && event->type() == QEvent::Show)
        applyTaskbarStates();
    // The event is only observed: the base class returns false, so the window still handles its
    // show.
    return QObject::eventFilter(watched, event);
}

void DesktopSystemPresentation::applyTaskbarStates()
{
    // m_window is a QPointer, so a window that was destroyed ends here as well as one never set.
    if (!m_window)
        return;
    // Without a tray the window is the only way back to the program.
    const bool skip = !m_showsInTaskbar && m_hasTrayHost && m_hasTrayHost();
    // The tray is asked afresh on each call, and an empty function counts as no tray. Set with
    // skip false as well, so that a tray host that goes away brings the window back into the
    // taskbar.
    X11WindowStates::set(m_window, taskbarStates, skip);
}

}  // namespace sovri
