/*
 * Stateless helpers for a session: they turn captured exceptions into text, trim provider
 * settings, shorten language identifiers to badges and put lists in display order. The sorts
 * rearrange the caller's list in place. They pair strict comparisons with std::stable_sort, so
 * entries that compare equal keep the order they arrived in.
 */
#include "app/session/SessionHelpers.h"

#include "core/model/SovriError.h"
#include "core/text/LocalizedText.h"
#include "core/text/UnicodeText.h"

#include <QRegularExpression>

#include <algorithm>

namespace sovri {

QString errorMessage(const std::exception_ptr& error, const QString& prefix)
{
    return userFacingErrorText(prefix, error);
}

QString errorDescription(const std::exception_ptr& error)
{
    // std::rethrow_exception must not be given a null pointer, so no error gives an empty text.
    if (!error)
        return {};
    try {
        // Rethrowing is how the type behind the pointer is found. Handlers are tried from the top,
        // so a UserFacingError is asked for its own text before what() is considered.
        std::rethrow_exception(error);
    } catch (const UserFacingError& ours) {
        return ours.errorDescription();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    // Reached when something of any other type was thrown; it has no text to offer.
    return {};
}

RemoteProviderConfiguration trimmedRemoteProviderConfiguration(RemoteProviderConfiguration configuration)
{
    configuration.baseURL = UnicodeText::trimmed(configuration.baseURL);
    configuration.modelIdentifier = UnicodeText::trimmed(configuration.modelIdentifier);
    configuration.apiKey = UnicodeText::trimmed(configuration.apiKey);
    return configuration;
}

QString languageBadge(const QString& identifier)
{
    const QStringList pieces = identifier.split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    // "pt_BR" splits into "pt" and "BR" and gives "pt". An identifier that is empty or only
    // separators has no pieces and is used whole.
    const QString code = pieces.isEmpty() ? identifier.toLower() : pieces.first().toLower();
    if (code == u"zh")
        return QStringLiteral("中");
    if (code == u"en")
        return QStringLiteral("EN");
    if (code == u"ja")
        return QStringLiteral("日");
    if (code == u"ko")
        return QStringLiteral("한");
    // Two characters, not two UTF-16 units.
    qsizetype end = 0;
    // The size check stops short codes early: "x" becomes "X" and an empty code stays empty.
    for (int taken = 0; taken < 2 && end < code.size(); ++taken)
        UnicodeText::nextScalar(code, end);
    return code.left(end).toUpper();
}

void sortNewestFirst(QList<DictionaryEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DictionaryEntry& a, const DictionaryEntry& b) { return a.createdAt > b.createdAt; });
}

void sortNewestFirst(QList<HistoryEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.createdAt > b.createdAt; });
}

bool dictionarySuggestionPrecedes(const DictionarySuggestion& a, const DictionarySuggestion& b)
{
    if (a.occurrences != b.occurrences)
        return a.occurrences > b.occurrences;
    if (a.lastSeen != b.lastSeen)
        return a.lastSeen > b.lastSeen;
    // Decides only between suggestions with equal counts and equal times, so the order does not
    // depend on how the list was arranged before.
    return UnicodeText::canonicalCompare(a.id(), b.id()) < 0;
}

void sortDictionarySuggestions(QList<DictionarySuggestion>& suggestions)
{
    std::stable_sort(suggestions.begin(), suggestions.end(), dictionarySuggestionPrecedes);
}

void sortAppToneProfiles(QList<AppToneProfile>& profiles)
{
    std::stable_sort(profiles.begin(), profiles.end(), [](const AppToneProfile& a, const AppToneProfile& b) {
        return LocalizedText::standardCompare(a.applicationName, b.applicationName) < 0;
    });
}

}  // namespace sovri
