/*
 * Splits a typed base address by hand and judges whether it may be used. Both validate() and
 * credentialOrigin() run parse() first and then judge(), so they agree on which addresses are
 * valid. Parsing refuses doubtful spellings instead of normalising them, apart from trimming the
 * ends and lowering the case of scheme and host. The helpers keep no state between calls.
 */
#include "core/model/ai/RemoteProviderEndpointPolicy.h"

#include <QStringList>

namespace sovri::RemoteProviderEndpointPolicy {

namespace {

// Explicit ranges, because QChar::isDigit() also accepts the digits of other scripts.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isHexDigit(QChar c) { return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// A decimal number from 0 to 255 in its plain form: no sign, no leading zero, ASCII digits only
// (a leading zero reads as octal to some resolvers).
bool isDecimalOctet(QStringView part)
{
    // Three digits at most also keeps toInt() below from overflowing.
    if (part.isEmpty() || part.size() > 3)
        return false;
    for (QChar c : part) {
        if (!isAsciiDigit(c))
            return false;
    }
    if (part.size() > 1 && part.front() == u'0')
        return false;
    return part.toInt() <= 255;
}

bool isDottedQuad(QStringView text)
{
    // The split keeps empty parts, so "1..2.3" yields four parts and fails on the empty one, while
    // "127.1" yields two and fails on the count.
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (QStringView part : parts) {
        if (!isDecimalOctet(part))
            return false;
    }
    return true;
}

// The textual IPv6 forms of RFC 4291 (full, "::"-compressed, trailing dotted quad); no zone.
bool isIPv6Literal(QStringView text)
{
    if (text.isEmpty())
        return false;
    const qsizetype gap = text.indexOf(u"::");
    // Searching from gap + 1 rather than gap + 2 also catches ":::", where the second pair
    // overlaps the first.
    if (gap >= 0 && text.indexOf(u"::", gap + 1) >= 0)
        return false;
    QList<QStringView> groups;
    // Adds the groups of one side of the gap. An empty side is fine, as in "::1", but an empty
    // group within a side means a stray colon, as in ":1:2".
    auto collect = [&groups](QStringView part) {
        if (part.isEmpty())
            return true;
        for (QStringView group : part.split(u':')) {
            if (group.isEmpty())
                return false;
            groups.append(group);
        }
        return true;
    };
    if (gap >= 0) {
        if (!collect(text.left(gap)) || !collect(text.mid(gap + 2)))
            return false;
    } else if (!collect(text)) {
        return false;
    }
    int width = 0;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QStringView group = groups.at(i);
        if (i == groups.size() - 1 && group.contains(u'.')) {
            if (!isDottedQuad(group))
                return false;
            width += 2;
            continue;
        }
        if (group.size() > 4)
            return false;
        for (QChar c : group) {
            if (!isHexDigit(c))
                return false;
        }
        width += 1;
    }
    // A "::" must stand for at least one group, which leaves room for seven written ones; without
    // it all eight have to be there.
    return gap >= 0 ? width <= 7 : width == 8;
}

// Characters a host name may hold here: letters and digits (any script), "-", ".", "_", "~".
// Percent escapes, sub-delimiters and backslashes are refused rather than interpreted.
bool isHostNameCharacter(QChar c)
{
    if (c.unicode() < 0x80)
        return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
    // A character outside the basic plane arrives as two surrogate units, which cannot be
    // classified one at a time, so they are let through.
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate();
}

struct Address {
    QString scheme;  // lower case
    QString host;    // lower case, without the brackets of an IPv6 literal
    bool hostIsIPv6 = false;
    std::optional<int> port;
};

// Splits an absolute address into its parts. Absent when it does not parse, or when it has a user
// name, password, query or fragment: the mere presence of "@", "?" or "#" counts, even when empty.
std::optional<Address> parse(const QString& typed)
{
    // Spaces around the address are forgiven; white space or control characters inside it are
    // refused by the loop below.
    const QString text = typed.trimmed();
    for (QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.isSpace())
            return std::nullopt;
    }

