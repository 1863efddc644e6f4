// Mutes the output the way a capture does, then dies without restoring it: the crash that the
// "muted by us" marker is for.
#include "linux/pulseaudio/PulseAudioHardware.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    sovri::PulseAudioHardware hardware(QString::fromLocal8Bit(argv[1]));
    const auto snapshot = hardware.muteDefaultOutput();
    if (!snapshot || !snapshot->changedByUs)
        return 3;
    std::fflush(stdout);
    std::abort();
}
