/*
 * Converts values to JSON and back, checking the JSON type before a typed value is read. A decoder
 * that fails throws with an empty path; the list and object readers around it catch the error,
 * prepend their index or key and rethrow, so the path is complete when it reaches the caller.
 * Times and UUIDs go through text functions that other callers can use as well. Whole documents
 * enter through parseDocument() and leave through toCompactBytes().
 */
#include "core/model/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace sovri::json {

namespace {

// The words carry their article because they are set straight after "found", as in "expected an
// integer, found a string".
const char* typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "a boolean";
    case QJsonValue::Double: return "a number";
    case QJsonValue::String: return "a string";
    case QJsonValue::Array: return "an array";
    case QJsonValue::Object: return "an object";
    case QJsonValue::Undefined: return "nothing";
    }
    return "an unknown value";
}

// Starts an error with no path, since a value decoder does not know which key or index it is
// reading.
DecodingError rootError(const QString& message) { return DecodingError(QString(), message); }

// A JSON number that holds a whole value within [min, max]; fractions and out-of-range values fail.
qint64 integralNumber(const QJsonValue& value, double min, double max)
{
    if (!value.isDouble())
        throwTypeMismatch("an integer", value);
    const QVariant variant = value.toVariant();
    // Whole numbers held as 64-bit integers are returned without a detour through double, which
    // would round 9007199254740993 to 9007199254740992. Only the range test uses doubles.
    if (variant.typeId() == QMetaType::LongLong) {
        const qint64 integer = variant.toLongLong();
        if (double(integer) < min || double(integer) > max)
            throw rootError(QStringLiteral("integer out of range"));
        return integer;
    }
    const double number = value.toDouble();
    // A number held as a double still counts when it has no fraction; 1.5 fails here.
    if (!std::isfinite(number) || std::trunc(number) != number)
        throw rootError(QStringLiteral("expected an integer, found a fraction"));
    // 2^63 is the first double beyond qint64; Qt hands over every integer text past the signed
    // range as a double, and the clamp below must never turn one into the largest value.
    if (number < min || number > max || number >= 9223372036854775808.0)
        throw rootError(QStringLiteral("integer out of range"));
    return clampToInt64(number);
}

}  // namespace

// The base class is built before the members, so the message is copied for what() before it is
// moved into m_message.
DecodingError::DecodingError(QString path, QString message)
    : std::runtime_error(message.toStdString()), m_path(std::move(path)), m_message(std::move(message))
{
}

QString DecodingError::description() const
{
    return m_path.isEmpty() ? m_message : m_path + QStringLiteral(": ") + m_message;
}

// The path grows from the inside out: "action", then prependIndex(2) gives "[2].action", then the
// key "hotkeys" gives "hotkeys[2].action". A dot goes in only before a key, not before a bracket.
void DecodingError::prependKey(const QString& key)
{
    if (m_path.isEmpty() || m_path.startsWith(QLatin1Char('[')))
        m_path = key + m_path;
    else
        m_path = key + QLatin1Char('.') + m_path;
}

void DecodingError::prependIndex(qsizetype index)
{
    const QString step = QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
    // Nested lists join without a dot: "[1]" inside element 0 becomes "[0][1]".
    if (m_path.isEmpty() || m_path.startsWith(QLatin1Char('[')))
        m_path = step + m_path;
    else
        m_path = step + QLatin1Char('.') + m_path;
}

EncodingError::EncodingError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}

// Must throw on every path: decodeEnum() calls it as its last statement and has no return after
// it.
void throwUnknownCase(const QString& text)
{
    throw rootError(QStringLiteral("\"%1\" names no case").arg(text));
}

void throwTypeMismatch(const char* expected, const QJsonValue& value)
{
    throw rootError(QStringLiteral("expected %1, found %2")
                        .arg(QLatin1StringView(expected), QLatin1StringView(typeName(value))));
}

qint64 clampToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    constexpr double limit = 9223372036854775808.0;
    // Casting a double outside the target's range is undefined behaviour in C++, so both limits
    // are tested before the cast.
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    // The comparison is strict because -2^63 itself fits in a qint64.
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

int clampToInt(double value)
{
    if (std::isnan(value))
        return 0;
    // Both int limits are exact as doubles, so 2147483647.5 saturates here and does not reach the
    // cast.
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(value);
}

// ---- primitives --------------------------------------------------------------------------------

template<> QJsonValue encode(const bool& value) { return QJsonValue(value); }
template<> QJsonValue encode(const int& value) { return QJsonValue(value); }
template<> QJsonValue encode(const qint64& value) { return QJsonValue(value); }

template<> QJsonValue encode(const quint64& value)
{
    // The decoder stops at the same signed maximum, so a value written here can be read back.
    if (value > quint64(std::numeric_limits<qint64>::max()))
        throw EncodingError(QStringLiteral("unsigned integer beyond the JSON integer range"));
    return QJsonValue(qint64(value));
}

template<> QJsonValue encode(const double& value)
{
    if (!std::isfinite(value))
        throw EncodingError(QStringLiteral("a number that is not finite cannot be encoded"));
    return QJsonValue(value);
}

