#pragma once

// Value types of the core domain model and their JSON forms.

#include "core/model/Json.h"
