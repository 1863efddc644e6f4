#pragma once

#include "core/model/ai/RemoteProviderConfiguration.h"

#include <QString>

#include <optional>

namespace sovri {

// The remote provider as a form edits it: the texts exactly as typed, the key in memory only.
// Validation, the trimmed configuration and the origin rule for the key are answered here, so
// that every form that edits a provider (settings, onboarding) decides the same way.
struct IntelligenceProviderDraft {
    RemoteProviderKind provider = RemoteProviderKind::deepSeek;
    QString baseURL;
    QString modelIdentifier;
    QString apiKey;
    RemoteContextSharing contextSharing;

    IntelligenceProviderDraft() = default;
    // The five fields copied unchanged.
    explicit IntelligenceProviderDraft(const RemoteProviderConfiguration& configuration);

    // The typed texts trimmed of white space and line breaks; provider and switches as they are.
    RemoteProviderConfiguration configuration() const;
    // The key (a "Localizable" text) of the first failing check, or none when the draft is usable.
    std::optional<QString> validationMessage() const;
    // Stores `value` as typed. A filled-in key is cleared when the address's credential origin
    // changes (one side without an origin counts as a change); true when it was.
    bool updateBaseURL(const QString& value);
    // `kind`'s preset with an empty key and these switches; the same draft when `kind` is this one.
    IntelligenceProviderDraft withProvider(RemoteProviderKind kind) const;

    friend bool operator==(const IntelligenceProviderDraft&, const IntelligenceProviderDraft&) = default;
};

}  // namespace sovri
