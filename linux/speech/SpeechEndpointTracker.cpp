/*
 * Remembers whether speech was ever heard and whether it is active now, so that observe() reports
 * only changes and tells the first start from a resumption.
 */
#include "linux/speech/SpeechEndpointTracker.h"

namespace sovri {

EndpointTransition SpeechEndpointTracker::observe(bool speechDetected)
{
    if (hasEmittedSilenceElapsed)
        return EndpointTransition::none;
    if (speechDetected) {
        if (!hasDetectedSpeech) {
            hasDetectedSpeech = isSpeechActive = true;
            return EndpointTransition::speechStarted;
        }
        // Read before it is overwritten: only speech after a pause counts as resumed.
        const bool wasActive = isSpeechActive;
        isSpeechActive = true;
        return wasActive ? EndpointTransition::none : EndpointTransition::speechResumed;
    }
    if (hasDetectedSpeech && isSpeechActive) {
        isSpeechActive = false;
        return EndpointTransition::speechPaused;
    }
    // Silence before the first speech starts no timer.
    return EndpointTransition::none;
}

} // namespace sovri
