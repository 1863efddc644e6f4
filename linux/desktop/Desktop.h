#pragma once

#include "linux/desktop/DesktopEntry.h"
#include "linux/desktop/LaunchedProgram.h"
#include "linux/desktop/X11ClientList.h"
#include "linux/desktop/X11CompositingManager.h"
#include "linux/desktop/X11SystemTray.h"
#include "linux/desktop/XdgApplicationEntries.h"
#include "linux/desktop/X11WindowShape.h"
#include "linux/desktop/X11WindowStates.h"
#include "linux/desktop/XcbDisplay.h"
#include "linux/desktop/XdgApplicationIndex.h"
