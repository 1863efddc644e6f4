#pragma once

#include "linux/x11/X11Desktop.h"
