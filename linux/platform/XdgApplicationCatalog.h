#pragma once

#include "core/contracts/ApplicationCataloging.h"
#include "linux/desktop/X11ClientList.h"
#include "linux/desktop/XdgApplicationEntries.h"

#include <QLocale>

#include <functional>

namespace sovri {

// The applications the user can dictate into: the listed desktop entries of the XDG data folders
// and the applications with a client window now, each by its desktop-file id, with a 64 by 64 PNG
// icon from the icon theme. Scans anew on every call.
class XdgApplicationCatalog final : public ApplicationCataloging {
public:
    using ClientSource = std::function<QList<X11Client>()>;

    // `interfaceLocale` picks the localised names and the order of names; `environment` names the
    // XDG data folders.
    explicit XdgApplicationCatalog(QLocale interfaceLocale = QLocale(), ClientSource clients = &X11ClientList::read,
                                   QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    // Scans off the calling thread; icons are drawn on it (the user-interface thread).
    QCoro::Task<QList<ApplicationDescriptor>> applications() override;

    // The installed and running descriptors merged by id and sorted (`entries` as
    // XdgApplicationEntries::all gives them, without Hidden ones): running first, then by name
    // as a file manager sorts, then by id. No icons. A window no entry accounts for is listed
    // under its class as "wmclass.<class in lower case>", the id the focused application gets.
    static QList<ApplicationDescriptor> merge(const QList<XdgApplicationEntry>& entries,
                                              const QList<X11Client>& clients, const QLocale& locale);
    // The desktop-file id a client window belongs to: ours for this process's windows, else the
    // id its toolkit names, else the entry whose StartupWMClass is the window's class or instance,
    // else the entry whose program the window's process runs. Absent when none.
    static std::optional<QString> desktopIdOf(const X11Client& client, const QList<XdgApplicationEntry>& entries);
    // The icon an entry names, drawn at 64 by 64 as PNG; absent without one or without a GUI.
    static std::optional<QByteArray> iconPng(const QString& iconName, const QProcessEnvironment& environment =
                                                                          QProcessEnvironment::systemEnvironment());

private:
    QLocale m_locale;
    ClientSource m_clients;
    QProcessEnvironment m_environment;
};

}  // namespace sovri
