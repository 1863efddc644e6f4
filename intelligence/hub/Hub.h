#pragma once

#include "intelligence/hub/ModelHubClient.h"
#include "intelligence/hub/ModelHubError.h"
#include "intelligence/hub/ModelHubFile.h"
#include "intelligence/hub/ModelIdentifier.h"
