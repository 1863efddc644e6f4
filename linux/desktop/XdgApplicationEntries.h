#pragma once

#include "linux/desktop/DesktopEntry.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace sovri {

// One desktop entry of an application, as the XDG search order resolves its id.
struct XdgApplicationEntry {
    QString id;    // the desktop-file id, without ".desktop"
    QString path;  // the file that won
    DesktopEntry entry;

    // Hidden (deleted), NoDisplay, not of type Application, or its TryExec is not installed.
    bool isListed() const;
};

// The applications folders of the XDG base directories: $XDG_DATA_HOME first (the user's copies
// win), then each of $XDG_DATA_DIRS in order, as the environment given names them (by default the
// process's, read at the call). Read anew on every call.
class XdgApplicationEntries {
public:
    // The XDG data folders themselves, the user's first.
    static QStringList dataFolders(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    static QStringList applicationFolders(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    // Every id once, from the first folder that has it, in search order and within a folder by
    // path; none whose winning entry is Hidden (deleted). Unreadable files and folders are passed
    // over.
    static QList<XdgApplicationEntry> all(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    // The winning entry of one id; absent when no folder has it or it is Hidden.
    static std::optional<XdgApplicationEntry> find(const QString& id, const QProcessEnvironment& environment =
                                                                          QProcessEnvironment::systemEnvironment());
};

// A program name as a launcher finds it: a path is taken as it is, a bare name through PATH; links
// resolved. Absent when nothing executable is there.
std::optional<QString> resolveExecutable(const QString& program);

}  // namespace sovri
