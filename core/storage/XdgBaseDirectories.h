#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace sovri {

// The XDG base directories as an environment gives them. The live program reads its own
// environment once at start-up and hands the snapshot on, so that every folder it uses comes from
// the same reading (and tests can point them elsewhere without changing the process's own).
// A relative value is not a base folder: it is ignored, and the default takes its place.
struct XdgBaseDirectories final {
    XdgBaseDirectories() = delete;

    // $HOME when absolute, else the home folder Qt knows.
    static QString home(const QProcessEnvironment& environment);
    // $XDG_DATA_HOME, else <home>/.local/share.
    static QString dataHome(const QProcessEnvironment& environment);
    // $XDG_CONFIG_HOME, else <home>/.config.
    static QString configHome(const QProcessEnvironment& environment);
    // The absolute entries of $XDG_DATA_DIRS, else /usr/local/share and /usr/share.
    static QStringList dataDirectories(const QProcessEnvironment& environment);
};

}  // namespace sovri
