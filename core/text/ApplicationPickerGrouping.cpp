/*
 * Filters the application list once, then deals what is left into up to three sections. The
 * dictated-into applications are picked, sorted and cut first, because whatever misses that cut
 * must still appear under running or installed. Sections are appended in a fixed order, and an
 * empty one is left out. All three sorts end in the same name-then-identifier rule, so the order
 * depends on the data and not on how the input was arranged.
 */
#include "core/text/ApplicationPickerGrouping.h"

#include "core/model/Hashing.h"
#include "core/storage/ApplicationIdentity.h"
#include "core/text/LocalizedText.h"
#include "core/text/UnicodeText.h"

#include <algorithm>

namespace sovri {

namespace {

// Name in the file browser's order, then bundle identifier by code point.
bool byNameThenIdentifier(const ApplicationDescriptor &a, const ApplicationDescriptor &b)
{
    // The comparison ignores case and reads digits as numbers, so "App 2" comes before "App 10".
    // "Mail" and "mail" compare as 0 and the identifier decides.
    const int names = LocalizedText::standardCompare(a.name, b.name);
    if (names != 0)
        return names < 0;
    return UnicodeText::codePointCompare(a.bundleIdentifier, b.bundleIdentifier) < 0;
}

} // namespace

size_t qHash(const ApplicationPickerSection &value, size_t seed)
{
    return hashing::all(seed, value.kind, value.applications);
}

QList<ApplicationPickerSection> ApplicationPickerGrouping::sections(const QList<ApplicationDescriptor> &applications,
                                                                    const QHash<QString, qint64> &dictationCounts,
                                                                    const QSet<QString> &excludedBundleIdentifiers,
                                                                    const QString &query)
{
    // A query of nothing but white space becomes empty here and so filters nothing.
    const QString q = UnicodeText::trimmed(query);
    QList<ApplicationDescriptor> candidates;
    for (const ApplicationDescriptor &application : applications) {
        // These checks come before the search, so no query can bring an excluded application back.
        if (application.bundleIdentifier == ApplicationIdentity::bundleIdentifier
            || excludedBundleIdentifiers.contains(application.bundleIdentifier))
            continue;
        if (!q.isEmpty() && !LocalizedText::containsCaseInsensitive(application.name, q)
            && !LocalizedText::containsCaseInsensitive(application.bundleIdentifier, q))
            continue;
        candidates.append(application);
    }

    QList<ApplicationDescriptor> frequent;
    for (const ApplicationDescriptor &candidate : std::as_const(candidates)) {
        // An application absent from the counts reads as 0 and falls through to running or
        // installed.
        if (dictationCounts.value(candidate.bundleIdentifier, 0) > 0)
            frequent.append(candidate);
    }
    std::stable_sort(frequent.begin(), frequent.end(), [&](const ApplicationDescriptor &a, const ApplicationDescriptor &b) {
        const qint64 countA = dictationCounts.value(a.bundleIdentifier, 0);
        const qint64 countB = dictationCounts.value(b.bundleIdentifier, 0);
        if (countA != countB)
            return countA > countB;
        return byNameThenIdentifier(a, b);
    });
    // The cut must follow the sort, or it would drop arbitrary applications. With ten dictated
    // into, the eight with the highest rank stay.
    if (frequent.size() > maximumFrequent)
        frequent.resize(maximumFrequent);

    // Built after the cut, so the ninth and tenth of those ten are not in the set and land in
    // running or installed instead of vanishing.
    QSet<QString> frequentIdentifiers;
    for (const ApplicationDescriptor &application : std::as_const(frequent))
        frequentIdentifiers.insert(application.bundleIdentifier);
    QList<ApplicationDescriptor> running;
    QList<ApplicationDescriptor> installed;
    for (const ApplicationDescriptor &candidate : std::as_const(candidates)) {
        if (frequentIdentifiers.contains(candidate.bundleIdentifier))
            continue;
        (candidate.isRunning ? running : installed).append(candidate);
    }
    std::stable_sort(running.begin(), running.end(), byNameThenIdentifier);
    std::stable_sort(installed.begin(), installed.end(), byNameThenIdentifier);

    QList<ApplicationPickerSection> result;
    if (!frequent.isEmpty())
        result.append({ApplicationPickerSectionKind::frequent, frequent});
    if (!running.isEmpty())
        result.append({ApplicationPickerSectionKind::running, running});
    if (!installed.isEmpty())
        result.append({ApplicationPickerSectionKind::installed, installed});
    return result;
}

} // namespace sovri
