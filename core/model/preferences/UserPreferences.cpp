/*
 * Holds the rules that keep the settings record consistent and maps it to and from JSON. Decoding
 * starts from a default record and overwrites what the document supplies. The private fields are
 * filled through the same setters the program uses, so stored data obeys the same limits and the
 * same link between mode and enhancement flag. Stored shortcuts are normalised on the way in, and
 * encoding writes the record as it stands.
 */
#include "core/model/preferences/UserPreferences.h"

#include "core/model/hotkeys/HotkeyNormalization.h"

#include <QLocale>

namespace sovri {

QString localeIdentifier(AppLanguage language)
{
    switch (language) {
    // QLocale::name() joins language and territory with an underscore, as in "de_DE", whereas the
    // fixed identifiers below are hyphenated or bare language tags. Callers must cope with both
    // forms.
    case AppLanguage::system: return QLocale::system().name();
    case AppLanguage::simplifiedChinese: return QStringLiteral("zh-Hans");
    case AppLanguage::english: return QStringLiteral("en");
    }
    // Reached only for a value outside the enum.
    return {};
}

// QList shares its data until written to, so editing this record's shortcuts leaves the shared
// default list untouched.
UserPreferences::UserPreferences() : hotkeys(defaultHotkeys()) {}

// The qualification is needed: a plain defaultHotkeys() would find this member first and call
// itself without end.
const QList<HotkeyDefinition>& UserPreferences::defaultHotkeys() { return sovri::defaultHotkeys(); }

void UserPreferences::setTranslationLanguageIdentifiers(QStringList identifiers)
{
    // The size test matters because resize would pad a shorter list with empty strings. Five
    // identifiers become the first three; an empty list is kept empty.
    if (identifiers.size() > maximumTranslationLanguages)
        identifiers.resize(maximumTranslationLanguages);
    m_translationLanguageIdentifiers = std::move(identifiers);
}

// Switching off forgets the mode: remote becomes raw, and switching on again gives local, not
// remote. Passing true while the mode is already remote changes nothing.
void UserPreferences::setEnhancementEnabled(bool enabled)
{
    if (!enabled)
        m_intelligenceMode = IntelligenceMode::raw;
    else if (m_intelligenceMode == IntelligenceMode::raw)
        m_intelligenceMode = IntelligenceMode::local;
    m_enhancementEnabled = enabled;
}

void UserPreferences::setIntelligenceMode(IntelligenceMode mode)
{
    m_intelligenceMode = mode;
    // The flag is derived from the mode here, so no call can leave the two in disagreement.
    m_enhancementEnabled = mode != IntelligenceMode::raw;
}

}  // namespace sovri

namespace sovri::json {

// A new setting needs a line here and one in decode; with either missing, it falls back to its
// default after a save and load.
template<> QJsonValue encode(const UserPreferences& value)
{
    return ObjectWriter()
        .set(QStringLiteral("localProfileEmail"), value.localProfileEmail)
        .set(QStringLiteral("localInvitationCode"), value.localInvitationCode)
        .set(QStringLiteral("recognitionLocaleIdentifier"), value.recognitionLocaleIdentifier)
        .set(QStringLiteral("translationLanguageIdentifiers"), value.translationLanguageIdentifiers())
        .set(QStringLiteral("appLanguage"), value.appLanguage)
        .setOptional(QStringLiteral("microphoneDeviceUID"), value.microphoneDeviceUID)
        .set(QStringLiteral("muteOtherAudio"), value.muteOtherAudio)
        .set(QStringLiteral("appearance"), value.appearance)
        .set(QStringLiteral("launchAtLogin"), value.launchAtLogin)
        .set(QStringLiteral("showInDock"), value.showInDock)
        .set(QStringLiteral("saveAudio"), value.saveAudio)
        .set(QStringLiteral("historyRetention"), value.historyRetention)
        .set(QStringLiteral("enhancementEnabled"), value.enhancementEnabled())
        .set(QStringLiteral("intelligenceMode"), value.intelligenceMode())
        .set(QStringLiteral("localModelIdentifier"), value.localModelIdentifier)
        .set(QStringLiteral("remoteProvider"), value.remoteProvider)
        .set(QStringLiteral("hotkeys"), value.hotkeys)
        .set(QStringLiteral("appToneProfiles"), value.appToneProfiles)
        .set(QStringLiteral("defaultToneInstruction"), value.defaultToneInstruction)
        .set(QStringLiteral("automaticDictionaryLearningEnabled"), value.automaticDictionaryLearningEnabled)
        .set(QStringLiteral("quickDictateEnabled"), value.quickDictateEnabled)
        .set(QStringLiteral("kwinModifierShortcutsAllowed"), value.kwinModifierShortcutsAllowed)
        .set(QStringLiteral("hasApprovedModelDownload"), value.hasApprovedModelDownload)
        .set(QStringLiteral("hasCompletedOnboarding"), value.hasCompletedOnboarding)
        .setOptional(QStringLiteral("onboardingStepIndex"), value.onboardingStepIndex)
        .set(QStringLiteral("handsFreeStopHintUseCount"), value.handsFreeStopHintUseCount)
        .set(QStringLiteral("modelPrices"), value.modelPrices);
}

template<> UserPreferences decode<UserPreferences>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    // The record is local, so a decoding error part way through leaves the caller with no
    // half-filled preferences.
    UserPreferences p;
    // Every key falls back to the default the record already holds.
    auto read = [&reader]<typename T>(const QString& key, T& field) { field = reader.optional<T>(key, field); };

