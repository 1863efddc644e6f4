#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace sovri {

// A message content: one string, or an array of parts whose texts are joined.
struct FlexibleTextContent {
    struct Part {
        std::optional<QString> text;
        friend bool operator==(const Part&, const Part&) = default;
    };

    std::variant<QString, QList<Part>> value;

    // The string itself, or the parts' texts concatenated in order, without separator.
    QString text() const;

    friend bool operator==(const FlexibleTextContent&, const FlexibleTextContent&) = default;
};

// The reply of a chat-completions request, as far as this client reads it; other keys are ignored.
struct ChatCompletionResponse {
    struct Choice {
        FlexibleTextContent content;
        std::optional<QString> finishReason;  // a value of another type reads as absent
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    // Each count reads as absent when it is missing or not an integer.
    struct Usage {
        std::optional<qint64> promptTokens;
        std::optional<qint64> completionTokens;
        // "prompt_tokens_details"."cached_tokens", else "prompt_cache_hit_tokens".
        std::optional<qint64> cachedTokens;
        friend bool operator==(const Usage&, const Usage&) = default;
    };

    std::optional<QString> model;
    QList<Choice> choices;
    std::optional<Usage> usage;  // absent also when "usage" is not an object

    // Throws json::DecodingError when the body is not such a reply.
    static ChatCompletionResponse decode(const QByteArray& body);

    friend bool operator==(const ChatCompletionResponse&, const ChatCompletionResponse&) = default;
};

}  // namespace sovri
