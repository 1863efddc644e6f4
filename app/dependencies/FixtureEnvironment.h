#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace sovri {

// The switches of the visual fixture mode, read from an environment snapshot. A switch is on only
// for the exact one-character text "1": no trimming, "true" and "01" are off.
struct FixtureEnvironment final {
    FixtureEnvironment() = delete;

    static inline const QString mode = QStringLiteral("SOVRI_FIXTURE_MODE");
    static inline const QString onboarding = QStringLiteral("SOVRI_FIXTURE_ONBOARDING");
    static inline const QString onboardingStep = QStringLiteral("SOVRI_FIXTURE_ONBOARDING_STEP");
    static inline const QString language = QStringLiteral("SOVRI_FIXTURE_LANGUAGE");
    static inline const QString reduceMotion = QStringLiteral("SOVRI_FIXTURE_REDUCE_MOTION");
    static inline const QString increaseContrast = QStringLiteral("SOVRI_FIXTURE_INCREASE_CONTRAST");
    static inline const QString reduceTransparency = QStringLiteral("SOVRI_FIXTURE_REDUCE_TRANSPARENCY");
    static inline const QString appearance = QStringLiteral("SOVRI_FIXTURE_APPEARANCE");
    static inline const QString destination = QStringLiteral("SOVRI_FIXTURE_DESTINATION");
    static inline const QString presentation = QStringLiteral("SOVRI_FIXTURE_PRESENTATION");
    static inline const QString panelOnly = QStringLiteral("SOVRI_FIXTURE_PANEL_ONLY");

    // `Environment`: a QProcessEnvironment or a map of names to values.
    template<typename Environment> static bool isOn(const Environment& environment, const QString& name)
    {
        return value(environment, name) == QStringLiteral("1");
    }
    template<typename Environment> static bool isFixtureMode(const Environment& environment)
    {
        return isOn(environment, mode);
    }
    // The value of a variable that is set (an empty value included); absent when unset.
    template<typename Environment>
    static std::optional<QString> value(const Environment& environment, const QString& name)
    {
        return environment.contains(name) ? std::optional<QString>(environment.value(name)) : std::nullopt;
    }
};

}  // namespace sovri
