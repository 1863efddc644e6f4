#pragma once

#include "intelligence/remote/OpenAICompatibleEndpoint.h"
#include "intelligence/remote/OpenAICompatibleMessage.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace sovri {

// The JSON body of one chat-completions request.
struct ChatCompletionRequestBody {
    QString model;
    QList<OpenAICompatibleMessage> messages;
    qint64 maxTokens = 0;
    // DeepSeek reasons before it answers unless told not to, which costs time and tokens.
    bool disablesThinking = false;

    static ChatCompletionRequestBody make(const OpenAICompatibleEndpoint& endpoint,
                                          QList<OpenAICompatibleMessage> messages, qint64 maxTokens);

    // Compact JSON with "temperature" 0; "thinking" only when it is disabled.
    QByteArray encoded() const;

    friend bool operator==(const ChatCompletionRequestBody&, const ChatCompletionRequestBody&) = default;
};

}  // namespace sovri
