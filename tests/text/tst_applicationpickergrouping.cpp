/*
 * Checks how ApplicationPickerGrouping::sections() sorts applications into frequent, running and
 * installed sections, given dictation counts, excluded bundle identifiers and a search query. The
 * tests build their applications with app() and compare the result as text made by layout(), so a
 * failure shows the order of both sections and applications. groupsAndFilters() runs a table of
 * cases over one shared catalogue; the other two tests use lists of their own for the limit of the
 * frequent section and the order of names.
 */
#include "core/text/ApplicationPickerGrouping.h"

#include <QTest>

using namespace sovri;

using Counts = QHash<QString, qint64>;

namespace {

// An application is not running unless said so, which puts it under "installed" when no count
// lifts it into "frequent".
ApplicationDescriptor app(const QString &name, const QString &bundleIdentifier, bool running = false)
{
    ApplicationDescriptor application;
    application.name = name;
    application.bundleIdentifier = bundleIdentifier;
    application.isRunning = running;
    return application;
}

// The sections as "kind: id id …" lines, which reads well in a failure.
QStringList layout(const QList<ApplicationPickerSection> &sections)
{
    // Nothing is sorted or dropped here: a section without applications would still give a line,
    // so the expected lists also check that empty sections are left out.
    QStringList lines;
    for (const ApplicationPickerSection &section : sections) {
        QStringList identifiers;
        for (const ApplicationDescriptor &application : section.applications)
            identifiers.append(application.bundleIdentifier);
        lines.append(json::caseName(section.kind) + QStringLiteral(": ") + identifiers.join(u' '));
    }
    return lines;
}

// Deliberately not in name order within a section (Safari stands before Mail), so the expected
// order can only come from sorting.
const QList<ApplicationDescriptor> catalogue{
    app(QStringLiteral("Safari"), QStringLiteral("com.apple.Safari"), true),
    app(QStringLiteral("Mail"), QStringLiteral("com.apple.mail"), true),
    app(QStringLiteral("微信"), QStringLiteral("com.tencent.xinWeChat"), true),
    app(QStringLiteral("Sovri"), QStringLiteral("app.sovri.mac"), true),
    app(QStringLiteral("Notion"), QStringLiteral("notion.id")),
    app(QStringLiteral("Xcode"), QStringLiteral("com.apple.dt.Xcode")),
    app(QStringLiteral("备忘录"), QStringLiteral("com.apple.Notes")),
};

} // namespace

