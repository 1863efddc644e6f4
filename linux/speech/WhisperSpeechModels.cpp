#include "linux/speech/WhisperSpeechModels.h"

namespace sovri {

namespace {
const QString speechRepository = QStringLiteral("ggerganov/whisper.cpp");
}

QList<WhisperModelFile> WhisperSpeechModels::candidates()
{
    return {
        {speechRepository, QStringLiteral("ggml-large-v3-turbo-q5_0.bin")},
        {speechRepository, QStringLiteral("ggml-small-q5_1.bin")},
        {speechRepository, QStringLiteral("ggml-base-q5_1.bin")},
    };
}

// The most accurate candidate whose final result after the key release (the uncommitted tail of a
// 5 s utterance) comes within 300 ms on 8 threads. Measured with bench/speech_path on an idle
// 8-core machine: base 202 ms (one bare decoding 1,093 ms), small 630 ms (2,972 ms); large-v3-turbo
// is slower still. So base.
WhisperModelFile WhisperSpeechModels::speech()
{
    return candidates().at(2);
}

WhisperModelFile WhisperSpeechModels::voiceActivity()
{
    return {QStringLiteral("ggml-org/whisper-vad"), QStringLiteral("ggml-silero-v5.1.2.bin")};
}

} // namespace sovri
