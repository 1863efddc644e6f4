#pragma once

#include <QByteArray>

namespace sovri {

// Renames `from` to `to` unless something exists at `to`, which is never replaced; nothing follows
// a final symbolic link. Returns 0, or the error number (EEXIST: something is at `to`).
//
// renameat2 with RENAME_NOREPLACE does it in one step. A file system without it (NFS answers
// EINVAL; old kernels and sandboxes ENOSYS) gets the same guarantee for anything but a folder from a
// hard link to the new name, which fails when the name is taken, and an unlink of the old one. A
// folder cannot be linked: it is renamed after a look, and rename never replaces a file or a folder
// with entries, so a race can at worst drop an empty folder made at that instant. Where the file
// system has no hard links either, files get the same look-then-rename.
int moveWithoutReplacing(const QByteArray& from, const QByteArray& to);

}  // namespace sovri
