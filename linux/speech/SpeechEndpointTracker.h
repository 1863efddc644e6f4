#pragma once

namespace sovri {

enum class EndpointTransition { none, speechStarted, speechPaused, speechResumed };

// What the detector's verdicts mean for the speech-start and silence events of one capture.
struct SpeechEndpointTracker {
    bool hasDetectedSpeech = false;
    bool isSpeechActive = false;
    bool hasEmittedSilenceElapsed = false; // the tracker is finished for the capture

    EndpointTransition observe(bool speechDetected);
    void reset() { *this = SpeechEndpointTracker(); }

    friend bool operator==(const SpeechEndpointTracker &, const SpeechEndpointTracker &) = default;
};

} // namespace sovri
