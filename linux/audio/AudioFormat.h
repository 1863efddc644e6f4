#pragma once

namespace sovri {

enum class AudioSampleFormat {
    float32,
    int16,
};

// The shape of PCM audio: what the microphone delivers, what a recording holds, what the speech
// analyser takes.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;
    AudioSampleFormat sampleFormat = AudioSampleFormat::float32;
    bool interleaved = true;

    // Positive rate and at least one channel.
    bool isUsable() const { return sampleRate > 0 && channelCount > 0; }

    // Float samples, as every captured buffer holds them.
    static AudioFormat float32(double sampleRate, int channelCount) { return {sampleRate, channelCount}; }
    // What the speech analyser takes: 16 kHz mono float.
    static AudioFormat speechAnalyzer() { return float32(16000, 1); }

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// Formats agree, so that no converter stands between them: the same rate (compared exactly), channel
// count, sample format and layout.
bool formatsMatch(const AudioFormat& a, const AudioFormat& b);

}  // namespace sovri
