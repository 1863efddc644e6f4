// Application tones: saving and removing profiles, the catalog of installed applications with
// the dictation count of each, and the try-out of a tone on a sample sentence.
#include "app/session/AppSession.h"

#include "app/session/ServiceOutcome.h"
#include "core/text/UnicodeText.h"

namespace sovri {

// Adds or updates one profile, keyed by bundle identifier. `replacing` carries the identifier the
// profile had before an edit, so that a change of application moves the profile instead of leaving
// two. With [a, b] stored, saving b in place of a removes a and overwrites b where it stands.
void AppSession::saveAppTone(const AppToneProfile& profile, const std::optional<QString>& replacing)
{
    // Trimming comes first because the emptiness test and the identifier comparisons below use the
    // trimmed text.
    const AppToneProfile trimmed{UnicodeText::trimmed(profile.bundleIdentifier),
                                 UnicodeText::trimmed(profile.applicationName),
                                 UnicodeText::trimmed(profile.instruction), profile.enabled};
    // A profile with a blank field is dropped silently: nothing is changed and nothing is saved.
    if (trimmed.bundleIdentifier.isEmpty() || trimmed.applicationName.isEmpty() || trimmed.instruction.isEmpty())
        return;
    modifyPreferences([&](UserPreferences& preferences) {
        QList<AppToneProfile>& profiles = preferences.appToneProfiles;
        // When the identifier is unchanged the old entry must stay, or the loop below could not
        // find it and keep its position.
        if (replacing && *replacing != trimmed.bundleIdentifier)
            profiles.removeIf([&](const AppToneProfile& p) { return p.bundleIdentifier == *replacing; });
        for (AppToneProfile& stored : profiles)
            if (stored.bundleIdentifier == trimmed.bundleIdentifier) {
                stored = trimmed;  // in its place, without a new sort
                // Leaves the lambda only; the save after it still runs.
                return;
            }
        // Reached only when no stored profile has this identifier, so the append cannot create a
        // duplicate.
        profiles.append(trimmed);
        sortAppToneProfiles(profiles);
    });
    savePreferences();
}

// Matches by identifier alone, as given and untrimmed; the other fields are ignored. The
// preferences are saved even when nothing matched.
void AppSession::removeAppTone(const AppToneProfile& profile)
{
    modifyPreferences([&](UserPreferences& preferences) {
        preferences.appToneProfiles.removeIf(
            [&](const AppToneProfile& p) { return p.bundleIdentifier == profile.bundleIdentifier; });
    });
    savePreferences();
}

void AppSession::saveAppTone(const QString& bundleIdentifier, const QString& applicationName,
                             const QString& instruction, bool enabled)
{
    saveAppTone(AppToneProfile{bundleIdentifier, applicationName, instruction, enabled});
}

void AppSession::removeAppTone(const QString& bundleIdentifier)
{
    // The removal reads only the identifier, so the remaining fields are fillers.
    removeAppTone(AppToneProfile{bundleIdentifier, {}, {}, true});
}

void AppSession::saveDefaultToneInstruction(const QString& instruction)
{
    // Stored exactly as given: unlike a profile's instruction, it is neither trimmed nor refused
    // when blank.
    modifyPreferences([&](UserPreferences& preferences) { preferences.defaultToneInstruction = instruction; });
    savePreferences();
}

void AppSession::refreshApplicationCatalog()
{
    // The returned task is dropped on purpose: the coroutine has already started and goes on by
    // itself after its first suspension.
    runApplicationCatalogRefresh(QPointer<AppSession>(this));
}

// Works through the guarded pointer because the session may be destroyed during either lookup; the
// pointer is tested again after each one.
QCoro::Task<> AppSession::runApplicationCatalogRefresh(QPointer<AppSession> session)
{
    if (!session)
        co_return;
    const std::shared_ptr<ApplicationCataloging> catalog = session->m_dependencies.applicationCatalog;
    const std::shared_ptr<HistoryRepository> history = session->m_dependencies.history;
    ServiceOutcome<QList<ApplicationDescriptor>> applications =
        co_await callService(catalog, &ApplicationCataloging::applications);
    // If the applications cannot be listed, the session keeps its previous list and counts.
    if (!session || !applications.value)
        co_return;
    // An unreadable history counts nothing, without a message.
    ServiceOutcome<QList<HistoryEntry>> entries = co_await callService(history, &HistoryRepository::entries);
    if (!session)
        co_return;
    QHash<QString, qint64> counts;
    // Entries without an identifier are skipped, so two entries for a and one without any give {a:
    // 2}. After a failed read the empty table still replaces the earlier counts.
    if (entries.value)
        for (const HistoryEntry& entry : *entries.value)
            if (entry.bundleIdentifier && !entry.bundleIdentifier->isEmpty())
                ++counts[*entry.bundleIdentifier];
    session->setAvailableApplications(std::move(*applications.value));
    session->setApplicationDictationCounts(std::move(counts));
}

// The parameters are taken by value so that they live in the coroutine frame while it is
// suspended. An empty answer covers unavailable processing, blank input and failure alike.
QCoro::Task<std::optional<QString>> AppSession::previewTone(ApplicationDescriptor application, QString instruction,
                                                            QString sample, CancellationToken token)
{
    if (!isAIProcessingAvailable())
        co_return std::nullopt;
    const QString trimmedInstruction = UnicodeText::trimmed(instruction);
    const QString trimmedSample = UnicodeText::trimmed(sample);
    if (trimmedInstruction.isEmpty() || trimmedSample.isEmpty())
        co_return std::nullopt;
    IntelligenceRequest request;
    request.task = IntelligenceTask::polish;
    request.mode = m_preferences.intelligenceMode();
    // Only the remote mode fills in a provider; otherwise the request keeps its default.
    if (request.mode == IntelligenceMode::remote)
        request.remoteProvider = trimmedRemoteProviderConfiguration(m_preferences.remoteProvider);
    request.transcript = trimmedSample;
    request.context.applicationName = application.name;
    request.context.bundleIdentifier = application.bundleIdentifier;
    // Learned entries and terms; snippets would rewrite the sample into something else.
    for (const DictionaryEntry& entry : dictionaryEntries())
        if (!entry.isSnippet())
            request.dictionary.append(entry);
    request.toneInstruction = trimmedInstruction;
    request.usageFeature = AIUsageFeature::tonePreview;
    // The local reference keeps the service alive during the call. No member is touched after the
    // suspension, so no guard on the session is needed.
    const std::shared_ptr<IntelligenceProcessing> intelligence = m_dependencies.intelligence;
    try {
        QCoro::Task<IntelligenceResult> processing = intelligence->process(std::move(request), std::move(token));
        const IntelligenceResult result = co_await std::move(processing);
        std::optional<QString> text = result.text;
        co_return text;
    } catch (...) {
        // Every exception ends here, including one that reports cancellation, so the caller cannot
        // tell the causes apart.
        co_return std::nullopt;
    }
}

}  // namespace sovri
