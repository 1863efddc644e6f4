#pragma once

#include "linux/desktop/DesktopEntry.h"

#include <QList>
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
    // The program Exec= starts, found as the launcher would (PATH for a bare name), with links
    // resolved; absent when it names none that exists.
    std::optional<QString> executable() const;
};

// The applications folders of the XDG base directories: $XDG_DATA_HOME first (the user's copies
// win), then each of $XDG_DATA_DIRS in order. Read anew on every call.
class XdgApplicationEntries {
public:
    // The XDG data folders themselves, the user's first.
    static QStringList dataFolders();
    static QStringList applicationFolders();
    // Every id once, from the first folder that has it, in search order and within a folder by
    // path. Unreadable files and folders are passed over.
    static QList<XdgApplicationEntry> all();
    // The winning entry of one id; absent when no folder has it or it is Hidden.
    static std::optional<XdgApplicationEntry> find(const QString& id);
};

// A program name as a launcher finds it: a path is taken as it is, a bare name through PATH; links
// resolved. Absent when nothing executable is there.
std::optional<QString> resolveExecutable(const QString& program);

}  // namespace sovri
