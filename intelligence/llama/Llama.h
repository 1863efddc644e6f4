#pragma once

// The llama.cpp facade (libSovriLlama).
#include "intelligence/llama/LlamaEngine.h"
#include "intelligence/llama/Utf8PieceBuffer.h"
