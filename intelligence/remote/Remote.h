#pragma once

// The OpenAI-compatible client and the remote runtime over it.

#include "intelligence/remote/ChatCompletionExchange.h"
#include "intelligence/remote/ChatCompletionRequestBody.h"
#include "intelligence/remote/ChatCompletionResponse.h"
#include "intelligence/remote/OpenAICompatibleCompletion.h"
#include "intelligence/remote/OpenAICompatibleEndpoint.h"
#include "intelligence/remote/OpenAICompatibleHTTPClient.h"
#include "intelligence/remote/OpenAICompatibleMessage.h"
#include "intelligence/remote/OpenAICompatibleRemoteLanguageModelRuntime.h"
#include "intelligence/remote/OpenAICompatibleRuntimeError.h"
#include "intelligence/remote/RefusingCookieJar.h"
#include "intelligence/remote/SameOriginRedirectPolicy.h"
