#pragma once

#include "app/settings/IntelligenceProviderDraft.h"
#include "core/async/CancellationToken.h"
#include "core/model/ai/RemoteConnectionTestOutcome.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace sovri {

class AppSession;

// A remote provider form's state over a session: the draft, the last test's outcome or the
// save's confirmation, one notice, and the busy flags. The key stays here: the form shows whether
// one is set, never the key, and what the user types replaces it. Validation, the comparison
// with the saved provider, the test and the save run here. Notices are cleared by the user's own
// edits (the edit… and pick… calls), never by a change this model makes itself.
class ProviderDraftModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)

    // The draft, the key aside; the provider by case name.
    Q_PROPERTY(QString provider READ provider NOTIFY changed)
    Q_PROPERTY(QString baseURL READ baseURL NOTIFY changed)
    Q_PROPERTY(QString modelIdentifier READ modelIdentifier NOTIFY changed)
    Q_PROPERTY(bool hasAPIKey READ hasAPIKey NOTIFY changed)
    Q_PROPERTY(bool sharesApplication READ sharesApplication NOTIFY changed)
    Q_PROPERTY(bool sharesWindowTitle READ sharesWindowTitle NOTIFY changed)
    Q_PROPERTY(bool sharesNearbyText READ sharesNearbyText NOTIFY changed)
    Q_PROPERTY(bool sharesSelectedText READ sharesSelectedText NOTIFY changed)
    Q_PROPERTY(bool sharesDictionary READ sharesDictionary NOTIFY changed)
    Q_PROPERTY(bool sharesTone READ sharesTone NOTIFY changed)

    // The first failing check's key, or null.
    Q_PROPERTY(QVariant validationMessage READ validationMessage NOTIFY changed)
    Q_PROPERTY(bool isValid READ isValid NOTIFY changed)
    // succeeded, message (a key), latencyMilliseconds (null when absent); null when none.
    Q_PROPERTY(QVariant connectionOutcome READ connectionOutcome NOTIFY changed)
    // A key, or null.
    Q_PROPERTY(QVariant inlineMessage READ inlineMessage NOTIFY changed)
    Q_PROPERTY(bool isTestingConnection READ isTestingConnection NOTIFY changed)
    Q_PROPERTY(bool isPersistingConfiguration READ isPersistingConfiguration NOTIFY changed)

public:
    explicit ProviderDraftModel(QObject* parent = nullptr);
    ~ProviderDraftModel() override;

    AppSession* session() const { return m_session; }
    void setSession(AppSession* session);
    QObject* sessionObject() const;
    void setSessionObject(QObject* session);

    const IntelligenceProviderDraft& draft() const { return m_draft; }
    // A draft set by its owner; notices stay.
    void setDraft(IntelligenceProviderDraft draft);
    const std::optional<RemoteConnectionTestOutcome>& outcome() const { return m_outcome; }
    // An outcome set by its owner (a save's answer); the notice stays.
    void setOutcome(std::optional<RemoteConnectionTestOutcome> outcome);
    const std::optional<QString>& notice() const { return m_inlineMessage; }
    void setNotice(std::optional<QString> key);
    // The outcome and the notice gone.
    void clearNotices();

    QString provider() const;
    QString baseURL() const { return m_draft.baseURL; }
    QString modelIdentifier() const { return m_draft.modelIdentifier; }
    bool hasAPIKey() const { return !m_draft.apiKey.isEmpty(); }
    bool sharesApplication() const { return m_draft.contextSharing.application; }
    bool sharesWindowTitle() const { return m_draft.contextSharing.windowTitle; }
    bool sharesNearbyText() const { return m_draft.contextSharing.nearbyText; }
    bool sharesSelectedText() const { return m_draft.contextSharing.selectedText; }
    bool sharesDictionary() const { return m_draft.contextSharing.dictionary; }
    bool sharesTone() const { return m_draft.contextSharing.tone; }
    QVariant validationMessage() const;
    bool isValid() const { return !m_draft.validationMessage().has_value(); }
    QVariant connectionOutcome() const;
    QVariant inlineMessage() const;
    bool isTestingConnection() const { return m_isTestingConnection; }
    bool isPersistingConfiguration() const { return m_isPersistingConfiguration; }

    // The draft's configuration differs from the saved provider.
    Q_INVOKABLE bool hasUnsavedChanges() const;
    // The draft taken from the saved provider again, without a notice.
    Q_INVOKABLE void resetToSaved();

    // The user's edits.
    Q_INVOKABLE void editModelIdentifier(const QString& text);
    Q_INVOKABLE void editAPIKey(const QString& text);
    // Clears the key when the address moves to another site, and says so.
    Q_INVOKABLE void editBaseURL(const QString& text);
    // A provider other than the draft's replaces the draft by its preset (the key emptied).
    Q_INVOKABLE void pickProvider(const QString& kind);
    // `field`: application, windowTitle, nearbyText, selectedText, dictionary or tone.
    Q_INVOKABLE void editSharing(const QString& field, bool on);

    // Not while invalid, busy or during a capture. An answer is kept only while the draft still
    // stands for the configuration that was tested.
    Q_INVOKABLE void runConnectionTest();
    // Saves the draft's configuration (the remote mode with it); confirms only when the session
    // says the whole of it, the key included, was kept.
    Q_INVOKABLE void save();
    // Empties the saved key (a remote mode falls back to raw).
    Q_INVOKABLE void clearSavedAPIKey();

signals:
    void sessionChanged();
    void changed();
    // The draft's key changed without the user typing it (cleared, or replaced by the saved
    // one): the key field starts empty again.
    void apiKeyFieldReset();

private:
    static QCoro::Task<> runTest(QPointer<ProviderDraftModel> self, QPointer<AppSession> session,
                                 RemoteProviderConfiguration configuration, quint64 generation, CancellationToken token);
    static QCoro::Task<> runSave(QPointer<ProviderDraftModel> self, QPointer<AppSession> session,
                                 RemoteProviderConfiguration configuration);
    static QCoro::Task<> runKeyClearing(QPointer<ProviderDraftModel> self, QPointer<AppSession> session);

    QPointer<AppSession> m_session;
    IntelligenceProviderDraft m_draft;
    std::optional<RemoteConnectionTestOutcome> m_outcome;
    std::optional<QString> m_inlineMessage;
    bool m_isTestingConnection = false;
    bool m_isPersistingConfiguration = false;
    quint64 m_testGeneration = 0;
    CancellationToken m_testToken = CancellationToken::none();
};

}  // namespace sovri
