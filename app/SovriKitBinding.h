#pragma once

#include "linux/desktop/LinuxAccessibilitySettings.h"

#include <QObject>
#include <QPointer>

class QQmlEngine;

namespace sovri {

class AppSession;

// Ties the UI kit of one engine to the session: the kit's image providers on the engine, the
// theme's inputs (dark from the session's colour scheme, increased contrast from the desktop or
// the visual fixture flag) and the application icons from the catalogue the session loaded.
// UI thread only; lives no longer than the engine and the session.
class SovriKitBinding final : public QObject {
    Q_OBJECT

public:
    SovriKitBinding(AppSession& session, QQmlEngine& engine, QObject* parent = nullptr);

    // The desktop's accessibility settings ORed with the fixture's flags, as the views honour them.
    LinuxAccessibilitySettings& accessibility() { return m_accessibility; }
    // The engine's SovriTheme singleton; null when the kit module could not be loaded.
    QObject* theme() const { return m_theme; }

private:
    void applyTheme();
    void applyFixtureFlags();
    void feedIconCatalog();

    AppSession& m_session;
    LinuxAccessibilitySettings m_accessibility;
    QPointer<QObject> m_theme;
};

}  // namespace sovri
