#pragma once

#include "linux/filechooser/FileChoosing.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <chrono>

namespace sovri {

// The file chooser of the desktop portal (org.freedesktop.portal.FileChooser on the session bus):
// OpenFile answers at once with a request object, whose Response signal brings the choice once the
// user has made it. The signal is subscribed at the path the portal will use before the call, so
// that an answer cannot come first; a portal that names another path is followed there. No portal
// on the bus, a call it refuses or leaves unanswered within `callDeadline`, and a response that
// ended some other way than by the user all read as `unavailable`.
class XdgPortalFileChooser final : public FileChoosing {
public:
    static constexpr const char* portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* fileChooserInterface = "org.freedesktop.portal.FileChooser";
    static constexpr const char* requestInterface = "org.freedesktop.portal.Request";

    // The portal's filter pattern, (us): kind 0 is a glob, 1 a MIME type.
    struct Pattern {
        uint kind = 0;
        QString pattern;
        friend bool operator==(const Pattern&, const Pattern&) = default;
    };
    // A filter as the portal takes it, (sa(us)).
    struct Filter {
        QString name;
        QList<Pattern> patterns;
        friend bool operator==(const Filter&, const Filter&) = default;
    };

    explicit XdgPortalFileChooser(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  std::chrono::milliseconds callDeadline = std::chrono::seconds(20));

    QCoro::Task<FileChoice> openFile(FileOpenRequest request) override;

    // The options of OpenFile for `request`, with `token` as the handle token.
    static QVariantMap openOptions(const FileOpenRequest& request, const QString& token);
    // The request path the portal uses for `token` on the connection named `uniqueName`.
    static QString requestPath(const QString& uniqueName, const QString& token);
    // Registers the filter types with QtDBus; done by the constructor.
    static void registerTypes();

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_callDeadline;
    quint64 m_requests = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const XdgPortalFileChooser::Pattern& pattern);
const QDBusArgument& operator>>(const QDBusArgument& argument, XdgPortalFileChooser::Pattern& pattern);
QDBusArgument& operator<<(QDBusArgument& argument, const XdgPortalFileChooser::Filter& filter);
const QDBusArgument& operator>>(const QDBusArgument& argument, XdgPortalFileChooser::Filter& filter);

}  // namespace sovri

Q_DECLARE_METATYPE(sovri::XdgPortalFileChooser::Pattern)
Q_DECLARE_METATYPE(sovri::XdgPortalFileChooser::Filter)
