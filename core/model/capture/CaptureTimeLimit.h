#pragma once

#include <chrono>

namespace sovri {

// How long one take may last: the capture's timer finishes it then.
inline constexpr std::chrono::seconds captureTimeLimit{540};

// The audio of one take kept on its way to the speech analyser, however far the analyser falls
// behind (about 64 KB a second at its 16 kHz): the time limit and a margin for the stop. Only a
// take past it is refused as too long.
inline constexpr std::chrono::seconds captureAudioKept = captureTimeLimit + std::chrono::seconds(60);

}  // namespace sovri
