/*
 * Finds the kit's theme singleton through a throwaway QML object, then copies session and
 * accessibility state into it whenever either side signals a change. Each slot rereads the current
 * values instead of relying on signal arguments, so repeated notifications only write the same
 * state again. The constructor connects first and then runs the same slots by hand, which applies
 * the state that existed before the connections.
 */
#include "app/SovriKitBinding.h"

#include "app/kit/AppIconImageProvider.h"
#include "app/kit/SovriKit.h"
#include "app/session/AppSession.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Sovri_KitPlugin)

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(kitLog, "app.sovri.mac.kit")

// The engine makes a QML file's singleton on its first use; a small object that names it hands it
// over. Its address is outside the module Sovri, which an import from its folder would close to the
// singletons the program registers.
QObject* themeSingleton(QQmlEngine& engine)
{
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport Sovri.Kit\nQtObject { readonly property QtObject theme: SovriTheme }",
                      QUrl(QStringLiteral("qrc:/sovri-kit-binding/theme.qml")));
    // The probe is deleted on return; the theme stays, because the engine owns its singletons.
    const std::unique_ptr<QObject> probe(component.create());
    if (!probe) {
        qCCritical(kitLog).noquote() << "The UI kit could not be loaded:" << component.errorString();
        return nullptr;
    }
    return probe->property("theme").value<QObject*>();
}

}  // namespace

SovriKitBinding::SovriKitBinding(AppSession& session, QQmlEngine& engine, QObject* parent)
    : QObject(parent),
      m_session(session)
{
    installKitImageProviders(&engine);
    m_theme = themeSingleton(engine);

    connect(&m_session, &AppSession::colorSchemeChanged, this, &SovriKitBinding::applyTheme);
    connect(&m_accessibility, &LinuxAccessibilitySettings::changed, this, &SovriKitBinding::applyTheme);
    for (auto flagChanged : {&AppSession::visualFixtureReduceMotionChanged, &AppSession::visualFixtureIncreaseContrastChanged,
                             &AppSession::visualFixtureReduceTransparencyChanged})
        connect(&m_session, flagChanged, this, &SovriKitBinding::applyFixtureFlags);
    connect(&m_session, &AppSession::availableApplicationsChanged, this, &SovriKitBinding::feedIconCatalog);
    // Flags before theme: applyTheme reads the increased contrast that the fixture flags feed
    // into.
    applyFixtureFlags();
    applyTheme();
    // The icon catalogue is shared, so an empty list from a session that has loaded nothing yet
    // must not replace what it holds.
    if (!m_session.availableApplications().isEmpty())
        feedIconCatalog();
}

void SovriKitBinding::applyTheme()
{
    if (!m_theme)
        return;
    m_theme->setProperty("dark", m_session.colorScheme() == QLatin1String("dark"));
    m_theme->setProperty("increasedContrast", m_accessibility.increasedContrast());
}

void SovriKitBinding::applyFixtureFlags()
{
    m_accessibility.setFixtureFlags(m_session.visualFixtureReduceMotion(), m_session.visualFixtureIncreaseContrast(),
                                    m_session.visualFixtureReduceTransparency());
}

void SovriKitBinding::feedIconCatalog()
{
    AppIconCatalog::shared()->setApplications(m_session.availableApplications());
}

}  // namespace sovri
