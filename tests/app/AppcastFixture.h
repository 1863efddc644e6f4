#pragma once

// Update feeds for the tests: an appcast document of releases, served by a scripted loopback server
// to a controller of build number 120, and a look at the update dialog's items.
#include "tests/remote/ScriptedHTTPServer.h"

#include "app/updates/AppUpdateController.h"
#include "tests/support/ManualTimer.h"

#include <QDesktopServices>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <functional>
#include <memory>

namespace sovri::appcast {

inline QByteArray feed(const QList<QByteArray>& items)
{
    QByteArray document = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sovri="urn:app.sovri.mac:appcast"><channel><title>Sovri</title>)";
    for (const QByteArray& item : items)
        document += "<item>" + item + "</item>";
    return document + "</channel></rss>";
}

inline QByteArray release(const QByteArray& version, const QByteArray& shortVersion,
                          const QByteArray& link = "https://releases.example.org/sovri")
{
    return "<title>Sovri " + shortVersion + "</title><link>" + link + "/" + shortVersion + "</link><sovri:version>"
         + version + "</sovri:version><sovri:shortVersionString>" + shortVersion + "</sovri:shortVersionString>";
}

inline ScriptedResponse xml(const QByteArray& body)
{
    ScriptedResponse response;
    response.headers = {{"Content-Type", "application/rss+xml"}};
    response.body = body;
    return response;
}

using sovri::ManualTimer;

// A controller over the scripted feed with a hand-fired timer; build number 120.
struct FeedRig {
    ScriptedHTTPServer server;
    std::shared_ptr<ManualTimer::State> timer = std::make_shared<ManualTimer::State>();
    std::unique_ptr<AppUpdateController> controller;
    QByteArray answer;

    explicit FeedRig(AppcastFetch::Limits limits = {}, QByteArray path = "/appcast.xml")
    {
        AppUpdateController::Configuration configuration;
        configuration.appcastURL = QUrl(QString::fromLatin1(server.base(path)));
        configuration.buildVersion = QStringLiteral("120");
        configuration.limits = limits;
        controller = std::make_unique<AppUpdateController>(configuration, std::make_unique<ManualTimer>(timer));
        server.setHandler([this](const RecordedRequest&) { return xml(answer); });
    }
};

// The items of the update dialog, by their object names.
struct DialogView {
    QQuickWindow* window = nullptr;

    QString text(const char* name) const
    {
        const auto* item = window ? window->findChild<QQuickItem*>(QLatin1String(name)) : nullptr;
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    bool shows(const char* name) const
    {
        const auto* item = window ? window->findChild<QQuickItem*>(QLatin1String(name)) : nullptr;
        return item && item->isVisible();
    }
    bool click(const char* name) const
    {
        QObject* button = window ? window->findChild<QObject*>(QLatin1String(name)) : nullptr;
        return button && QMetaObject::invokeMethod(button, "clicked");
    }
};

// Opens what the program hands to the desktop, instead of a browser.
class LinkRecorder : public QObject {
    Q_OBJECT

public:
    explicit LinkRecorder(const QString& scheme = QStringLiteral("https")) : m_scheme(scheme)
    {
        QDesktopServices::setUrlHandler(m_scheme, this, "open");
    }
    ~LinkRecorder() override { QDesktopServices::unsetUrlHandler(m_scheme); }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    QString m_scheme;
};

}  // namespace sovri::appcast
