#pragma once

// Umbrella header of SovriLinux: one include per folder of the library.
#include "linux/input/Input.h"
#include "linux/speech/Speech.h"
