/*
 * Holds the tables that say which named values QML can read from each kind of list entry, and how.
 * Each function builds its table on the first call and returns a reference to that same table from
 * then on, so callers may keep the reference. makeSessionListModel numbers the roles by their
 * position in the table, while sessionListRow uses only the names. Enum fields are given as case
 * names, and the text fields read through qmlOptionalText are the ones that may be missing.
 */
#include "app/session/SessionListRows.h"

#include "app/session/SessionGadgets.h"

namespace sovri {

// Role numbers follow the order of the rows: "entryID" is Qt::UserRole + 1 and "wordCount", the
// fourteenth, is Qt::UserRole + 14. Inserting a row in the middle shifts the numbers after it, so
// code should look roles up by name. "hasRecording" tells only whether a path is stored; the path
// itself is not offered and the file is not looked for.
const QList<SessionListRole<HistoryEntry>>& historyEntryRoles()
{
    static const QList<SessionListRole<HistoryEntry>> roles{
        {"entryID", [](const HistoryEntry& e) { return QVariant(qmlUuidText(e.id)); }},
        {"createdAt", [](const HistoryEntry& e) { return QVariant(e.createdAt); }},
        {"mode", [](const HistoryEntry& e) { return QVariant(json::caseName(e.mode)); }},
        {"rawText", [](const HistoryEntry& e) { return QVariant(e.rawText); }},
        {"finalText", [](const HistoryEntry& e) { return QVariant(e.finalText); }},
        {"answerText", [](const HistoryEntry& e) { return qmlOptionalText(e.answerText); }},
        {"targetLanguage", [](const HistoryEntry& e) { return qmlOptionalText(e.targetLanguage); }},
        {"duration", [](const HistoryEntry& e) { return QVariant(e.duration); }},
        {"applicationName", [](const HistoryEntry& e) { return QVariant(e.applicationName); }},
        {"bundleIdentifier", [](const HistoryEntry& e) { return qmlOptionalText(e.bundleIdentifier); }},
        {"status", [](const HistoryEntry& e) { return QVariant(json::caseName(e.status)); }},
        {"wasEnhanced", [](const HistoryEntry& e) { return QVariant(e.wasEnhanced); }},
        {"hasRecording", [](const HistoryEntry& e) { return QVariant(e.audioRelativePath.has_value()); }},
        {"wordCount", [](const HistoryEntry& e) { return QVariant(e.wordCount()); }},
    };
    return roles;
}

// "isSnippet" is worked out by the entry on each read instead of being a stored field. The two
// times are passed on as the entry holds them, without formatting.
const QList<SessionListRole<DictionaryEntry>>& dictionaryEntryRoles()
{
    static const QList<SessionListRole<DictionaryEntry>> roles{
        {"entryID", [](const DictionaryEntry& e) { return QVariant(qmlUuidText(e.id)); }},
        {"phrase", [](const DictionaryEntry& e) { return QVariant(e.phrase); }},
        {"replacement", [](const DictionaryEntry& e) { return QVariant(e.replacement); }},
        {"source", [](const DictionaryEntry& e) { return QVariant(json::caseName(e.source)); }},
        {"applicationBundleIdentifier",
         [](const DictionaryEntry& e) { return qmlOptionalText(e.applicationBundleIdentifier); }},
        {"createdAt", [](const DictionaryEntry& e) { return QVariant(e.createdAt); }},
        {"updatedAt", [](const DictionaryEntry& e) { return QVariant(e.updatedAt); }},
        {"useCount", [](const DictionaryEntry& e) { return QVariant(e.useCount); }},
        {"isSnippet", [](const DictionaryEntry& e) { return QVariant(e.isSnippet()); }},
    };
    return roles;
}

// "suggestionID" is the same id() that dictionarySuggestionPrecedes uses as its last tie-break. It
// goes out directly, not through qmlUuidText as the entry IDs of the other tables do.
const QList<SessionListRole<DictionarySuggestion>>& dictionarySuggestionRoles()
{
    static const QList<SessionListRole<DictionarySuggestion>> roles{
        {"suggestionID", [](const DictionarySuggestion& s) { return QVariant(s.id()); }},
        {"phrase", [](const DictionarySuggestion& s) { return QVariant(s.phrase); }},
        {"replacement", [](const DictionarySuggestion& s) { return QVariant(s.replacement); }},
        {"occurrences", [](const DictionarySuggestion& s) { return QVariant(s.occurrences); }},
        {"lastSeen", [](const DictionarySuggestion& s) { return QVariant(s.lastSeen); }},
        {"applicationName", [](const DictionarySuggestion& s) { return qmlOptionalText(s.applicationName); }},
    };
    return roles;
}

// The bundle identifier is read as a plain value here, whereas a history entry's may be absent.
// "isRunning" is whatever the descriptor held when it was made into a row; reading it asks nothing
// of the system.
const QList<SessionListRole<ApplicationDescriptor>>& applicationDescriptorRoles()
{
    static const QList<SessionListRole<ApplicationDescriptor>> roles{
        {"bundleIdentifier", [](const ApplicationDescriptor& a) { return QVariant(a.bundleIdentifier); }},
        {"name", [](const ApplicationDescriptor& a) { return QVariant(a.name); }},
        {"isRunning", [](const ApplicationDescriptor& a) { return QVariant(a.isRunning); }},
    };
    return roles;
}

// The device keeps its values behind methods, so these rows call them where the other tables
// mostly read fields.
const QList<SessionListRole<AudioInputDevice>>& audioInputDeviceRoles()
{
    static const QList<SessionListRole<AudioInputDevice>> roles{
        {"uid", [](const AudioInputDevice& d) { return QVariant(d.uid()); }},
        {"name", [](const AudioInputDevice& d) { return QVariant(d.name()); }},
        {"isDefault", [](const AudioInputDevice& d) { return QVariant(d.isDefault()); }},
    };
    return roles;
}

}  // namespace sovri
