#pragma once

// The strict JSON codec every stored record goes through.
//
// Each record type T with a JSON form provides, in namespace sovri::json, two specialisations:
//   template<> QJsonValue encode(const T&);
//   template<> T decode<T>(const QJsonValue&);
// (Specialisations rather than overloads, so that the list and optional templates below find
// them whatever the order of the headers.)
// Enumerations stored by case name declare their cases once with SOVRI_JSON_ENUM and get both for
// free. Decoding failures throw DecodingError carrying the path of the offending key; encoding a
// non-finite number throws EncodingError (Qt would silently write null).

#include "core/model/UserFacingError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace sovri::json {

class DecodingError : public std::runtime_error, public UserFacingError {
public:
    DecodingError(QString path, QString message);

    // Path of the offending key from the document root, for example "hotkeys[2].action"; empty for
    // the root itself.
    const QString& path() const { return m_path; }
    const QString& message() const { return m_message; }
    // "path: message", or the message alone at the root.
    QString description() const;
    QString errorDescription() const override { return description(); }

    // Used while unwinding through nested decoders.
    void prependKey(const QString& key);
    void prependIndex(qsizetype index);

private:
    QString m_path;
    QString m_message;
};

class EncodingError : public std::runtime_error, public UserFacingError {
public:
    explicit EncodingError(const QString& message);
    QString errorDescription() const override { return m_message; }

private:
    QString m_message;
};

// Primary templates: specialised once per record type.
template<typename T> QJsonValue encode(const T& value);
template<typename T> T decode(const QJsonValue& value);

// ---- primitives --------------------------------------------------------------------------------

template<> QJsonValue encode(const bool& value);
template<> QJsonValue encode(const int& value);
template<> QJsonValue encode(const qint64& value);
template<> QJsonValue encode(const quint64& value);  // throws EncodingError beyond the signed range
template<> QJsonValue encode(const double& value);   // throws EncodingError when not finite
template<> QJsonValue encode(const QString& value);
template<> QJsonValue encode(const QUuid& value);      // upper-case 8-4-4-4-12
template<> QJsonValue encode(const QDateTime& value);  // RFC 3339 UTC, whole seconds, "Z"; throws
                                                       // EncodingError for an invalid time or a year
                                                       // outside 1...9999
template<> QJsonValue encode(const QJsonValue& value);  // passes through

template<> bool decode<bool>(const QJsonValue& value);
template<> int decode<int>(const QJsonValue& value);
template<> qint64 decode<qint64>(const QJsonValue& value);
template<> quint64 decode<quint64>(const QJsonValue& value);
template<> double decode<double>(const QJsonValue& value);
template<> QString decode<QString>(const QJsonValue& value);
template<> QUuid decode<QUuid>(const QJsonValue& value);
template<> QDateTime decode<QDateTime>(const QJsonValue& value);
template<> QJsonValue decode<QJsonValue>(const QJsonValue& value);  // passes through

// Text forms used by the codecs above, for callers that store times or identifiers elsewhere.
QString formatTimestamp(const QDateTime& value);
std::optional<QDateTime> parseTimestamp(const QString& text);
QString formatUuid(const QUuid& value);
std::optional<QUuid> parseUuid(const QString& text);

// Conversions from doubles that clamp at the target's limits instead of overflowing; NaN gives 0.
qint64 clampToInt64(double value);
int clampToInt(double value);

// ---- enumerations by case name -----------------------------------------------------------------

template<typename E> struct EnumCases;  // specialised by SOVRI_JSON_ENUM

template<typename E>
concept CaseNamedEnum = std::is_enum_v<E> && requires { EnumCases<E>::cases; };

template<CaseNamedEnum E> QString caseName(E value)
{
    for (const auto& [candidate, name] : EnumCases<E>::cases) {
        if (candidate == value)
            return QString::fromLatin1(name);
    }
    return {};
}

template<CaseNamedEnum E> std::optional<E> caseNamed(QStringView name)
{
    for (const auto& [candidate, caseText] : EnumCases<E>::cases) {
        if (name == QLatin1StringView(caseText))
            return candidate;
    }
    return std::nullopt;
}

// Every case, in declaration order.
template<CaseNamedEnum E> QList<E> allCases()
{
    QList<E> result;
    for (const auto& entry : EnumCases<E>::cases)
        result.append(entry.first);
    return result;
}

template<CaseNamedEnum E> QJsonValue encode(const E& value) { return caseName(value); }

[[noreturn]] void throwUnknownCase(const QString& text);
[[noreturn]] void throwTypeMismatch(const char* expected, const QJsonValue& value);

template<CaseNamedEnum E> E decodeEnum(const QJsonValue& value)
{
    if (!value.isString())
        throwTypeMismatch("a string", value);
    if (auto found = caseNamed<E>(value.toString()))
        return *found;
    throwUnknownCase(value.toString());
}

// ---- containers ---------------------------------------------------------------------------------

