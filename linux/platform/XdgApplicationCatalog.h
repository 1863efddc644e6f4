#pragma once

#include "core/contracts/ApplicationCataloging.h"
#include "linux/desktop/X11ClientList.h"
#include "linux/desktop/XdgApplicationIndex.h"

#include <QLocale>

#include <functional>

namespace sovri {

// The applications the user can dictate into: the listed desktop entries of the XDG data folders
// and the applications with a client window now, each by its desktop-file id, with a 64 by 64 PNG
// icon from the icon theme. The entries come from the shared index; the client list is read anew
// on every call.
class XdgApplicationCatalog final : public ApplicationCataloging {
public:
    using ClientSource = std::function<QList<X11Client>()>;

    // `interfaceLocale` picks the localised names and the order of names; `environment` names the
    // XDG data folders of an index of its own when `index` is none.
    explicit XdgApplicationCatalog(QLocale interfaceLocale = QLocale(), ClientSource clients = &X11ClientList::read,
                                   QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                                   std::shared_ptr<XdgApplicationIndex> index = nullptr);

    // Scans off the calling thread; icons are drawn on it (the user-interface thread).
    QCoro::Task<QList<ApplicationDescriptor>> applications() override;

    // The installed and running descriptors merged by id and sorted: running first, then by name
    // as a file manager sorts, then by id. No icons. A window is named as the index's desktopIdOf
    // names it; one no entry accounts for is listed under its class as "wmclass.<class in lower
    // case>", the id the focused application gets.
    static QList<ApplicationDescriptor> merge(const XdgApplicationIndex::Snapshot& index,
                                              const QList<X11Client>& clients, const QLocale& locale);
    // The icon an entry names, drawn at 64 by 64 as PNG; absent without one or without a GUI.
    static std::optional<QByteArray> iconPng(const QString& iconName, const QProcessEnvironment& environment =
                                                                          QProcessEnvironment::systemEnvironment());

private:
    QLocale m_locale;
    ClientSource m_clients;
    QProcessEnvironment m_environment;
    std::shared_ptr<XdgApplicationIndex> m_index;
};

}  // namespace sovri
