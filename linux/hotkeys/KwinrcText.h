#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace sovri {

// A careful edit of one entry of a KConfig file (kwinrc) by a program that does not link KConfig:
// every other line stays as it was, byte for byte (comments, other groups, escaped values, the
// user's spacing), so that putting an entry back gives the file the user had. An entry is matched
// as KConfig reads it: in a section headed [group] (or [group][$i]), the key alone or with options
// ("key[$e]"), never a localised "key[de]"; of several, the last one counts. Lines are compared
// without their surrounding blanks.
struct KwinrcText {
    // The line of the entry as it stands, without its line end; none when the group has none.
    static std::optional<QByteArray> entryLine(QByteArrayView text, QByteArrayView group, QByteArrayView key);

    struct Edit {
        QByteArray text;
        bool addedGroup = false;
    };
    // The entry's line replaced by `line`, or, when it has none, `line` added after the group's last
    // entry; a group the file lacks is added at its end (addedGroup).
    static Edit withEntry(QByteArrayView text, QByteArrayView group, QByteArrayView key, QByteArrayView line);

    // Undoes withEntry: when the entry's line is still `ours`, it becomes `previous`, or goes when
    // there was none, and with it the group's header when withEntry added the group and nothing
    // else came into it since. A line someone changed since is left alone.
    static QByteArray restored(QByteArrayView text, QByteArrayView group, QByteArrayView key, QByteArrayView ours,
                               const std::optional<QByteArray>& previous, bool addedGroup);
};

}  // namespace sovri
