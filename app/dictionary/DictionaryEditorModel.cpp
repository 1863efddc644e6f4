/*
 * Holds the fields of one dictionary entry while it is edited, apart from the session's own data.
 * Setting the session and then an entry ID copies that entry into the fields; without an ID the
 * fields describe a new entry. Setters emit on real changes, and the constructor links those
 * signals to the derived properties. Saving builds an entry from the fields, awaits the session,
 * and asks to close on success.
 */
#include "app/dictionary/DictionaryEditorModel.h"

#include "app/session/AppSession.h"
#include "core/text/GraphemeClusters.h"
#include "core/text/LocalizedText.h"
#include "core/text/UnicodeText.h"

#include <algorithm>

namespace sovri {

DictionaryEditorModel::DictionaryEditorModel(QObject* parent) : QObject(parent)
{
    // canSave is computed from these four values, so their signals are forwarded here and no
    // setter has to remember it. A new input to canSave must join this list.
    for (auto changed : {&DictionaryEditorModel::phraseChanged, &DictionaryEditorModel::replacementChanged,
                         &DictionaryEditorModel::kindChanged, &DictionaryEditorModel::isSavingChanged})
        connect(this, changed, this, &DictionaryEditorModel::canSaveChanged);
    // The options include the current scope when the catalog lacks it, so they change with the
    // scope too.
    connect(this, &DictionaryEditorModel::applicationBundleIdentifierChanged, this,
            &DictionaryEditorModel::scopeOptionsChanged);
}

QObject* DictionaryEditorModel::sessionObject() const
{
    return m_session.data();
}

void DictionaryEditorModel::setSessionObject(QObject* object)
{
    AppSession* session = qobject_cast<AppSession*>(object);
    if (session == m_session)
        return;
    // Without this, the previous session would go on refreshing the scope options of this model.
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    if (m_session)
        connect(m_session, &AppSession::availableApplicationsChanged, this, &DictionaryEditorModel::scopeOptionsChanged);
    emit sessionChanged();
    emit scopeOptionsChanged();
}

QString DictionaryEditorModel::entryID() const
{
    return m_existing ? qmlUuidText(m_existing->id) : QString();
}

// Needs the session, so the session must be set first; otherwise the call has no effect. An ID the
// session does not know leaves m_existing empty, which makes the next save create a new entry.
void DictionaryEditorModel::setEntryID(const QString& id)
{
    if (!m_session || id.isEmpty())
        return;
    m_existing = m_session->dictionaryEntry(QUuid(id));
    if (!m_existing)
        return;
    // All fields are written directly before the first signal, so a handler that reads several of
    // them does not see a mix of old and new.
    m_phrase = m_existing->phrase;
    m_replacement = m_existing->replacement;
    m_snippet = m_existing->isSnippet();
    m_scope = m_existing->applicationBundleIdentifier.value_or(QString());
    emit entryChanged();
    emit phraseChanged();
    emit replacementChanged();
    emit kindChanged();
    emit applicationBundleIdentifierChanged();
}

void DictionaryEditorModel::setPhrase(const QString& value)
{
    if (value == m_phrase)
        return;
    m_phrase = value;
    emit phraseChanged();
}

void DictionaryEditorModel::setReplacement(const QString& value)
{
    if (value == m_replacement)
        return;
    m_replacement = value;
    emit replacementChanged();
}

// Any text other than "snippet" selects a term.
void DictionaryEditorModel::setKind(const QString& kind)
{
    const bool snippet = kind == QLatin1String("snippet");
    if (snippet == m_snippet)
        return;
    m_snippet = snippet;
    emit kindChanged();
}

void DictionaryEditorModel::setApplicationBundleIdentifier(const QString& value)
{
    if (value == m_scope)
        return;
    m_scope = value;
    emit applicationBundleIdentifierChanged();
}

// A phrase of spaces alone does not count. A term needs just the phrase, as builtEntry can fill in
// its replacement; a snippet needs both texts.
bool DictionaryEditorModel::canSave() const
{
    return !m_saving && !UnicodeText::trimmed(m_phrase).isEmpty()
        && (!m_snippet || !UnicodeText::trimmed(m_replacement).isEmpty());
}

QVariantList DictionaryEditorModel::scopeOptions() const
{
    QList<QPair<QString, QString>> pairs;
    if (m_session)
        for (const ApplicationDescriptor& application : m_session->availableApplications())
            pairs.append({application.bundleIdentifier, application.name});
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return LocalizedText::caseInsensitiveCompare(a.second, b.second) < 0;
    });
    const bool listed = std::any_of(pairs.begin(), pairs.end(), [this](const auto& p) { return p.first == m_scope; });
    // An entry may be scoped to an application that is not in the catalog. Its identifier then
    // serves as its name, placed first after sorting, so that the editor can still show the
    // current choice.
    if (!m_scope.isEmpty() && !listed)
        pairs.prepend({m_scope, m_scope});
    QVariantList options;
    for (const auto& [bundleIdentifier, name] : pairs)
        options.append(QVariantMap{{QStringLiteral("bundleIdentifier"), bundleIdentifier}, {QStringLiteral("name"), name}});
    return options;
}

