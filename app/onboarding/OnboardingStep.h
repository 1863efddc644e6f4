#pragma once

#include "core/model/Json.h"

#include <QString>

#include <optional>

namespace sovri {

// The guide's steps in their fixed order; the raw value (the position) is what the preferences
// store as the saved step.
enum class OnboardingStep {
    privacy,
    speech,
    ai,
    shortcut,
    dictation,
    recovery,
    dictionary,
    tone,
};

// A step's icon: one of the kit's glyphs by name, or one of the kit's symbol images by name.
struct OnboardingIcon {
    enum class Kind { glyph, system };
    Kind kind = Kind::glyph;
    QString name;

    bool operator==(const OnboardingIcon&) const = default;
};

namespace onboarding {

inline constexpr int stepCount = 8;

constexpr int rawValue(OnboardingStep step) { return int(step); }
// A step for 0 to 7, none for any other number.
std::optional<OnboardingStep> stepFromRawValue(qint64 raw);
// Keys of the Localizable table.
QString title(OnboardingStep step);
QString shortTitle(OnboardingStep step);
OnboardingIcon icon(OnboardingStep step);

}  // namespace onboarding

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::OnboardingStep,
                {sovri::OnboardingStep::privacy, "privacy"},
                {sovri::OnboardingStep::speech, "speech"},
                {sovri::OnboardingStep::ai, "ai"},
                {sovri::OnboardingStep::shortcut, "shortcut"},
                {sovri::OnboardingStep::dictation, "dictation"},
                {sovri::OnboardingStep::recovery, "recovery"},
                {sovri::OnboardingStep::dictionary, "dictionary"},
                {sovri::OnboardingStep::tone, "tone"})
