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

WhisperModelFile WhisperSpeechModels::speech()
{
    return candidates().at(2);
}

WhisperModelFile WhisperSpeechModels::voiceActivity()
{
    return {QStringLiteral("ggml-org/whisper-vad"), QStringLiteral("ggml-silero-v5.1.2.bin")};
}

} // namespace sovri
