#pragma once

#include <QObject>

namespace sovri {

// The desktop's accessibility settings that the views honour: high contrast
// (org.gnome.desktop.a11y.interface high-contrast) and reduced motion (org.gnome.desktop.interface
// enable-animations off), followed while the program runs, each ORed with the visual fixture's flag.
// A desktop without those schemas has neither setting; reduced transparency has no desktop setting
// and comes from the fixture only.
class LinuxAccessibilitySettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY changed)

public:
    explicit LinuxAccessibilitySettings(QObject* parent = nullptr);
    ~LinuxAccessibilitySettings() override;

    bool increasedContrast() const { return m_systemHighContrast || m_fixtureIncreaseContrast; }
    bool reduceMotion() const { return m_systemReduceMotion || m_fixtureReduceMotion; }
    bool reduceTransparency() const { return m_fixtureReduceTransparency; }

    void setFixtureFlags(bool reduceMotion, bool increaseContrast, bool reduceTransparency);

    // Whether a desktop schema stands behind the settings (false: both read as off).
    bool followsDesktop() const { return m_interface != nullptr || m_a11yInterface != nullptr; }

    // Reads the desktop's settings again; their change signals call it.
    void readDesktop();

signals:
    void changed();

private:

    void* m_interface = nullptr;      // GSettings*, org.gnome.desktop.interface
    void* m_a11yInterface = nullptr;  // GSettings*, org.gnome.desktop.a11y.interface
    bool m_systemHighContrast = false;
    bool m_systemReduceMotion = false;
    bool m_fixtureReduceMotion = false;
    bool m_fixtureIncreaseContrast = false;
    bool m_fixtureReduceTransparency = false;
};

}  // namespace sovri
