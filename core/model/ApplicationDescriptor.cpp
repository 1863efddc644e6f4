/*
 * Hashes an application record over the same five fields that its defaulted equality compares.
 */
#include "core/model/ApplicationDescriptor.h"

#include "core/model/Hashing.h"

namespace sovri {

size_t qHash(const ApplicationDescriptor& value, size_t seed)
{
    return hashing::all(seed, value.bundleIdentifier, value.name, value.bundleURL, value.iconData, value.isRunning);
}

}  // namespace sovri
