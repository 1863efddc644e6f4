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
// 5 s utterance) comes within 300 ms on 8 threads. Measured with bench/speech_path on a machine
// shared with other builds (load 36 to 43 on 8 cores): none came within it; base was the
// fastest (5 s tail 1.6 s against 8.7 s for one bare decoding; small 4.3 s against 33.6 s), so
// base stands until a quiet machine measures again.
WhisperModelFile WhisperSpeechModels::speech()
{
    return candidates().at(2);
}

WhisperModelFile WhisperSpeechModels::voiceActivity()
{
    return {QStringLiteral("ggml-org/whisper-vad"), QStringLiteral("ggml-silero-v5.1.2.bin")};
}

} // namespace sovri
