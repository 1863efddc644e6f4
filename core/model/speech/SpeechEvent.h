#pragma once

#include <QString>

namespace sovri {

// One event streamed by the speech service while it listens. Equal when the same kind with equal
// payloads; the payload a kind does not carry stays at its default.
class SpeechEvent {
public:
    enum class Kind {
        audioLevel,      // level of the microphone input
        partial,         // the current provisional transcript
        final,           // a finalised transcript
        availability,    // text reported by the speech service
        speechStarted,   // the speech detector heard speech
        silenceElapsed,  // silence after speech
    };

    static SpeechEvent audioLevel(float level) { return SpeechEvent(Kind::audioLevel, level, {}); }
    static SpeechEvent partial(QString text) { return SpeechEvent(Kind::partial, 0, std::move(text)); }
    static SpeechEvent finalTranscript(QString text) { return SpeechEvent(Kind::final, 0, std::move(text)); }
    static SpeechEvent availability(QString text) { return SpeechEvent(Kind::availability, 0, std::move(text)); }
    static SpeechEvent speechStarted() { return SpeechEvent(Kind::speechStarted, 0, {}); }
    static SpeechEvent silenceElapsed() { return SpeechEvent(Kind::silenceElapsed, 0, {}); }

    Kind kind() const { return m_kind; }
    float level() const { return m_level; }        // audioLevel only
    const QString& text() const { return m_text; }  // partial, final and availability

    friend bool operator==(const SpeechEvent&, const SpeechEvent&) = default;

private:
    SpeechEvent(Kind kind, float level, QString text) : m_kind(kind), m_level(level), m_text(std::move(text)) {}

    Kind m_kind;
    float m_level;
    QString m_text;
};

}  // namespace sovri
