// The onboarding guide's flags and the user's own model prices.
#include "app/session/AppSession.h"

#include <algorithm>

namespace sovri {

void AppSession::completeOnboarding()
{
    // Both guide fields change together, so no half-way step stays stored beside the completed
    // flag.
    modifyPreferences([](UserPreferences& preferences) {
        preferences.hasCompletedOnboarding = true;
        preferences.onboardingStepIndex.reset();
    });
    // Passing true also clears the pass mark and the message, so a guide opened again starts
    // without an old result.
    stopMicrophoneTest(true);
    endShortcutConfiguration(guideShortcutRecorder);
    // A practice dictation still listening or processing.
    if (canCancelCapture())
        cancelCapture(true);
    setOnboardingPresented(false);
    savePreferences();
}

void AppSession::restartOnboarding()
{
    stopMicrophoneTest(true);
    // The completed flag stays: a guide closed again does not come back at the next start.
    modifyPreferences([](UserPreferences& preferences) { preferences.onboardingStepIndex.reset(); });
    endShortcutConfiguration(guideShortcutRecorder);
    setOnboardingPresented(true);
    savePreferences();
}

// Adds or replaces: a price with the same ID is overwritten in its place, otherwise the new one
// goes to the end, so one ID is not entered twice from here.
void AppSession::saveModelPrice(const AIModelPrice& price)
{
    modifyPreferences([&](UserPreferences& preferences) {
        QList<AIModelPrice>& prices = preferences.modelPrices;
        const auto found = std::find_if(prices.begin(), prices.end(),
                                        [&](const AIModelPrice& existing) { return existing.id() == price.id(); });
        if (found != prices.end())
            *found = price;
        else
            prices.append(price);
    });
    savePreferences();
}

void AppSession::removeModelPrice(const QString& modelIdentifier)
{
    // The stored IDs are compared with the lower-case form, so "Model-A" removes the price whose
    // ID is "model-a". If none matches, the list stays as it is.
    const QString id = modelIdentifier.toLower();
    modifyPreferences([&](UserPreferences& preferences) {
        preferences.modelPrices.removeIf([&](const AIModelPrice& price) { return price.id() == id; });
    });
    savePreferences();
}

// Turns the view's loosely typed map into a price and passes it to the overload above.
void AppSession::saveModelPrice(const QVariantMap& price)
{
    const std::optional<AIUsageCurrency> currency =
        json::caseNamed<AIUsageCurrency>(price.value(QStringLiteral("currency")).toString());
    const QString identifier = price.value(QStringLiteral("modelIdentifier")).toString();
    // An unknown currency or an empty identifier drops the whole entry without a message.
    if (!currency || identifier.isEmpty())
        return;
    const QVariant offPeak = price.value(QStringLiteral("offPeakFactor"));
    std::optional<double> offPeakFactor;
    if (offPeak.isValid() && !offPeak.isNull())
        offPeakFactor = offPeak.toDouble();
    saveModelPrice(AIModelPrice(identifier, *currency, price.value(QStringLiteral("inputPerMillion")).toDouble(),
                                price.value(QStringLiteral("cachedInputPerMillion")).toDouble(),
                                price.value(QStringLiteral("outputPerMillion")).toDouble(), offPeakFactor));
}

}  // namespace sovri
