#pragma once

#include "linux/input/InjectedKeyLedger.h"
#include "linux/input/KeystrokePosting.h"
#include "linux/input/XTestKeystrokePoster.h"
