#pragma once

#include "linux/filechooser/FileChoosing.h"
#include "linux/filechooser/XdgPortalFileChooser.h"
