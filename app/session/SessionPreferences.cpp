/*
 * Passes each QML property through to the session's UserPreferences and keeps no copy of its own.
 * A getter reads the current preferences on each call; a setter hands modifyPreferences a small
 * function that changes one setting. The session's preferencesChanged signal then comes back as
 * changed, which makes QML read the properties again. Enums cross the border as case names and
 * optional fields as QVariant, with the two helpers at the top turning a QVariant back into an
 * optional.
 */
#include "app/session/SessionPreferences.h"

#include "app/session/AppSession.h"
#include "app/session/SessionGadgets.h"

namespace sovri {

namespace {

// QML's undefined arrives as an invalid variant and its null as a null one; both clear the
// setting. An empty string that is not null stays a value, so "no choice" and "empty text" remain
// different.
std::optional<QString> optionalText(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    return value.toString();
}

// Like optionalText, but a value that cannot be read as an integer also gives nullopt: "3" becomes
// 3, while "abc" clears the setting instead of storing 0.
std::optional<qint64> optionalInteger(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    bool ok = false;
    // toLongLong returns 0 on failure, which is also a valid number, so only the flag tells the
    // two apart.
    const qint64 number = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

}  // namespace

// The session becomes the QObject parent and deletes this object with itself, which keeps the
// stored reference valid for as long as the object is in use.
SessionPreferences::SessionPreferences(AppSession& session) : QObject(&session), m_session(session)
{
    // Signal to signal: each preferencesChanged is passed on as changed, wherever the change came
    // from. The setters therefore emit nothing themselves.
    connect(&session, &AppSession::preferencesChanged, this, &SessionPreferences::changed);
}

QString SessionPreferences::recognitionLocaleIdentifier() const
{
    const UserPreferences& p = m_session.preferences();
    return p.recognitionLocaleIdentifier;
}

void SessionPreferences::setRecognitionLocaleIdentifier(const QString& v)
{
    // The function captures v by reference, as in the other setters here, so it must run before
    // the setter returns and must not be stored for later.
    m_session.modifyPreferences([&](UserPreferences& p) { p.recognitionLocaleIdentifier = v; });
}

QStringList SessionPreferences::translationLanguageIdentifiers() const
{
    const UserPreferences& p = m_session.preferences();
    return p.translationLanguageIdentifiers();
}

void SessionPreferences::setTranslationLanguageIdentifiers(const QStringList& v)
{
    // Goes through the preferences' own setter, not a field, so whatever UserPreferences does with
    // the list is applied. What is read back need not be assumed equal to what was written.
    m_session.modifyPreferences([&](UserPreferences& p) { p.setTranslationLanguageIdentifiers(v); });
}

QString SessionPreferences::appLanguage() const
{
    const UserPreferences& p = m_session.preferences();
    return json::caseName(p.appLanguage);
}

void SessionPreferences::setAppLanguage(const QString& v)
{
    // caseNamed gives nothing for a name that is no case of the enum, and the old language then
    // stays. modifyPreferences is called even so, which lets QML read the kept value again. The
    // other enum setters follow the same pattern.
    m_session.modifyPreferences([&](UserPreferences& p) { if (auto c = json::caseNamed<AppLanguage>(v)) p.appLanguage = *c; });
}

QVariant SessionPreferences::microphoneDeviceUID() const
{
    const UserPreferences& p = m_session.preferences();
    // An unset device is passed to QML through qmlOptional, the counterpart of optionalText in the
    // setter.
    return qmlOptional(p.microphoneDeviceUID);
}

void SessionPreferences::setMicrophoneDeviceUID(const QVariant& v)
{
    // Null or undefined from QML removes the stored device; any other value is kept as text
    // without checking that such a device exists.
    m_session.modifyPreferences([&](UserPreferences& p) { p.microphoneDeviceUID = optionalText(v); });
}

bool SessionPreferences::muteOtherAudio() const
{
    const UserPreferences& p = m_session.preferences();
    return p.muteOtherAudio;
}

void SessionPreferences::setMuteOtherAudio(bool v)
{
    m_session.modifyPreferences([&](UserPreferences& p) { p.muteOtherAudio = v; });
}

QString SessionPreferences::appearance() const
{
    const UserPreferences& p = m_session.preferences();
    return json::caseName(p.appearance);
}

void SessionPreferences::setAppearance(const QString& v)
{
    // The template argument picks the enum whose names are accepted, so it has to match the
    // field's type.
    m_session.modifyPreferences([&](UserPreferences& p) { if (auto c = json::caseNamed<AppAppearance>(v)) p.appearance = *c; });
}

bool SessionPreferences::launchAtLogin() const
{
    const UserPreferences& p = m_session.preferences();
    return p.launchAtLogin;
}

void SessionPreferences::setLaunchAtLogin(bool v)
{
    // Changes the stored wish only; nothing in this setter registers the application with the
    // desktop.
    m_session.modifyPreferences([&](UserPreferences& p) { p.launchAtLogin = v; });
}

bool SessionPreferences::showInDock() const
{
    const UserPreferences& p = m_session.preferences();
    return p.showInDock;
}

void SessionPreferences::setShowInDock(bool v)
{
    m_session.modifyPreferences([&](UserPreferences& p) { p.showInDock = v; });
}

bool SessionPreferences::saveAudio() const
{
    const UserPreferences& p = m_session.preferences();
    return p.saveAudio;
}

void SessionPreferences::setSaveAudio(bool v)
{
    m_session.modifyPreferences([&](UserPreferences& p) { p.saveAudio = v; });
}

QString SessionPreferences::historyRetention() const
{
    const UserPreferences& p = m_session.preferences();
    return json::caseName(p.historyRetention);
}

void SessionPreferences::setHistoryRetention(const QString& v)
{
    // Only the setting changes here. No history entry is removed by this call itself.
    m_session.modifyPreferences([&](UserPreferences& p) { if (auto c = json::caseNamed<HistoryRetention>(v)) p.historyRetention = *c; });
}

bool SessionPreferences::enhancementEnabled() const
{
    const UserPreferences& p = m_session.preferences();
    // Asked through a method, not read from a field, as with intelligenceMode below; keep both on
    // these accessors so that this class and UserPreferences cannot disagree.
    return p.enhancementEnabled();
}

void SessionPreferences::setEnhancementEnabled(bool v)
{
    m_session.modifyPreferences([&](UserPreferences& p) { p.setEnhancementEnabled(v); });
}

QString SessionPreferences::intelligenceMode() const
{
    const UserPreferences& p = m_session.preferences();
    return json::caseName(p.intelligenceMode());
}

void SessionPreferences::setIntelligenceMode(const QString& v)
{
    // The name is checked first, so setIntelligenceMode on the preferences is called only with a
    // real case.
    m_session.modifyPreferences([&](UserPreferences& p) { if (auto c = json::caseNamed<IntelligenceMode>(v)) p.setIntelligenceMode(*c); });
}

QString SessionPreferences::localModelIdentifier() const
{
    const UserPreferences& p = m_session.preferences();
    return p.localModelIdentifier;
}

void SessionPreferences::setLocalModelIdentifier(const QString& v)
{
    m_session.modifyPreferences([&](UserPreferences& p) { p.localModelIdentifier = v; });
}

QString SessionPreferences::remoteProvider() const
{
    const UserPreferences& p = m_session.preferences();
    return json::caseName(p.remoteProvider.provider);
}

void SessionPreferences::setRemoteProvider(const QString& v)
{
    // Replaces the provider kind alone. Base address, model and sharing flags keep their values,
    // so a caller switching providers has to set those separately.
    m_session.modifyPreferences([&](UserPreferences& p) { if (auto c = json::caseNamed<RemoteProviderKind>(v)) p.remoteProvider.provider = *c; });
}

QString SessionPreferences::remoteBaseURL() const
{
    const UserPreferences& p = m_session.preferences();
    return p.remoteProvider.baseURL;
}

void SessionPreferences::setRemoteBaseURL(const QString& v)
{
    // Stored exactly as given, half-typed addresses and surrounding spaces included;
    // trimmedRemoteProviderConfiguration is the step that trims, and it is not called here.
    m_session.modifyPreferences([&](UserPreferences& p) { p.remoteProvider.baseURL = v; });
}

QString SessionPreferences::remoteModelIdentifier() const
{
    const UserPreferences& p = m_session.preferences();
    return p.remoteProvider.modelIdentifier;
}

void SessionPreferences::setRemoteModelIdentifier(const QString& v)
{
    // Kept untrimmed, like the base address, and not compared with any list of models.
    m_session.modifyPreferences([&](UserPreferences& p) { p.remoteProvider.modelIdentifier = v; });
}

QString SessionPreferences::defaultToneInstruction() const
{
    const UserPreferences& p = m_session.preferences();
    return p.defaultToneInstruction;
}

void SessionPreferences::setDefaultToneInstruction(const QString& v)
{
    m_session.modifyPreferences([&](UserPreferences& p) { p.defaultToneInstruction = v; });
}

bool SessionPreferences::automaticDictionaryLearningEnabled() const
{
    const UserPreferences& p = m_session.preferences();
    // A plain flag: reading or writing it here neither starts nor stops a scan or a learning step.
    return p.automaticDictionaryLearningEnabled;
}

void SessionPreferences::setAutomaticDictionaryLearningEnabled(bool v)
{
    m_session.modifyPreferences([&](UserPreferences& p) { p.automaticDictionaryLearningEnabled = v; });
}

bool SessionPreferences::quickDictateEnabled() const
{
    const UserPreferences& p = m_session.preferences();
    return p.quickDictateEnabled;
}

void SessionPreferences::setQuickDictateEnabled(bool v)
{
    m_session.modifyPreferences([&](UserPreferences& p) { p.quickDictateEnabled = v; });
}

bool SessionPreferences::kwinModifierShortcutsAllowed() const
{
    return m_session.preferences().kwinModifierShortcutsAllowed;
}

void SessionPreferences::setKwinModifierShortcutsAllowed(bool v)
{
    // Records the permission only; the shortcuts themselves are not touched in this setter.
    m_session.modifyPreferences([&](UserPreferences& p) { p.kwinModifierShortcutsAllowed = v; });
}

bool SessionPreferences::hasApprovedModelDownload() const
{
    const UserPreferences& p = m_session.preferences();
    return p.hasApprovedModelDownload;
}

void SessionPreferences::setHasApprovedModelDownload(bool v)
{
    // Takes false as well as true, so an approval can be withdrawn through the same property.
    m_session.modifyPreferences([&](UserPreferences& p) { p.hasApprovedModelDownload = v; });
}

bool SessionPreferences::hasCompletedOnboarding() const
{
    const UserPreferences& p = m_session.preferences();
    return p.hasCompletedOnboarding;
}

void SessionPreferences::setHasCompletedOnboarding(bool v)
{
    // Independent of onboardingStepIndex: setting one leaves the other as it was.
    m_session.modifyPreferences([&](UserPreferences& p) { p.hasCompletedOnboarding = v; });
}

QVariant SessionPreferences::onboardingStepIndex() const
{
    const UserPreferences& p = m_session.preferences();
    // An absent step and step 0 are different states, which is why this is a QVariant and not a
    // plain number.
    return qmlOptional(p.onboardingStepIndex);
}

void SessionPreferences::setOnboardingStepIndex(const QVariant& v)
{
    // Text that is no number clears the step. The range is not checked, so a negative or too large
    // index is stored as it is.
    m_session.modifyPreferences([&](UserPreferences& p) { p.onboardingStepIndex = optionalInteger(v); });
}

qint64 SessionPreferences::handsFreeStopHintUseCount() const
{
    const UserPreferences& p = m_session.preferences();
    return p.handsFreeStopHintUseCount;
}

void SessionPreferences::setHandsFreeStopHintUseCount(qint64 v)
{
    // Sets the total and does not add to it: to count one more use after 2, the caller writes 3.
    m_session.modifyPreferences([&](UserPreferences& p) { p.handsFreeStopHintUseCount = v; });
}

bool SessionPreferences::remoteSharesApplication() const
{
    // The first of six sharing flags held in remoteProvider.contextSharing. Each is read and
    // written alone, so turning one off leaves the other five unchanged.
    return m_session.preferences().remoteProvider.contextSharing.application;
}

void SessionPreferences::setRemoteSharesApplication(bool v)
{
    m_session.modifyPreferences([&](UserPreferences& p) { p.remoteProvider.contextSharing.application = v; });
}

bool SessionPreferences::remoteSharesWindowTitle() const
{
    return m_session.preferences().remoteProvider.contextSharing.windowTitle;
}

void SessionPreferences::setRemoteSharesWindowTitle(bool v)
{
    // Separate from the application flag: the window title can be on while the application is off,
    // and nothing here ties them together.
    m_session.modifyPreferences([&](UserPreferences& p) { p.remoteProvider.contextSharing.windowTitle = v; });
}

bool SessionPreferences::remoteSharesNearbyText() const
{
    return m_session.preferences().remoteProvider.contextSharing.nearbyText;
}

void SessionPreferences::setRemoteSharesNearbyText(bool v)
{
    m_session.modifyPreferences([&](UserPreferences& p) { p.remoteProvider.contextSharing.nearbyText = v; });
}

bool SessionPreferences::remoteSharesSelectedText() const
{
    return m_session.preferences().remoteProvider.contextSharing.selectedText;
}

void SessionPreferences::setRemoteSharesSelectedText(bool v)
{
    // Not coupled to nearbyText, although both concern text; a caller that wants both off has to
    // write both.
    m_session.modifyPreferences([&](UserPreferences& p) { p.remoteProvider.contextSharing.selectedText = v; });
}

bool SessionPreferences::remoteSharesDictionary() const
{
    return m_session.preferences().remoteProvider.contextSharing.dictionary;
}

void SessionPreferences::setRemoteSharesDictionary(bool v)
{
    m_session.modifyPreferences([&](UserPreferences& p) { p.remoteProvider.contextSharing.dictionary = v; });
}

bool SessionPreferences::remoteSharesTone() const
{
    return m_session.preferences().remoteProvider.contextSharing.tone;
}

void SessionPreferences::setRemoteSharesTone(bool v)
{
    m_session.modifyPreferences([&](UserPreferences& p) { p.remoteProvider.contextSharing.tone = v; });
}

// Builds a new list on each read, in the order the preferences hold. The maps are copies, so
// changing one in QML does not reach the stored hotkeys.
QVariantList SessionPreferences::hotkeys() const
{
    QVariantList rows;
    for (const HotkeyDefinition& definition : m_session.preferences().hotkeys)
        rows.append(QVariantMap{{QStringLiteral("definitionID"), definition.id()},
                                {QStringLiteral("action"), json::caseName(definition.action)},
                                {QStringLiteral("activation"), json::caseName(definition.activation)},
                                {QStringLiteral("displayName"), definition.displayName}});
    return rows;
}

// A fresh copy on each read, like hotkeys. Profiles that are not enabled are included, with the
// flag telling them apart, and the stored order is kept because nothing is sorted here.
QVariantList SessionPreferences::appToneProfiles() const
{
    QVariantList rows;
    for (const AppToneProfile& profile : m_session.preferences().appToneProfiles)
        rows.append(QVariantMap{{QStringLiteral("bundleIdentifier"), profile.bundleIdentifier},
                                {QStringLiteral("applicationName"), profile.applicationName},
                                {QStringLiteral("instruction"), profile.instruction},
                                {QStringLiteral("enabled"), profile.enabled}});
    return rows;
}

}  // namespace sovri
