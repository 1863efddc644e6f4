#pragma once

#include "core/model/ai/IntelligenceMode.h"
#include "core/model/ai/RemoteProviderConfiguration.h"
#include "core/model/capture/CaptureMode.h"
#include "core/model/capture/CapturedContext.h"
#include "core/model/dictionary/AppToneProfile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sovri {

// The parameters of one capture, fixed once speech input has started. No JSON form.
class CaptureSession {
public:
    // The tone a capture uses, from the per-application profiles and the default instruction.
    struct Tone {
        std::optional<QString> instruction;
        std::optional<QString> profileApplicationName;  // absent when the default tone applies

        friend bool operator==(const Tone&, const Tone&) = default;
    };

    // The first enabled profile whose bundle identifier equals the context's (a context without one
    // matches none), its instruction as stored; else the default instruction trimmed, or no tone
    // when nothing remains.
    static Tone toneFor(const CapturedContext& context, const QList<AppToneProfile>& profiles,
                        const QString& defaultToneInstruction);

    CaptureSession(QUuid id, CaptureMode mode, QDateTime startedAt, CapturedContext context,
                   std::optional<QString> targetLanguage, IntelligenceMode intelligenceMode,
                   std::optional<RemoteProviderConfiguration> remoteProvider,
                   std::optional<QString> toneInstruction, std::optional<QString> toneProfileApplicationName);

    const QUuid& id() const { return m_id; }
    CaptureMode mode() const { return m_mode; }
    const QDateTime& startedAt() const { return m_startedAt; }
    const CapturedContext& context() const { return m_context; }
    const std::optional<QString>& targetLanguage() const { return m_targetLanguage; }
    IntelligenceMode intelligenceMode() const { return m_intelligenceMode; }
    const std::optional<RemoteProviderConfiguration>& remoteProvider() const { return m_remoteProvider; }
    const std::optional<QString>& toneInstruction() const { return m_toneInstruction; }
    const std::optional<QString>& toneProfileApplicationName() const { return m_toneProfileApplicationName; }

    friend bool operator==(const CaptureSession&, const CaptureSession&) = default;

private:
    QUuid m_id;
    CaptureMode m_mode;
    QDateTime m_startedAt;
    CapturedContext m_context;
    std::optional<QString> m_targetLanguage;
    IntelligenceMode m_intelligenceMode;
    std::optional<RemoteProviderConfiguration> m_remoteProvider;
    std::optional<QString> m_toneInstruction;
    std::optional<QString> m_toneProfileApplicationName;
};

size_t qHash(const CaptureSession& value, size_t seed = 0);

}  // namespace sovri
