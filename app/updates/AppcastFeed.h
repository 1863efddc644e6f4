#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace sovri {

// One release of the update feed.
struct AppcastItem {
    QString version;             // the build number, dotted decimal numbers
    QString shortVersionString;  // what the user is shown; the build number when the feed gives none
    QUrl link;                   // the release page

    bool operator==(const AppcastItem&) const = default;
};

// The update feed: an RSS 2.0 document, one <item> per release, each with its release page in
// <link> and, in the namespace `namespaceURI`, its build number in <version> and its displayed
// version in <shortVersionString>:
//
//     <rss version="2.0" xmlns:sovri="urn:app.sovri.mac:appcast"><channel><item>
//       <link>https://example.org/releases/1.4</link>
//       <sovri:version>214</sovri:version><sovri:shortVersionString>1.4</sovri:shortVersionString>
//     </item></channel></rss>
class AppcastFeed {
public:
    static inline const QString namespaceURI = QStringLiteral("urn:app.sovri.mac:appcast");

    // The items whose build number is a dotted number, in document order; absent for a document
    // that is not such a feed. A document type declaration is refused outright: the feed needs no
    // entities, and expanding them is how a small reply grows large.
    static std::optional<QList<AppcastItem>> parse(const QByteArray& document);

    // One or more decimal numbers joined by single dots ("214", "1.4.2").
    static bool isDottedNumber(const QString& text);

    // Compares two dotted numbers part by part, missing parts counting as 0 ("1.2" equals
    // "1.2.0", "1.10" is above "1.9"), at any length of digits. Negative, 0 or positive.
    static int compareDottedNumbers(const QString& a, const QString& b);

    // The item with the greatest build number above `currentBuild`, the first of equals; absent
    // when none is newer.
    static std::optional<AppcastItem> newestUpdate(const QList<AppcastItem>& items, const QString& currentBuild);
};

}  // namespace sovri
