/*
 * Declares the object through which QML reads and changes the session's preferences. It holds only
 * a reference to the session, so each read shows the session's current state and a write takes
 * effect there at once. All properties share one notify signal: a single change makes QML evaluate
 * the bindings of every property again, which is why the getters should stay cheap and free of
 * side effects. The names in a Q_PROPERTY line must match the methods below it, so a renamed
 * getter or setter has to be changed in both places.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace sovri {

// A forward declaration is enough because the header uses the session only by reference; the
// source file includes the full class.
class AppSession;

// The session's preferences for QML, one property per field. A write is an in-place change of the
// session's preferences (it always notifies); saving stays the caller's. The API key is not here.
class SessionPreferences final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString recognitionLocaleIdentifier READ recognitionLocaleIdentifier WRITE setRecognitionLocaleIdentifier NOTIFY changed)
    Q_PROPERTY(QStringList translationLanguageIdentifiers READ translationLanguageIdentifiers WRITE setTranslationLanguageIdentifiers NOTIFY changed)
    Q_PROPERTY(QString appLanguage READ appLanguage WRITE setAppLanguage NOTIFY changed)
    Q_PROPERTY(QVariant microphoneDeviceUID READ microphoneDeviceUID WRITE setMicrophoneDeviceUID NOTIFY changed)
    Q_PROPERTY(bool muteOtherAudio READ muteOtherAudio WRITE setMuteOtherAudio NOTIFY changed)
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY changed)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY changed)
    Q_PROPERTY(bool showInDock READ showInDock WRITE setShowInDock NOTIFY changed)
    Q_PROPERTY(bool saveAudio READ saveAudio WRITE setSaveAudio NOTIFY changed)
    Q_PROPERTY(QString historyRetention READ historyRetention WRITE setHistoryRetention NOTIFY changed)
    Q_PROPERTY(bool enhancementEnabled READ enhancementEnabled WRITE setEnhancementEnabled NOTIFY changed)
    Q_PROPERTY(QString intelligenceMode READ intelligenceMode WRITE setIntelligenceMode NOTIFY changed)
    Q_PROPERTY(QString localModelIdentifier READ localModelIdentifier WRITE setLocalModelIdentifier NOTIFY changed)
    Q_PROPERTY(QString remoteProvider READ remoteProvider WRITE setRemoteProvider NOTIFY changed)
    Q_PROPERTY(QString remoteBaseURL READ remoteBaseURL WRITE setRemoteBaseURL NOTIFY changed)
    Q_PROPERTY(QString remoteModelIdentifier READ remoteModelIdentifier WRITE setRemoteModelIdentifier NOTIFY changed)
    Q_PROPERTY(QString defaultToneInstruction READ defaultToneInstruction WRITE setDefaultToneInstruction NOTIFY changed)
    Q_PROPERTY(bool automaticDictionaryLearningEnabled READ automaticDictionaryLearningEnabled WRITE setAutomaticDictionaryLearningEnabled NOTIFY changed)
    Q_PROPERTY(bool quickDictateEnabled READ quickDictateEnabled WRITE setQuickDictateEnabled NOTIFY changed)
    Q_PROPERTY(bool kwinModifierShortcutsAllowed READ kwinModifierShortcutsAllowed WRITE setKwinModifierShortcutsAllowed NOTIFY changed)
    Q_PROPERTY(bool hasApprovedModelDownload READ hasApprovedModelDownload WRITE setHasApprovedModelDownload NOTIFY changed)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY changed)
    Q_PROPERTY(QVariant onboardingStepIndex READ onboardingStepIndex WRITE setOnboardingStepIndex NOTIFY changed)
    Q_PROPERTY(qint64 handsFreeStopHintUseCount READ handsFreeStopHintUseCount WRITE setHandsFreeStopHintUseCount NOTIFY changed)
    Q_PROPERTY(bool remoteSharesApplication READ remoteSharesApplication WRITE setRemoteSharesApplication NOTIFY changed)
    Q_PROPERTY(bool remoteSharesWindowTitle READ remoteSharesWindowTitle WRITE setRemoteSharesWindowTitle NOTIFY changed)
    Q_PROPERTY(bool remoteSharesNearbyText READ remoteSharesNearbyText WRITE setRemoteSharesNearbyText NOTIFY changed)
    Q_PROPERTY(bool remoteSharesSelectedText READ remoteSharesSelectedText WRITE setRemoteSharesSelectedText NOTIFY changed)
    Q_PROPERTY(bool remoteSharesDictionary READ remoteSharesDictionary WRITE setRemoteSharesDictionary NOTIFY changed)
    Q_PROPERTY(bool remoteSharesTone READ remoteSharesTone WRITE setRemoteSharesTone NOTIFY changed)
    // Read here; changed through the settings operations.
    Q_PROPERTY(QVariantList hotkeys READ hotkeys NOTIFY changed)
    Q_PROPERTY(QVariantList appToneProfiles READ appToneProfiles NOTIFY changed)

public:
    // Takes a reference, so there is no object without a session. The session also becomes the
    // parent: create this with new or as a member declared in the session, and do not delete it
    // twice.
    explicit SessionPreferences(AppSession& session);

    QString recognitionLocaleIdentifier() const;
    void setRecognitionLocaleIdentifier(const QString& value);
    // The list is replaced as a whole. A change QML makes to its own copy has no effect until the
    // list is assigned back to the property.
    QStringList translationLanguageIdentifiers() const;
    void setTranslationLanguageIdentifiers(const QStringList& value);
    QString appLanguage() const;
    // Expects the case name that appLanguage returns; a name that is not known leaves the setting
    // as it was.
    void setAppLanguage(const QString& value);
    QVariant microphoneDeviceUID() const;
    // A QVariant so that QML can pass null or undefined for "no device chosen".
    void setMicrophoneDeviceUID(const QVariant& value);
    bool muteOtherAudio() const;
    void setMuteOtherAudio(bool value);
    QString appearance() const;
    // Same rule for names as setAppLanguage, with the cases of AppAppearance.
    void setAppearance(const QString& value);
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool value);
    bool showInDock() const;
    void setShowInDock(bool value);
    bool saveAudio() const;
    void setSaveAudio(bool value);
    QString historyRetention() const;
    // Takes a case name of HistoryRetention, not a number of days or other free text.
    void setHistoryRetention(const QString& value);
    bool enhancementEnabled() const;
    // Forwarded to the preferences' own setter, as are the intelligence mode and the translation
    // languages; the other settings are assigned to fields directly.
    void setEnhancementEnabled(bool value);
    QString intelligenceMode() const;
    void setIntelligenceMode(const QString& value);
    QString localModelIdentifier() const;
    void setLocalModelIdentifier(const QString& value);
    QString remoteProvider() const;
    // Takes a case name of RemoteProviderKind. The address and model are separate properties and
    // are not reset along with it.
    void setRemoteProvider(const QString& value);
    QString remoteBaseURL() const;
    // Accepts any text, an empty one included, so a text field can be bound to it while the user
    // is typing.
    void setRemoteBaseURL(const QString& value);
    QString remoteModelIdentifier() const;
    void setRemoteModelIdentifier(const QString& value);
    QString defaultToneInstruction() const;
    void setDefaultToneInstruction(const QString& value);
    bool automaticDictionaryLearningEnabled() const;
    void setAutomaticDictionaryLearningEnabled(bool value);
    bool quickDictateEnabled() const;
    void setQuickDictateEnabled(bool value);
    bool kwinModifierShortcutsAllowed() const;
    void setKwinModifierShortcutsAllowed(bool value);
    bool hasApprovedModelDownload() const;
    void setHasApprovedModelDownload(bool value);
    bool hasCompletedOnboarding() const;
    void setHasCompletedOnboarding(bool value);
    // Either an integer or no value; QML should test for the missing value before doing arithmetic
    // with it.
    QVariant onboardingStepIndex() const;
    void setOnboardingStepIndex(const QVariant& value);
    qint64 handsFreeStopHintUseCount() const;
    // Overwrites the stored count, so a caller that counts has to read the old value first.
    void setHandsFreeStopHintUseCount(qint64 value);
    // From here on the flags belong to the remote provider's context sharing. They are kept with
    // the provider settings in UserPreferences, not beside the general flags above.
    bool remoteSharesApplication() const;
    void setRemoteSharesApplication(bool value);
    bool remoteSharesWindowTitle() const;
    void setRemoteSharesWindowTitle(bool value);
    bool remoteSharesNearbyText() const;
    void setRemoteSharesNearbyText(bool value);
    bool remoteSharesSelectedText() const;
    void setRemoteSharesSelectedText(bool value);
    bool remoteSharesDictionary() const;
    void setRemoteSharesDictionary(bool value);
    bool remoteSharesTone() const;
    // The last writable property; the two lists below have no setter, so QML cannot assign to
    // them.
    void setRemoteSharesTone(bool value);
    // Maps: definitionID, action, activation, displayName.
    QVariantList hotkeys() const;
    // Maps: bundleIdentifier, applicationName, instruction, enabled.
    QVariantList appToneProfiles() const;

signals:
    // Any field changed, or the preferences were replaced.
    void changed();

private:
    // Not owned and never replaced. Since the session is the parent, it outlives normal use of
    // this object, but code running during the session's destruction must not call the getters.
    AppSession& m_session;
};

}  // namespace sovri
