/*
 * Checks a name by whole-string comparison and character search: ".hidden" passes, "a/b" fails.
 */
#include "core/model/BareFileName.h"

namespace sovri {

bool isBareFileName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    return !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

}  // namespace sovri
