#pragma once

#include <QString>

#include <optional>

namespace sovri {

// The result of one recognition, returned when listening ends. No JSON form.
struct SpeechTranscription {
    QString rawText{};
    QString localeIdentifier{};  // the locale the recogniser used
    double duration = 0;       // seconds of recorded speech
    std::optional<QString> audioRelativePath{};  // file name in the recordings folder, when audio is kept

    friend bool operator==(const SpeechTranscription&, const SpeechTranscription&) = default;
};

}  // namespace sovri