    const qsizetype colon = text.indexOf(u':');
    // An empty text has no colon and stops at the first test, so front() is not called on it.
    if (colon <= 0 || !isAsciiLetter(text.front()))
        return std::nullopt;
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = text.at(i);
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return std::nullopt;
    }

    const QStringView rest = QStringView(text).mid(colon + 1);
    // Looks at everything after the scheme, so a query or fragment behind the path is refused as
    // well.
    if (rest.contains(u'?') || rest.contains(u'#'))
        return std::nullopt;
    if (!rest.startsWith(u"//"))
        return std::nullopt;  // no authority, so no host
    QStringView authority = rest.mid(2);
    const qsizetype pathStart = authority.indexOf(u'/');
    if (pathStart >= 0)
        authority = authority.left(pathStart);
    // The path is already cut off here, so an "@" in the path does not count, only one before the
    // first slash.
    if (authority.contains(u'@'))
        return std::nullopt;

    Address address;
    address.scheme = text.left(colon).toLower();
    QStringView host;
    QStringView portText;
    bool hasPort = false;
    // The bracketed form comes first because its own colons would otherwise be taken for the start
    // of the port.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        host = authority.mid(1, close - 1);
        const QStringView after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (after.front() != u':')
                return std::nullopt;
            hasPort = true;
            portText = after.mid(1);
        }
        if (!isIPv6Literal(host))
            return std::nullopt;
        address.hostIsIPv6 = true;
    } else {
        // The first colon ends the host. An unbracketed "::1" therefore has an empty host and is
        // refused further down.
        const qsizetype portColon = authority.indexOf(u':');
        host = portColon >= 0 ? authority.left(portColon) : authority;
        if (portColon >= 0) {
            hasPort = true;
            portText = authority.mid(portColon + 1);
        }
        for (QChar c : host) {
            if (!isHostNameCharacter(c))
                return std::nullopt;
        }
    }
    // Catches an address whose authority is empty or holds nothing but a port.
    if (host.isEmpty())
        return std::nullopt;
    address.host = host.toString().toLower();

    if (hasPort) {
        // A colon with no digits after it is refused rather than read as the default port. Five
        // digits fit an int, so 99999 converts properly and then fails the range test.
        if (portText.isEmpty() || portText.size() > 5)
            return std::nullopt;
        for (QChar c : portText) {
            if (!isAsciiDigit(c))
                return std::nullopt;
        }
        const int port = portText.toInt();
        if (port > 65535)
            return std::nullopt;
        address.port = port;
    }
    return address;
}

// Compares against lower-case names, which parse() guarantees. Schemes other than https and http
// are invalid whatever their host.
RemoteProviderEndpointValidation judge(const Address& address)
{
    if (address.scheme == u"https")
        return RemoteProviderEndpointValidation::valid;
    if (address.scheme == u"http") {
        return isLoopbackHost(address.host) ? RemoteProviderEndpointValidation::valid
                                            : RemoteProviderEndpointValidation::insecure;
    }
    return RemoteProviderEndpointValidation::invalid;
}

}  // namespace

bool isLoopbackHost(const QString& host)
{
    // Lowered again because callers outside parse() may pass any case. The IPv6 form is expected
    // without brackets and matches in its short spelling alone; the long spelling of the same
    // address is not treated as loopback.
    const QString lower = host.toLower();
    if (lower == u"localhost" || lower == u"::1")
        return true;
    // The quad test runs first, so the first part is a plain decimal and comparing its text is
    // enough.
    return isDottedQuad(lower) && QStringView(lower).split(u'.').front() == u"127";
}

RemoteProviderEndpointValidation validate(const QString& baseURL)
{
    const std::optional<Address> address = parse(baseURL);
    return address ? judge(*address) : RemoteProviderEndpointValidation::invalid;
}

std::optional<QString> credentialOrigin(const QString& baseURL)
{
    const std::optional<Address> address = parse(baseURL);
    // An insecure address has no origin either, although it parses.
    if (!address || judge(*address) != RemoteProviderEndpointValidation::valid)
        return std::nullopt;
    // Only https and http get a valid verdict, so anything that is not https here is http. Writing
    // out the port makes an address with ":443" and one without it equal under https.
    const int port = address->port.value_or(address->scheme == u"https" ? 443 : 80);
    // parse() removed the brackets; without them the port could not be told from the last IPv6
    // group.
    const QString host = address->hostIsIPv6 ? QLatin1Char('[') + address->host + QLatin1Char(']') : address->host;
    return address->scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port);
}

}  // namespace sovri::RemoteProviderEndpointPolicy