// Returns the text as it is when it fits. Counting grapheme clusters keeps an emoji made of
// several code points whole at the cut.
QString DictionaryEditorModel::limited(const QString& text, int limit)
{
    return GraphemeClusters::count(text) > limit ? GraphemeClusters::first(text, limit) : text;
}

DictionaryEntry DictionaryEditorModel::builtEntry() const
{
    DictionaryEntry entry;
    if (m_existing) {
        // Starting from the copy keeps what the editor does not show: the ID, the source, the
        // creation time and the use count.
        entry = *m_existing;
    } else {
        const QDateTime now = m_session ? m_session->clock().now() : QDateTime::currentDateTimeUtc();
        entry = DictionaryEntry{.id = QUuid::createUuid(),
                                .phrase = {},
                                .replacement = {},
                                .source = DictionaryEntrySource::manual,
                                .applicationBundleIdentifier = std::nullopt,
                                .createdAt = now,
                                .updatedAt = now,
                                .useCount = 0};
    }
    entry.phrase = UnicodeText::trimmed(m_phrase);
    const QString replacement = UnicodeText::trimmed(m_replacement);
    // A snippet keeps its own replacement. A learned entry keeps it too, or falls back to the
    // phrase when it is blank. For other terms the typed replacement is dropped: phrase " Qt "
    // with replacement "x" is stored as "Qt" and "Qt".
    if (m_snippet)
        entry.replacement = replacement;
    else if (entry.source == DictionaryEntrySource::learned)
        entry.replacement = replacement.isEmpty() ? entry.phrase : replacement;
    else
        entry.replacement = entry.phrase;
    entry.applicationBundleIdentifier = m_scope.isEmpty() ? std::nullopt : std::optional<QString>(m_scope);
    return entry;
}

void DictionaryEditorModel::setSaving(bool value)
{
    if (value == m_saving)
        return;
    m_saving = value;
    emit isSavingChanged();
}

void DictionaryEditorModel::save()
{
    if (!canSave() || !m_session)
        return;
    DictionaryEntry entry = builtEntry();
    // Makes canSave false until the session answers, so a second click cannot store a new entry
    // twice.
    setSaving(true);
    [](QPointer<DictionaryEditorModel> self, QPointer<AppSession> session, DictionaryEntry value) -> QCoro::Task<> {
        bool ok = false;
        if (session)
            ok = co_await session->saveDictionaryEntry(std::move(value));
        if (!self)
            co_return;
        // Ends the saving state on failure as well; the sheet then stays open with its fields
        // unchanged and can be saved again.
        self->setSaving(false);
        if (ok)
            emit self->closeRequested();
    }(QPointer<DictionaryEditorModel>(this), m_session, std::move(entry));
}

}  // namespace sovri
