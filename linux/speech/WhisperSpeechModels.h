#pragma once

#include <QList>
#include <QString>

namespace sovri {

// One model file of the hub.
struct WhisperModelFile {
    QString repository; // "namespace/name"
    QString path;       // the file inside the repository

    bool operator==(const WhisperModelFile &) const = default;
};

// The one place that names the speech models: the default speech model (chosen by measuring the
// candidates, bench/speech_path), the candidates in order of accuracy, and the voice-activity model.
struct WhisperSpeechModels {
    static WhisperModelFile speech();
    static WhisperModelFile voiceActivity();
    static QList<WhisperModelFile> candidates();
};

} // namespace sovri
