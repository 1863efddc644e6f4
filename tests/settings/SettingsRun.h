#pragma once

// The settings window of a program object over the session's twins, opened on one tab, and its
// items found, clicked and typed into by object name.
#include "tests/support/QuickItems.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/session/AppSession.h"
#include "app/updates/AppUpdateController.h"
// Complete where the program object is destroyed.
#include "intelligence/local/SuspendAwareTimer.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace sovri {

// The tray menu's, the window's and the tests' way into the tabs alike: the session's tab.
struct SettingsRun {
    SessionTwins twins;
    AppUpdateController updates{AppUpdateController::Configuration{}};
    std::unique_ptr<SovriApp> app;
    // When set, in the twin's place.
    std::shared_ptr<IntelligenceProcessing> intelligence;
    // Run on the twins' set before the program is made: live services in the twins' place.
    std::function<void(AppDependencies&)> adjust;

    // `preferences`: set in place of a start-up, which would ask every service (the real
    // intelligence service has no local runtime here).
    void start(const QString& tab, std::optional<UserPreferences> preferences = std::nullopt)
    {
        twins.preferences->stored.appLanguage = AppLanguage::simplifiedChinese;
        AppDependencies set = twins.dependencies();
        if (intelligence)
            set.intelligence = intelligence;
        if (adjust)
            adjust(set);
        app = std::make_unique<SovriApp>(set, QProcessEnvironment(), updates);
        if (preferences)
            app->session().setPreferences(*preferences);
        else
            settle(app->session().start());
        app->session().setQmlSettingsTab(tab);
        app->showSettings();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }
    AppSession& session() const { return app->session(); }
    QQuickWindow* window() const { return app->settingsWindow(); }
    QQuickItem* item(const QString& name) const { return findItem(window()->contentItem(), name); }
    QString text(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<none: %1>").arg(name);
    }
    void click(const QString& name) const
    {
        QQuickItem* found = item(name);
        QVERIFY2(found, qPrintable(name));
        QVERIFY2(found->isEnabled() && found->isVisible(), qPrintable(name));
        QVERIFY(QMetaObject::invokeMethod(found, "clicked"));
    }
    void type(const QString& name, const QString& text, bool returnAfter = false) const
    {
        QQuickItem* field = item(name);
        QVERIFY2(field, qPrintable(name));
        field->forceActiveFocus();
        typeText(window(), text);
        if (returnAfter)
            QTest::keyClick(window(), Qt::Key_Return);
    }
};

}  // namespace sovri
