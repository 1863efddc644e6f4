#include "linux/accessibility/AccessibleFocus.h"

#include <QHashFunctions>

namespace sovri {

qint64 AccessibleElementIdentity::fingerprint() const
{
    // Same seed as the text fingerprints: meaningful within this run only.
    const size_t seed = qHash(busName, QHashSeed::globalSeed());
    return static_cast<qint64>(quint64(qHashMulti(seed, path)));
}

}  // namespace sovri
