#pragma once

#include <QStringView>

namespace sovri {

// True for a single plain path component: not empty, not "." or "..", no "/" and no NUL. Every
// name read from a stored document or from outside is checked with this before it is joined to
// a folder, so that it cannot point anywhere else.
bool isBareFileName(QStringView name);

}  // namespace sovri
