#pragma once

#include "linux/hotkeys/GlobalHotkeyMonitor.h"
#include "linux/hotkeys/HotkeyGestureMachine.h"
#include "linux/hotkeys/X11KeyTable.h"
#include "linux/hotkeys/LinuxSecureInputProbe.h"