// QTest runs the private slots as tests, except initTestCase(), which runs once before them, and
// the slot ending in _data, which supplies the rows for the test of the same name.
class ApplicationPickerGroupingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The C locale, as on CI, so that the collation fallback is what orders names here.
        QLocale::setDefault(QLocale::c());
    }

    void groupsAndFilters_data()
    {
        QTest::addColumn<Counts>("counts");
        QTest::addColumn<QSet<QString>>("excluded");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const Counts none;
        // Only positive counts make an application frequent: Notion with 0 and Safari with -2 stay
        // in their ordinary sections. The 99 of app.sovri.mac must not bring it into the list.
        const Counts some{{QStringLiteral("com.apple.Notes"), 3},
                                          {QStringLiteral("com.apple.mail"), 5},
                                          {QStringLiteral("app.sovri.mac"), 99},
                                          {QStringLiteral("notion.id"), 0},
                                          {QStringLiteral("com.apple.Safari"), -2}};
        // Sections are ordered by name, not identifier: Mail, Safari, 微信, with Latin names before
        // Chinese ones.
        QTest::newRow("no counts") << none << QSet<QString>{} << QString()
                                   << QStringList{QStringLiteral("running: com.apple.mail com.apple.Safari com.tencent.xinWeChat"),
                                                  QStringLiteral("installed: notion.id com.apple.dt.Xcode com.apple.Notes")};
        // Mail (5) comes before Notes (3), and neither is repeated under running or installed.
        QTest::newRow("counts") << some << QSet<QString>{} << QString()
                                << QStringList{QStringLiteral("frequent: com.apple.mail com.apple.Notes"),
                                               QStringLiteral("running: com.apple.Safari com.tencent.xinWeChat"),
                                               QStringLiteral("installed: notion.id com.apple.dt.Xcode")};
        // Exclusion wins over a count: Mail is gone despite its 5, and so is Xcode, which has
        // none.
        QTest::newRow("excluded even with dictations")
            << some << QSet<QString>{QStringLiteral("com.apple.mail"), QStringLiteral("com.apple.dt.Xcode")} << QString()
            << QStringList{QStringLiteral("frequent: com.apple.Notes"),
                           QStringLiteral("running: com.apple.Safari com.tencent.xinWeChat"),
                           QStringLiteral("installed: notion.id")};
        // The spaces and the newline around the query are trimmed and case is ignored.
        QTest::newRow("query in other case") << some << QSet<QString>{} << QStringLiteral("  SAFARI\n")
                                             << QStringList{QStringLiteral("running: com.apple.Safari")};
        // No name contains "apple", so these match through "com.apple." in the identifier.
        QTest::newRow("query matches bundle identifiers")
            << none << QSet<QString>{} << QStringLiteral("apple")
            << QStringList{QStringLiteral("running: com.apple.mail com.apple.Safari"),
                           QStringLiteral("installed: com.apple.dt.Xcode com.apple.Notes")};
        // One character of 微信 is enough, as a query may match part of a name.
        QTest::newRow("chinese query") << none << QSet<QString>{} << QStringLiteral("微")
                                       << QStringList{QStringLiteral("running: com.tencent.xinWeChat")};
        // U+3000 is the ideographic space, which has to count as blank like the space and the tab.
        QTest::newRow("blank query is no query") << none << QSet<QString>{} << QStringLiteral(" \t\u3000")
                                                 << QStringList{QStringLiteral("running: com.apple.mail com.apple.Safari com.tencent.xinWeChat"),
                                                                QStringLiteral("installed: notion.id com.apple.dt.Xcode com.apple.Notes")};
        // The query matches both its name and its identifier, and still no section comes back.
        QTest::newRow("own application never listed") << some << QSet<QString>{} << QStringLiteral("sovri") << QStringList{};
        QTest::newRow("nothing matches") << some << QSet<QString>{} << QStringLiteral("zzz") << QStringList{};
    }
    void groupsAndFilters()
    {
        // The names must be those of the columns. The Counts alias is needed because the comma in
        // QHash<QString, qint64> would split the macro's arguments.
        QFETCH(Counts, counts);
        QFETCH(QSet<QString>, excluded);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QCOMPARE(layout(ApplicationPickerGrouping::sections(catalogue, counts, excluded, query)), expected);
    }

    // Twelve applications with counts compete for eight places. The second comparison searches
    // "App 1", which leaves three candidates, so id.1 with its count of 1 now becomes frequent.
    void keepsTheEightMostDictatedInto()
    {
        QList<ApplicationDescriptor> applications;
        QHash<QString, qint64> counts;
        // The count equals the number, and the even ones are running: id.4 has 4 and runs, id.3
        // has 3 and does not.
        for (int i = 1; i <= 10; ++i) {
            const QString identifier = QStringLiteral("id.%1").arg(i);
            applications.append(app(QStringLiteral("App %1").arg(i), identifier, i % 2 == 0));
            counts.insert(identifier, i);
        }
        // Equal counts fall back to the name, then to the bundle identifier.
        applications.append(app(QStringLiteral("App 10"), QStringLiteral("id.10b")));
        // The same name and count as id.10, so only the identifier can decide between the two.
        counts.insert(QStringLiteral("id.10b"), 10);
        applications.append(app(QStringLiteral("App 9"), QStringLiteral("id.9b")));
        counts.insert(QStringLiteral("id.9b"), 10);
        // Three have the count 10: "App 9" (id.9b) precedes the two "App 10", which follow by
        // identifier. Then come 9, 8, 7, 6 and 5, which fills the eight places. The remaining id.1
        // to id.4 fall into running (even) and installed (odd), by name and not by count.
        QCOMPARE(layout(ApplicationPickerGrouping::sections(applications, counts, {}, QString())),
                 (QStringList{QStringLiteral("frequent: id.9b id.10 id.10b id.9 id.8 id.7 id.6 id.5"),
                              QStringLiteral("running: id.2 id.4"), QStringLiteral("installed: id.1 id.3")}));
        // A search recomputes the frequent section from the narrowed candidates.
        QCOMPARE(layout(ApplicationPickerGrouping::sections(applications, counts, {}, QStringLiteral("App 1"))),
                 (QStringList{QStringLiteral("frequent: id.10 id.10b id.1")}));
    }

    // Numbers in names compare by value and case does not matter: "item 2" comes before "Item 10",
    // and the running ones go 1, 3, 20, where plain text order would give 1, 20, 3.
    void ordersNamesNumerically()
    {
        const QList<ApplicationDescriptor> applications{app(QStringLiteral("Item 10"), QStringLiteral("a")),
                                                        app(QStringLiteral("item 2"), QStringLiteral("b")),
                                                        app(QStringLiteral("Item 1"), QStringLiteral("c"), true),
                                                        app(QStringLiteral("Item 20"), QStringLiteral("d"), true),
                                                        app(QStringLiteral("Item 3"), QStringLiteral("e"), true)};
        // Equal counts of 1 leave the order of a and b to their names. The parentheses around the
        // expected list keep its commas from splitting the arguments of QCOMPARE.
        QCOMPARE(layout(ApplicationPickerGrouping::sections(applications, {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 1}}, {}, QString())),
                 (QStringList{QStringLiteral("frequent: b a"), QStringLiteral("running: c e d")}));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ApplicationPickerGroupingTest)
#include "tst_applicationpickergrouping.moc"
