/*
 * Parses a reply body into typed values, strict about what the answer text depends on and tolerant
 * about the finish reason and the token counts. decode() descends from the document to each
 * choice, its message and its content. On a DecodingError the levels on the way out put their own
 * key or index in front of the path and rethrow, so the error that leaves decode() names the full
 * place.
 */
#include "intelligence/remote/ChatCompletionResponse.h"

#include "core/model/Json.h"

#include <QJsonArray>
#include <QJsonObject>

namespace sovri {

namespace {

using json::DecodingError;
using json::ObjectReader;

// Starts the path at the offending key; the callers prepend theirs later, giving for example
// choices, 0, message, content.
DecodingError failure(const QString& key, const QString& message)
{
    DecodingError error(QString(), message);
    error.prependKey(key);
    return error;
}

FlexibleTextContent decodeContent(const QJsonValue& value)
{
    if (value.isString())
        return {value.toString()};
    // A null content is neither a string nor an array, so it is refused here like a number would
    // be.
    if (!value.isArray())
        throw failure(QStringLiteral("content"), QStringLiteral("expected a string or an array of parts"));
    QList<FlexibleTextContent::Part> parts;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            const ObjectReader part(array.at(i));
            parts.append({part.optional<QString>(QStringLiteral("text"))});
        } catch (DecodingError& error) {
            // Innermost first, because each call adds to the front: index 2 and then the key give
            // content, 2.
            error.prependIndex(i);
            error.prependKey(QStringLiteral("content"));
            throw;
        }
    }
    return {parts};
}

ChatCompletionResponse::Choice decodeChoice(const QJsonValue& value)
{
    const ObjectReader choice(value);
    if (!choice.contains(QStringLiteral("message")))
        throw failure(QStringLiteral("message"), QStringLiteral("required key is missing"));
    ChatCompletionResponse::Choice decoded;
    try {
        const ObjectReader message(choice.raw(QStringLiteral("message")));
        if (!message.contains(QStringLiteral("content")))
            throw failure(QStringLiteral("content"), QStringLiteral("required key is missing"));
        decoded.content = decodeContent(message.raw(QStringLiteral("content")));
    } catch (DecodingError& error) {
        // Covers whatever failed inside the message. The check for a missing "message" stays
        // outside the try, since its error already starts with that key.
        error.prependKey(QStringLiteral("message"));
        throw;
    }
    decoded.finishReason = choice.lenient<QString>(QStringLiteral("finish_reason"));
    return decoded;
}

std::optional<ChatCompletionResponse::Usage> decodeUsage(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const ObjectReader usage(value);
    ChatCompletionResponse::Usage decoded;
    decoded.promptTokens = usage.lenient<qint64>(QStringLiteral("prompt_tokens"));
    decoded.completionTokens = usage.lenient<qint64>(QStringLiteral("completion_tokens"));
    const QJsonValue details = usage.raw(QStringLiteral("prompt_tokens_details"));
    if (details.isObject())
        decoded.cachedTokens = ObjectReader(details).lenient<qint64>(QStringLiteral("cached_tokens"));
    // Tests for presence, not for zero: a reported "cached_tokens" of 0 is kept and the other key
    // is not consulted.
    if (!decoded.cachedTokens)
        decoded.cachedTokens = usage.lenient<qint64>(QStringLiteral("prompt_cache_hit_tokens"));
    return decoded;
}

}  // namespace

QString FlexibleTextContent::text() const
{
    if (const QString* string = std::get_if<QString>(&value))
        return *string;
    // An empty array, or parts without any text, give an empty string, which decodeCompletion()
    // reports as emptyResponse.
    QString joined;
    for (const Part& part : std::get<QList<Part>>(value)) {
        if (part.text)
            joined += *part.text;
    }
    return joined;
}

ChatCompletionResponse ChatCompletionResponse::decode(const QByteArray& body)
{
    const ObjectReader reply(json::parseDocument(body));
    ChatCompletionResponse response;
    response.model = reply.optional<QString>(QStringLiteral("model"));
    // An empty array passes; decodeCompletion() tells that case apart as emptyResponse.
    if (!reply.contains(QStringLiteral("choices")) || !reply.raw(QStringLiteral("choices")).isArray())
        throw failure(QStringLiteral("choices"), QStringLiteral("expected an array"));
    const QJsonArray choices = reply.raw(QStringLiteral("choices")).toArray();
    // One malformed choice rejects the whole reply, even a later one whose text decodeCompletion()
    // would not use.
    for (qsizetype i = 0; i < choices.size(); ++i) {
        try {
            response.choices.append(decodeChoice(choices.at(i)));
        } catch (DecodingError& error) {
            error.prependIndex(i);
            error.prependKey(QStringLiteral("choices"));
            throw;
        }
    }
    response.usage = decodeUsage(reply.raw(QStringLiteral("usage")));
    return response;
}

}  // namespace sovri