template<> QJsonValue encode(const QString& value) { return QJsonValue(value); }
template<> QJsonValue encode(const QUuid& value) { return formatUuid(value); }
template<> QJsonValue encode(const QDateTime& value)
{
    // A time the decoder would refuse must not be written: it would make the whole document
    // unreadable on the next start.
    const QDate date = value.toUTC().date();
    // The year is taken after conversion to UTC, the form that gets written: 23:30 on the last day
    // of 9999 at offset -01:00 is already year 10000 and is refused.
    if (!value.isValid() || date.year() < 1 || date.year() > 9999)
        throw EncodingError(QStringLiteral("a time stamp that is not a valid date from year 1 to 9999 cannot be encoded"));
    return formatTimestamp(value);
}

template<> QJsonValue encode(const QJsonValue& value) { return value; }
template<> QJsonValue decode<QJsonValue>(const QJsonValue& value) { return value; }

template<> bool decode<bool>(const QJsonValue& value)
{
    // toBool() would quietly return false for another type, so 1 or "true" has to be stopped here.
    if (!value.isBool())
        throwTypeMismatch("a boolean", value);
    return value.toBool();
}

template<> int decode<int>(const QJsonValue& value)
{
    // The bounds passed in make the narrowing cast lossless.
    return int(integralNumber(value, double(std::numeric_limits<int>::min()),
                              double(std::numeric_limits<int>::max())));
}

template<> qint64 decode<qint64>(const QJsonValue& value)
{
    // As a double the upper bound rounds up to 2^63. The largest qint64 therefore passes the
    // integer branch, while the double branch shuts out 2^63 with its own test.
    return integralNumber(value, -9223372036854775808.0, 9223372036854775807.0);
}

template<> quint64 decode<quint64>(const QJsonValue& value)
{
    // The lower bound of zero rejects negative numbers, which the cast would turn into huge
    // values.
    return quint64(integralNumber(value, 0.0, 9223372036854775807.0));
}

template<> double decode<double>(const QJsonValue& value)
{
    // isDouble() is also true for whole numbers, so 5 decodes as 5.0.
    if (!value.isDouble())
        throwTypeMismatch("a number", value);
    return value.toDouble();
}

template<> QString decode<QString>(const QJsonValue& value)
{
    if (!value.isString())
        throwTypeMismatch("a string", value);
    return value.toString();
}

template<> QUuid decode<QUuid>(const QJsonValue& value)
{
    if (!value.isString())
        throwTypeMismatch("a UUID string", value);
    if (auto uuid = parseUuid(value.toString()))
        return *uuid;
    throw rootError(QStringLiteral("\"%1\" is not a UUID").arg(value.toString()));
}

template<> QDateTime decode<QDateTime>(const QJsonValue& value)
{
    if (!value.isString())
        throwTypeMismatch("an RFC 3339 time stamp", value);
    if (auto time = parseTimestamp(value.toString()))
        return *time;
    throw rootError(QStringLiteral("\"%1\" is not an RFC 3339 time stamp with whole seconds")
                        .arg(value.toString()));
}

// ---- text forms ---------------------------------------------------------------------------------

QString formatTimestamp(const QDateTime& value)
{
    const QDateTime utc = value.toUTC();
    // Subtracting the milliseconds cuts the time down to its second and does not round:
    // 12:00:00.900 is written as 12:00:00. A time with milliseconds thus comes back slightly
    // earlier than it was.
    const QDateTime whole = utc.addMSecs(-(utc.time().msec()));
    return whole.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseTimestamp(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|([+-])(\\d{2}):(\\d{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern counts digits only; this refuses month 13, 30 February and second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (match.captured(7) != QLatin1String("Z")) {
        const int hours = match.captured(9).toInt();
        const int minutes = match.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // For "+05:30" this is 5 * 3600 + 30 * 60 = 19800, so 10:00:00 becomes 04:30:00 UTC.
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime utc = QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
    // An offset can carry a time past either end of the years the encoder writes; one read here
    // would make its document impossible to save again.
    if (utc.date().year() < 1 || utc.date().year() > 9999)
        return std::nullopt;
    return utc;
}

QString formatUuid(const QUuid& value) { return value.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> parseUuid(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // QUuid::fromString() also takes text in braces and returns a null UUID for text it cannot
    // read, so the shape is checked first. Either letter case passes.
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

// ---- objects ------------------------------------------------------------------------------------

ObjectReader::ObjectReader(const QJsonValue& value)
{
    // toObject() gives an empty object for other types, which would make a wrong value look like
    // an object with missing keys.
    if (!value.isObject())
        throwTypeMismatch("an object", value);
    m_object = value.toObject();
}

bool ObjectReader::isAbsent(const QString& key) const
{
    // value() returns an undefined value for a missing key, so one lookup covers both cases.
    // required() asks contains() instead, and so hands a null on to the decoder.
    const QJsonValue value = m_object.value(key);
    return value.isUndefined() || value.isNull();
}

// ---- documents ----------------------------------------------------------------------------------

QByteArray toCompactBytes(const QJsonValue& value)
{
    // QJsonObject keeps its keys sorted and QJsonDocument writes "/" unescaped.
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar: wrap it in an array and peel the brackets off.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // For the number 5 the wrapped text is "[5]"; one byte is dropped at each end.
    return wrapped.mid(1, wrapped.size() - 2);
}

QJsonValue parseDocument(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Covers empty input and stray text after the closing bracket too, so a damaged document
    // yields an error and no partial value.
    if (error.error != QJsonParseError::NoError)
        throw rootError(QStringLiteral("malformed JSON at offset %1: %2")
                            .arg(error.offset)
                            .arg(error.errorString()));
    // The document is unwrapped to a plain value because the decoders take a QJsonValue.
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    throw rootError(QStringLiteral("the document holds no object or array"));
}

}  // namespace sovri::json
