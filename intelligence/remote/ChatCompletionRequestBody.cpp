/*
 * Turns an endpoint's settings and a conversation into the bytes to post: make() gathers the
 * values and settles the provider-specific switch, and encoded() writes them as JSON without
 * needing the endpoint again.
 */
#include "intelligence/remote/ChatCompletionRequestBody.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace sovri {

ChatCompletionRequestBody ChatCompletionRequestBody::make(const OpenAICompatibleEndpoint& endpoint,
                                                          QList<OpenAICompatibleMessage> messages, qint64 maxTokens)
{
    ChatCompletionRequestBody body;
    body.model = endpoint.modelIdentifier;
    body.messages = std::move(messages);
    body.maxTokens = maxTokens;
    // The whole identifier must match: "DeepSeek" does, "deepseek-eu" or a name with a space
    // around it does not.
    body.disablesThinking = endpoint.providerIdentifier.compare(u"deepseek", Qt::CaseInsensitive) == 0;
    return body;
}

QByteArray ChatCompletionRequestBody::encoded() const
{
    // Array order carries the order of the conversation, so messages go out as given, with their
    // content unaltered.
    QJsonArray wireMessages;
    for (const OpenAICompatibleMessage& message : messages) {
        wireMessages.append(QJsonObject{
            {QStringLiteral("role"), OpenAICompatibleMessage::roleName(message.role)},
            {QStringLiteral("content"), message.content},
        });
    }
    QJsonObject object{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), wireMessages},
        {QStringLiteral("temperature"), 0},
        {QStringLiteral("max_tokens"), maxTokens},
    };
    if (disablesThinking)
        object.insert(QStringLiteral("thinking"), QJsonObject{{QStringLiteral("type"), QStringLiteral("disabled")}});
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace sovri
