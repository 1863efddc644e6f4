#pragma once

#include "linux/input/InjectedKeyLedger.h"
