#pragma once

#include "core/model/dictionary/DictionaryEntry.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace sovri {

class AppSession;

// The dictionary editor sheet's state: a new entry, or a copy of the one with `entryID`, edited
// as a term or a snippet with its scope; `save` builds the entry and hands it to the session, and
// asks to close only once it was stored. Limits count user-perceived characters.
class DictionaryEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    // Empty for a new entry; set once, before the fields are read.
    Q_PROPERTY(QString entryID READ entryID WRITE setEntryID NOTIFY entryChanged)
    Q_PROPERTY(bool isLearned READ isLearned NOTIFY entryChanged)
    Q_PROPERTY(QString phrase READ phrase WRITE setPhrase NOTIFY phraseChanged)
    Q_PROPERTY(QString replacement READ replacement WRITE setReplacement NOTIFY replacementChanged)
    // "term" or "snippet".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    // Empty: every application.
    Q_PROPERTY(QString applicationBundleIdentifier READ applicationBundleIdentifier WRITE
                   setApplicationBundleIdentifier NOTIFY applicationBundleIdentifierChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    // Maps with bundleIdentifier and name, after "全局": the catalog by name, and an unlisted
    // scope of the entry first under its identifier.
    Q_PROPERTY(QVariantList scopeOptions READ scopeOptions NOTIFY scopeOptionsChanged)

public:
    static constexpr qsizetype maximumPhraseCharacters = 100;
    static constexpr qsizetype maximumReplacementCharacters = 4000;

    explicit DictionaryEditorModel(QObject* parent = nullptr);

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    QString entryID() const;
    void setEntryID(const QString& id);
    bool isLearned() const { return m_existing && m_existing->source == DictionaryEntrySource::learned; }
    const QString& phrase() const { return m_phrase; }
    void setPhrase(const QString& value);
    const QString& replacement() const { return m_replacement; }
    void setReplacement(const QString& value);
    QString kind() const { return m_snippet ? QStringLiteral("snippet") : QStringLiteral("term"); }
    void setKind(const QString& kind);
    const QString& applicationBundleIdentifier() const { return m_scope; }
    void setApplicationBundleIdentifier(const QString& value);
    bool isSaving() const { return m_saving; }
    bool canSave() const;
    QVariantList scopeOptions() const;

    // The text cut to its first `limit` characters (grapheme clusters).
    Q_INVOKABLE static QString limited(const QString& text, int limit);
    Q_INVOKABLE QString limitedPhrase(const QString& text) const { return limited(text, maximumPhraseCharacters); }
    Q_INVOKABLE QString limitedReplacement(const QString& text) const
    {
        return limited(text, maximumReplacementCharacters);
    }
    // The entry as save would store it now.
    DictionaryEntry builtEntry() const;
    Q_INVOKABLE void save();

signals:
    void sessionChanged();
    void entryChanged();
    void phraseChanged();
    void replacementChanged();
    void kindChanged();
    void applicationBundleIdentifierChanged();
    void isSavingChanged();
    void canSaveChanged();
    void scopeOptionsChanged();
    // Saved: the sheet closes.
    void closeRequested();

private:
    void setSaving(bool value);

    QPointer<AppSession> m_session;
    std::optional<DictionaryEntry> m_existing;
    QString m_phrase;
    QString m_replacement;
    bool m_snippet = false;
    QString m_scope;
    bool m_saving = false;
};

}  // namespace sovri
