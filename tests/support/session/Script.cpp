// The twins are header-only; this unit gives the gate's meta-object a home.
#include "tests/support/session/Script.h"