    read(QStringLiteral("localProfileEmail"), p.localProfileEmail);
    read(QStringLiteral("localInvitationCode"), p.localInvitationCode);
    read(QStringLiteral("recognitionLocaleIdentifier"), p.recognitionLocaleIdentifier);
    // Without the key the default language stays. A stored list replaces it, even an empty one,
    // and the setter cuts a longer list to the maximum.
    if (auto languages = reader.optional<QList<QString>>(QStringLiteral("translationLanguageIdentifiers")))
        p.setTranslationLanguageIdentifiers(*languages);
    read(QStringLiteral("appLanguage"), p.appLanguage);
    // There is no default to fall back to: a missing key gives an empty optional, which means the
    // system's input.
    p.microphoneDeviceUID = reader.optional<QString>(QStringLiteral("microphoneDeviceUID"));
    read(QStringLiteral("muteOtherAudio"), p.muteOtherAudio);
    read(QStringLiteral("appearance"), p.appearance);
    read(QStringLiteral("launchAtLogin"), p.launchAtLogin);
    read(QStringLiteral("showInDock"), p.showInDock);
    read(QStringLiteral("saveAudio"), p.saveAudio);
    read(QStringLiteral("historyRetention"), p.historyRetention);

    // The stored flag only matters when no mode is stored; afterwards it follows the mode.
    const bool storedEnhancement = reader.optional<bool>(QStringLiteral("enhancementEnabled"), false);
    const auto storedMode = reader.optional<IntelligenceMode>(QStringLiteral("intelligenceMode"));
    // A stored mode wins: raw with a stored flag of true gives raw and enhancement off. With no
    // mode, a flag of true gives local, and false or no flag gives raw. Going through the setter
    // recomputes the flag, so a contradictory document is put right on load.
    p.setIntelligenceMode(storedMode.value_or(storedEnhancement ? IntelligenceMode::local : IntelligenceMode::raw));

    read(QStringLiteral("localModelIdentifier"), p.localModelIdentifier);
    read(QStringLiteral("remoteProvider"), p.remoteProvider);
    // An empty stored list stays empty; only a missing one brings the defaults back.
    p.hotkeys = normalizeStoredHotkeys(reader.optional<QList<HotkeyDefinition>>(QStringLiteral("hotkeys"), p.hotkeys));
    read(QStringLiteral("appToneProfiles"), p.appToneProfiles);
    read(QStringLiteral("defaultToneInstruction"), p.defaultToneInstruction);
    read(QStringLiteral("automaticDictionaryLearningEnabled"), p.automaticDictionaryLearningEnabled);
    read(QStringLiteral("quickDictateEnabled"), p.quickDictateEnabled);
    read(QStringLiteral("kwinModifierShortcutsAllowed"), p.kwinModifierShortcutsAllowed);
    read(QStringLiteral("hasApprovedModelDownload"), p.hasApprovedModelDownload);
    read(QStringLiteral("hasCompletedOnboarding"), p.hasCompletedOnboarding);
    // Absence is kept as such, so a step that was never stored stays distinct from a stored step
    // 0.
    p.onboardingStepIndex = reader.optional<qint64>(QStringLiteral("onboardingStepIndex"));
    read(QStringLiteral("handsFreeStopHintUseCount"), p.handsFreeStopHintUseCount);
    read(QStringLiteral("modelPrices"), p.modelPrices);
    return p;
}

}  // namespace sovri::json
