/*
 * Reads an RSS update feed and picks the newest release above the running build. parse walks rss,
 * channel and item, and keeps the items whose version is a dotted number; newestUpdate then
 * compares those part by part. No value for the whole document means it could not be accepted,
 * while an empty list is a valid feed with nothing usable in it.
 */
#include "app/updates/AppcastFeed.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>

namespace sovri {

namespace {

// QChar::isDigit would also accept the digits of other scripts, which the text comparison below
// cannot rank.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Digits without their leading zeros, so that numbers of any length compare as text.
QStringView significant(QStringView digits)
{
    // The last digit stays even if it is zero: "000" becomes "0", not an empty text.
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.mid(1);
    return digits;
}

int compareNumbers(QStringView a, QStringView b)
{
    a = significant(a);
    b = significant(b);
    // Without leading zeros the longer number is the larger: "0010" against "9" becomes "10"
    // against "9". No conversion to an integer means no overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Expects the reader on the item's start tag and leaves it on the end tag. Each child is read or
// skipped whole, or the loop would go out of step; a repeated element overwrites the earlier one.
AppcastItem readItem(QXmlStreamReader& reader)
{
    AppcastItem item;
    while (reader.readNextStartElement()) {
        // A link counts only without a namespace, so a prefixed one such as atom:link is skipped.
        const bool ours = reader.namespaceUri() == AppcastFeed::namespaceURI;
        const bool plain = reader.namespaceUri().isEmpty();
        if (plain && reader.name() == u"link")
            item.link = QUrl(reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed(), QUrl::StrictMode);
        else if (ours && reader.name() == u"version")
            item.version = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        else if (ours && reader.name() == u"shortVersionString")
            item.shortVersionString = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        else
            reader.skipCurrentElement();
    }
    if (item.shortVersionString.isEmpty())
        item.shortVersionString = item.version;
    return item;
}

}  // namespace

bool AppcastFeed::isDottedNumber(const QString& text)
{
    if (text.isEmpty())
        return false;
    // split keeps empty parts, so "1..2" and "1." are refused.
    for (QStringView part : QStringView(text).split(u'.')) {
        if (part.isEmpty())
            return false;
        for (QChar c : part) {
            if (!isAsciiDigit(c))
                return false;
        }
    }
    return true;
}

int AppcastFeed::compareDottedNumbers(const QString& a, const QString& b)
{
    const QList<QStringView> left = QStringView(a).split(u'.');
    const QList<QStringView> right = QStringView(b).split(u'.');
    // Missing parts count as 0: "1.2" equals "1.2.0", and "1.10" is above "1.9" because 10 and 9
    // compare as numbers.
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QStringView x = i < left.size() ? left.at(i) : QStringView(u"0");
        const QStringView y = i < right.size() ? right.at(i) : QStringView(u"0");
        if (const int order = compareNumbers(x, y); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

std::optional<QList<AppcastItem>> AppcastFeed::parse(const QByteArray& document)
{
    QXmlStreamReader reader(document);
    // Before the root element, a document type declaration is the only token that could bring
    // entities along.
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) {
        if (reader.tokenType() == QXmlStreamReader::DTD)
            return std::nullopt;
    }
    if (reader.tokenType() != QXmlStreamReader::StartElement || reader.name() != u"rss"
        || !reader.namespaceUri().isEmpty())
        return std::nullopt;

    QList<AppcastItem> items;
    bool sawChannel = false;
    while (reader.readNextStartElement()) {
        if (reader.name() != u"channel" || !reader.namespaceUri().isEmpty()) {
            reader.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (reader.readNextStartElement()) {
            if (reader.name() != u"item" || !reader.namespaceUri().isEmpty()) {
                reader.skipCurrentElement();
                continue;
            }
            AppcastItem item = readItem(reader);
            // An item without a usable version is dropped without failing the feed, which keeps
            // non-digits out of the comparison.
            if (isDottedNumber(item.version))
                items.append(std::move(item));
        }
    }
    // Reads to the end, so that a truncated or malformed tail is noticed too.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError() || !sawChannel)
        return std::nullopt;
    return items;
}

std::optional<AppcastItem> AppcastFeed::newestUpdate(const QList<AppcastItem>& items, const QString& currentBuild)
{
    std::optional<AppcastItem> newest;
    for (const AppcastItem& item : items) {
        // An item equal to the current build is no update.
        if (compareDottedNumbers(item.version, currentBuild) <= 0)
            continue;
        // Strictly greater, so the first of two equal versions is kept.
        if (!newest || compareDottedNumbers(item.version, newest->version) > 0)
            newest = item;
    }
    return newest;
}

}  // namespace sovri
