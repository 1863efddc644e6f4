#pragma once

#include "linux/panels/FloatingPanelController.h"
