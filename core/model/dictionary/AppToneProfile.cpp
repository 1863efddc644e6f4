/*
 * Hashes a tone profile and converts it to and from JSON as a flat object with the same four
 * fields.
 */
#include "core/model/dictionary/AppToneProfile.h"

#include "core/model/Hashing.h"

namespace sovri {

// Covers every field, in step with operator==, and not just the identifier that id() returns. Two
// profiles for one application with different instructions are therefore different values to a
// hash set, which will hold both; keeping one per application is up to the owner of the list.
size_t qHash(const AppToneProfile& value, size_t seed)
{
    return hashing::all(seed, value.bundleIdentifier, value.applicationName, value.instruction, value.enabled);
}

namespace json {

template<> QJsonValue encode(const AppToneProfile& value)
{
    return ObjectWriter()
        .set(QStringLiteral("bundleIdentifier"), value.bundleIdentifier)
        .set(QStringLiteral("applicationName"), value.applicationName)
        .set(QStringLiteral("instruction"), value.instruction)
        .set(QStringLiteral("enabled"), value.enabled);
}

// Strict: a profile without `enabled` fails rather than defaulting to enabled.
template<> AppToneProfile decode<AppToneProfile>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    AppToneProfile profile;
    profile.bundleIdentifier = reader.required<QString>(QStringLiteral("bundleIdentifier"));
    profile.applicationName = reader.required<QString>(QStringLiteral("applicationName"));
    profile.instruction = reader.required<QString>(QStringLiteral("instruction"));
    profile.enabled = reader.required<bool>(QStringLiteral("enabled"));
    return profile;
}

}  // namespace json
}  // namespace sovri