template<typename T> QJsonValue encode(const QList<T>& values);
template<typename T> QJsonValue encode(const std::optional<T>& value);

namespace detail {

template<typename T> struct Codec {
    static T decode(const QJsonValue& value)
    {
        if constexpr (CaseNamedEnum<T>)
            return json::decodeEnum<T>(value);
        else
            return json::decode<T>(value);
    }
};

template<typename T> struct Codec<QList<T>> {
    static QList<T> decode(const QJsonValue& value)
    {
        if (!value.isArray())
            throwTypeMismatch("an array", value);
        const QJsonArray array = value.toArray();
        QList<T> result;
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                result.append(Codec<T>::decode(array.at(i)));
            } catch (DecodingError& error) {
                error.prependIndex(i);
                throw;
            }
        }
        return result;
    }
};

template<typename T> struct Codec<std::optional<T>> {
    static std::optional<T> decode(const QJsonValue& value)
    {
        if (value.isNull() || value.isUndefined())
            return std::nullopt;
        return Codec<T>::decode(value);
    }
};

}  // namespace detail

// Decodes any supported type, lists and optionals included.
template<typename T> T decodeValue(const QJsonValue& value) { return detail::Codec<T>::decode(value); }

template<typename T> QJsonValue encode(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(encode(value));
    return array;
}

template<typename T> QJsonValue encode(const std::optional<T>& value)
{
    return value ? encode(*value) : QJsonValue(QJsonValue::Null);
}

// ---- objects ------------------------------------------------------------------------------------

// Reads the fields of one JSON object, prefixing the key to any nested error.
class ObjectReader {
public:
    explicit ObjectReader(const QJsonValue& value);  // throws when the value is not an object

    bool contains(const QString& key) const { return m_object.contains(key); }
    // True when the key is missing or null: how optional fields read as absent.
    bool isAbsent(const QString& key) const;
    QJsonValue raw(const QString& key) const { return m_object.value(key); }
    const QJsonObject& object() const { return m_object; }

    template<typename T> T required(const QString& key) const
    {
        if (!m_object.contains(key)) {
            DecodingError error(QString(), QStringLiteral("required key is missing"));
            error.prependKey(key);
            throw error;
        }
        return field<T>(key);
    }

    // A missing key and a null value both read as absent; a present value of the wrong type fails.
    template<typename T> std::optional<T> optional(const QString& key) const
    {
        if (isAbsent(key))
            return std::nullopt;
        return field<T>(key);
    }

    template<typename T> T optional(const QString& key, T fallback) const
    {
        if (isAbsent(key))
            return fallback;
        return field<T>(key);
    }

    // For tolerant decoders: the value when present and decodable, else absent.
    template<typename T> std::optional<T> lenient(const QString& key) const
    {
        if (isAbsent(key))
            return std::nullopt;
        try {
            return decodeValue<T>(m_object.value(key));
        } catch (const DecodingError&) {
            return std::nullopt;
        }
    }

private:
    template<typename T> T field(const QString& key) const
    {
        try {
            return decodeValue<T>(m_object.value(key));
        } catch (DecodingError& error) {
            error.prependKey(key);
            throw;
        }
    }

    QJsonObject m_object;
};

// Builds one JSON object; absent optionals leave their key out.
class ObjectWriter {
public:
    template<typename T> ObjectWriter& set(const QString& key, const T& value)
    {
        m_object.insert(key, encode(value));
        return *this;
    }

    template<typename T> ObjectWriter& setOptional(const QString& key, const std::optional<T>& value)
    {
        if (value)
            m_object.insert(key, encode(*value));
        return *this;
    }

    ObjectWriter& setRaw(const QString& key, const QJsonValue& value)
    {
        m_object.insert(key, value);
        return *this;
    }

    QJsonObject object() const { return m_object; }
    operator QJsonValue() const { return m_object; }

private:
    QJsonObject m_object;
};

// ---- documents ----------------------------------------------------------------------------------

// Compact UTF-8 with sorted keys, unescaped slashes and no trailing newline.
QByteArray toCompactBytes(const QJsonValue& value);

// Parses a whole document; malformed text or a bare scalar throws DecodingError at the root.
QJsonValue parseDocument(const QByteArray& bytes);

template<typename T> QByteArray encodeDocument(const T& value) { return toCompactBytes(encode(value)); }
template<typename T> T decodeDocument(const QByteArray& bytes) { return decodeValue<T>(parseDocument(bytes)); }

}  // namespace sovri::json

// Declares the case names of an enumeration, in declaration order:
//   SOVRI_JSON_ENUM(CaptureMode, {CaptureMode::dictation, "dictation"}, ...)
// Use at global namespace scope, after the enumeration.
#define SOVRI_JSON_ENUM(Type, ...)                                                               \
    template<> struct sovri::json::EnumCases<Type> {                                             \
        static constexpr std::pair<Type, const char*> cases[] = {__VA_ARGS__};                   \
    };
