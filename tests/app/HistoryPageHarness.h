#pragma once

// The history page offscreen: the program object over the fixture set at a pinned instant, its
// page in a window of its own under a bar that holds the page's toolbar items, as the main window
// holds them.
#include "tests/support/Settle.h"
#include "tests/support/VirtualClock.h"

#include "app/SovriApplication.h"
#include "app/session/AppSession.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace sovri {

struct HistoryPageHarness {
    // 17:00 on a Thursday: the fixture's entries of today all lie before it.
    static QDateTime pinnedNow() { return QDateTime(QDate(2026, 1, 15), QTime(17, 0), QTimeZone::utc()); }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(pinnedNow(), QTimeZone::utc());
    std::unique_ptr<AppUpdateController> updates;
    std::unique_ptr<SovriApp> app;
    std::unique_ptr<QQuickWindow> window;

    ~HistoryPageHarness() { reset(); }

    void reset()
    {
        window.reset();
        app.reset();
        updates.reset();
        settlePostedEvents();
    }

    // The program over the fixture set; `extra` entries are stored beside the samples.
    // `history`, when given, takes the place of the fixture's store.
    void make(const QString& language, const QString& appearance, const QList<HistoryEntry>& extra = {},
              bool samples = true, std::shared_ptr<HistoryRepository> history = {},
              std::optional<ApplicationPaths> paths = std::nullopt)
    {
        reset();
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), language);
        environment.insert(QStringLiteral("SOVRI_FIXTURE_APPEARANCE"), appearance);
        environment.insert(QStringLiteral("SOVRI_FIXTURE_DESTINATION"), QStringLiteral("history"));
        AppDependencies dependencies = AppDependencies::fixture(environment, pinnedNow(), QTimeZone::utc());
        if (!samples)
            awaitTask(dependencies.history->deleteAll());
        for (const HistoryEntry& entry : extra)
            awaitTask(dependencies.history->save(entry));
        if (history)
            dependencies.history = std::move(history);
        if (paths)
            dependencies.applicationPaths = std::move(paths);
        updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        app = std::make_unique<SovriApp>(std::move(dependencies), environment, *updates, nullptr, clock);
    }

    // Starts the session and shows the page; true once its first load has been published.
    bool show(QSize size = QSize(1080, 700))
    {
        app->session().start();
        QQmlComponent component(&app->engine());
        component.setData(R"(
import QtQuick
import Sovri
import Sovri.Kit
Window {
    id: window
    property alias pageLoader: pageLoader
    color: SovriTheme.windowBackground
    Rectangle {
        id: bar
        width: parent.width
        height: 48
        color: SovriTheme.windowBackground
        Loader {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: pageLoader.item ? pageLoader.item.toolbarContent : null
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: SovriTheme.border }
    }
    Loader {
        id: pageLoader
        objectName: "pageLoader"
        y: bar.height
        width: parent.width
        height: parent.height - bar.height
        source: "qrc:/Sovri/qml/history/HistoryView.qml"
    }
}
)",
                          QUrl(QStringLiteral("qrc:/history-harness.qml")));
        QObject* object = component.create();
        if (!object) {
            qWarning() << component.errors();
            return false;
        }
        window.reset(qobject_cast<QQuickWindow*>(object));
        if (!window)
            return false;
        window->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        return QTest::qWaitFor([this] { return app->session().hasLoadedHistoryPage() && !app->session().isLoadingHistoryPage(); },
                               10000);
    }

    QQuickItem* page() const
    {
        auto* loader = window ? window->findChild<QObject*>(QStringLiteral("pageLoader")) : nullptr;
        return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
    }
    QObject* pageModel() const { return page() ? qvariant_cast<QObject*>(page()->property("page")) : nullptr; }
    // Rebuilds the page, as the main window does when it shows the page anew.
    void rebuildPage()
    {
        QObject* loader = window->findChild<QObject*>(QStringLiteral("pageLoader"));
        loader->setProperty("active", false);
        settlePostedEvents();
        loader->setProperty("active", true);
    }
    // The visible items called `name`, by the item tree (delegates and popups included).
    QList<QQuickItem*> items(const QString& name) const
    {
        QList<QQuickItem*> found;
        if (!window)
            return found;
        QList<QQuickItem*> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* next = pending.takeLast();
            if (!next->isVisible())
                continue;
            if (next->objectName() == name)
                found.append(next);
            pending.append(next->childItems());
        }
        return found;
    }
    QQuickItem* item(const QString& name) const
    {
        const QList<QQuickItem*> found = items(name);
        return found.isEmpty() ? nullptr : found.constFirst();
    }
    QPoint centreOf(QQuickItem* target) const
    {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void click(QQuickItem* target) { QTest::mouseClick(window.get(), Qt::LeftButton, {}, centreOf(target)); }
};

}  // namespace sovri
