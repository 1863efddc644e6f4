#pragma once

#include "core/model/Json.h"
#include "core/model/ai/AIModelPrice.h"
#include "core/model/ai/IntelligenceMode.h"
#include "core/model/ai/RemoteProviderConfiguration.h"
#include "core/model/dictionary/AppToneProfile.h"
#include "core/model/hotkeys/HotkeyDefinition.h"
#include "core/model/preferences/HistoryRetention.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sovri {

enum class AppAppearance { system, light, dark };

enum class AppLanguage { system, simplifiedChinese, english };

// The locale the interface uses; for `system` the user's current locale, read at each call.
QString localeIdentifier(AppLanguage language);

// Every user setting, kept as preferences.json. The default-constructed record is the default
// preferences: what a missing file and the empty object `{}` both give.
//
// Two fields move together: enhancementEnabled is true exactly when intelligenceMode is not raw.
// They are private, and so is the translation language list, which holds at most three entries.
class UserPreferences {
public:
    static constexpr qsizetype maximumTranslationLanguages = 3;

    UserPreferences();

    QString localProfileEmail;    // carried through load and save, read by nothing
    QString localInvitationCode;  // likewise
    QString recognitionLocaleIdentifier = QStringLiteral("zh_CN");

    const QStringList& translationLanguageIdentifiers() const { return m_translationLanguageIdentifiers; }
    // Keeps the first three, in the given order.
    void setTranslationLanguageIdentifiers(QStringList identifiers);

    AppLanguage appLanguage = AppLanguage::system;
    std::optional<QString> microphoneDeviceUID;  // absent: the system's default input
    bool muteOtherAudio = true;
    AppAppearance appearance = AppAppearance::system;
    bool launchAtLogin = false;
    bool showInDock = true;
    bool saveAudio = false;
    HistoryRetention historyRetention = HistoryRetention::forever;

    bool enhancementEnabled() const { return m_enhancementEnabled; }
    // false makes the mode raw; true turns raw into local and keeps remote or local.
    void setEnhancementEnabled(bool enabled);
    IntelligenceMode intelligenceMode() const { return m_intelligenceMode; }
    // Switches enhancement on for every mode but raw.
    void setIntelligenceMode(IntelligenceMode mode);

    QString localModelIdentifier = defaultLocalModelIdentifier();
    RemoteProviderConfiguration remoteProvider;  // the DeepSeek preset, no key, everything shared
    QList<HotkeyDefinition> hotkeys;             // defaultHotkeys()
    QList<AppToneProfile> appToneProfiles;
    QString defaultToneInstruction;
    bool automaticDictionaryLearningEnabled = true;
    bool quickDictateEnabled = false;
    // KDE Plasma under Wayland: whether Sovri may write KWin's settings for a modifier tapped alone.
    bool kwinModifierShortcutsAllowed = false;
    bool hasApprovedModelDownload = false;
    bool hasCompletedOnboarding = false;
    std::optional<qint64> onboardingStepIndex;
    qint64 handsFreeStopHintUseCount = 0;
    QList<AIModelPrice> modelPrices;

    bool shouldSaveCaptureAudio() const { return saveAudio && historyRetention != HistoryRetention::never; }
    bool isAutomaticDictionaryLearningActive() const
    {
        return automaticDictionaryLearningEnabled && m_intelligenceMode != IntelligenceMode::raw;
    }

    static QString defaultLocalModelIdentifier() { return QStringLiteral("unsloth/Qwen3.5-4B-GGUF:Q4_K_M"); }
    // About the size of that model's file, for a figure shown before its download reports one.
    static constexpr qint64 defaultLocalModelApproximateBytes = 2'740'000'000;
    // The shortcuts a new user starts with (see HotkeyNormalization.h).
    static const QList<HotkeyDefinition>& defaultHotkeys();

    bool operator==(const UserPreferences&) const = default;

private:
    QStringList m_translationLanguageIdentifiers{QStringLiteral("en_US")};
    bool m_enhancementEnabled = false;
    IntelligenceMode m_intelligenceMode = IntelligenceMode::raw;
};

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::AppAppearance,
                {sovri::AppAppearance::system, "system"},
                {sovri::AppAppearance::light, "light"},
                {sovri::AppAppearance::dark, "dark"})

SOVRI_JSON_ENUM(sovri::AppLanguage,
                {sovri::AppLanguage::system, "system"},
                {sovri::AppLanguage::simplifiedChinese, "simplifiedChinese"},
                {sovri::AppLanguage::english, "english"})

namespace sovri::json {

// Every key is written; an absent microphone or onboarding step leaves its key out.
template<> QJsonValue encode(const UserPreferences& value);
// Tolerant at the top level: a missing or null key takes its default. A present value of the wrong
// type, an unknown case name or one bad nested record (shortcut, tone profile, price, provider)
// fails the whole document. Stored shortcuts pass normalizeStoredHotkeys.
template<> UserPreferences decode<UserPreferences>(const QJsonValue& value);

}  // namespace sovri::json
