/*
 * Converts migration records between JSON values and bytes without losing unsigned 64-bit numbers
 * that QJsonValue cannot hold exactly. Writing turns such a number into a marked string and, once
 * the text is built, strips mark and quotes again. Reading does the reverse: it scans the raw
 * bytes, marks the large integers, and only then lets the parser see them. Both directions share
 * one mark, fixed for the life of the process, so a marked value is meaningful only inside that
 * process.
 */
#include "core/storage/migration/MigrationRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace sovri {

namespace {

// Random per process, so that no stored text (a file name in a recovery report) can pose as one.
const QString& bigNumberMark()
{
    static const QString mark =
        QStringLiteral("sovri-u64-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char(':');
    return mark;
}

constexpr quint64 largestSigned = quint64(std::numeric_limits<qint64>::max());

bool isNumberCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

QJsonValue encodeFileSystemNumber(quint64 value)
{
    // 9223372036854775807 still goes in as an integer; 9223372036854775808 is the first to become
    // a marked string.
    if (value <= largestSigned)
        return QJsonValue(qint64(value));
    return QJsonValue(bigNumberMark() + QString::number(value));
}

quint64 decodeFileSystemNumber(const QJsonValue& value)
{
    if (value.isString() && value.toString().startsWith(bigNumberMark())) {
        bool ok = false;
        const quint64 number = value.toString().mid(bigNumberMark().size()).toULongLong(&ok);
        if (ok)
            return number;
    }
    return json::decode<quint64>(value);
}

quint64 requiredFileSystemNumber(const json::ObjectReader& reader, const QString& key)
{
    try {
        if (!reader.contains(key))
            throw json::DecodingError(QString(), QStringLiteral("required key is missing"));
        return decodeFileSystemNumber(reader.raw(key));
    } catch (json::DecodingError& error) {
        // Both a missing key and a malformed number pass through here, so either error names the
        // key it belongs to.
        error.prependKey(key);
        throw;
    }
}

QByteArray migrationRecordBytes(const QJsonValue& encoded)
{
    QByteArray bytes = encoded.isArray() ? QJsonDocument(encoded.toArray()).toJson(QJsonDocument::Indented)
                                         : QJsonDocument(encoded.toObject()).toJson(QJsonDocument::Indented);
    // Put the marked large numbers back as bare digits.
    const QByteArray mark = '"' + bigNumberMark().toUtf8();
    // The mark is searched with its opening quote, so it matches only where a string begins. Bare
    // digits replace the whole string, closing quote included, and the search goes on from the
    // same place, where the mark no longer stands.
    for (qsizetype at = bytes.indexOf(mark); at >= 0; at = bytes.indexOf(mark, at)) {
        const qsizetype digits = at + mark.size();
        const qsizetype end = bytes.indexOf('"', digits);
        bytes.replace(at, end + 1 - at, bytes.mid(digits, end - digits));
    }
    return bytes;
}

QJsonValue parseMigrationRecord(const QByteArray& bytes)
{
    // Integers beyond the signed range are marked before Qt's parser would round them to doubles.
    QByteArray prepared;
    prepared.reserve(bytes.size());
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (inString) {
            // Text inside strings is copied untouched, digits included. The escape flag keeps a
            // quote after a backslash from ending the string early.
            prepared += c;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            prepared += c;
            continue;
        }
        if (!isNumberCharacter(c)) {
            prepared += c;
            continue;
        }
        qsizetype end = i;
        while (end < bytes.size() && isNumberCharacter(bytes.at(end)))
            ++end;
        const QByteArray token = bytes.mid(i, end - i);
        bool ok = false;
        // The first number past the signed range has 19 digits, so shorter tokens cannot need a
        // mark. Signs, fractions, exponents and leading zeros are left for the parser to judge, as
        // is the lone "e" of "true", which also lands here.
        const bool allDigits = token.size() >= 19 && token.at(0) != '0'
                               && std::all_of(token.begin(), token.end(), [](char d) { return d >= '0' && d <= '9'; });
        const quint64 number = allDigits ? token.toULongLong(&ok) : 0;
        // 18446744073709551615 is still marked; one more overflows the conversion, clears ok and
        // passes through unmarked.
        if (ok && number > largestSigned)
            prepared += '"' + bigNumberMark().toUtf8() + token + '"';
        else
            prepared += token;
        // The loop adds one: a 20-digit token at 10 ends at 30, so i becomes 29 and the scan
        // resumes at 30.
        i = end - 1;
    }
    return json::parseDocument(prepared);
}

}  // namespace sovri
