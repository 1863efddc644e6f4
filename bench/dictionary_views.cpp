// Prints how long the dictionary page's filter-and-sort pass takes over 5,000 entries, one
// grouping of the application picker over 500 applications, and a CSV import of 20,000 and 65,000
// lines through the dictionary file (parse, merge into an empty and into a full dictionary, the
// reload after it), and the page's pass of a keystroke at 20,000 and 65,000 entries, so that later
// changes can be compared run against run.
// `--import-lines 2000,5000` measures the import at other sizes.
#include "app/dictionary/DictionaryTableModel.h"
#include "core/storage/repositories/FileDictionaryRepository.h"
#include "core/text/ApplicationPickerGrouping.h"
#include "core/text/DictionaryCSVParser.h"
#include "tests/support/Settle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace sovri;

namespace {

// Builds the same phrases, sources and counts on each run from a fixed seed; just the ids differ.
// All values come from one generator, so adding or removing a draw shifts every later entry and
// makes timings incomparable with earlier ones. A longer list begins with the same entries as a
// shorter one.
QList<DictionaryEntry> entries(int count)
{
    QRandomGenerator random(7);
    static const QStringList parts{QStringLiteral("模型"), QStringLiteral("GPT"), QStringLiteral("会议"),
                                   QStringLiteral("Sovri"), QStringLiteral("open"), QStringLiteral("链接"),
                                   QStringLiteral("qt"), QStringLiteral("语音")};
    QList<DictionaryEntry> list;
    for (int i = 0; i < count; ++i) {
        // The index sits between two parts that hold no digits, so no two phrases are equal.
        const QString phrase = parts[random.bounded(int(parts.size()))] + QString::number(i) + parts[random.bounded(int(parts.size()))];
        // Three equally likely kinds: 0 is manual with the replacement equal to the phrase, 1 is
        // manual with a different replacement, 2 is learned with a different replacement.
        const int kind = random.bounded(3);
        list.append(DictionaryEntry{
            .id = QUuid::createUuid(),
            .phrase = phrase,
            .replacement = kind == 0 ? phrase : phrase.toUpper() + QStringLiteral(" ") + parts[random.bounded(int(parts.size()))],
            .source = kind == 2 ? DictionaryEntrySource::learned : DictionaryEntrySource::manual,
            .applicationBundleIdentifier = random.bounded(4) == 0 ? std::optional<QString>(QStringLiteral("org.gnome.Notes"))
                                                                  : std::nullopt,
            .useCount = random.bounded(100)});
    }
    return list;
}

// Identifiers are unique through i and spread over 37 vendors. Names are drawn from 1,000 numbers,
// so two applications may share one.
QList<ApplicationDescriptor> applications(int count)
{
    QRandomGenerator random(11);
    QList<ApplicationDescriptor> list;
    for (int i = 0; i < count; ++i)
        list.append(ApplicationDescriptor{QStringLiteral("org.vendor%1.App%2").arg(i % 37).arg(i),
                                          QStringLiteral("Application %1").arg(random.bounded(1000)), std::nullopt,
                                          std::nullopt, random.bounded(5) == 0});
    return list;
}

// Mean time of one call, after three untimed calls that warm caches and first-use allocations. For
// work that can be repeated without changing what the next call sees; runs must be above zero, as
// it is the divisor. The count printed is the one the last call returned.
void measure(const char* label, int runs, const std::function<qsizetype()>& work)
{
    qsizetype result = 0;
    for (int i = 0; i < 3; ++i)
        result = work();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        result = work();
    const double perRun = double(timer.nsecsElapsed()) / runs / 1e6;
    std::printf("%-58s %9.3f ms  (%lld items)\n", label, perRun, static_cast<long long>(result));
}

// One line in fifty repeats an earlier phrase in another letter case, as a hand-kept list does.
QString csv(int lines)
{
    QRandomGenerator random(13);
    static const QStringList parts{QStringLiteral("模型"), QStringLiteral("GPT"), QStringLiteral("会议"),
                                   QStringLiteral("Sovri"), QStringLiteral("Straße"), QStringLiteral("café")};
    QString text = QStringLiteral("phrase,replacement\n");
    for (int i = 0; i < lines; ++i) {
        const int n = i % 50 == 49 ? i / 2 : i;
        QString phrase = parts[n % parts.size()] + QString::number(n);
        if (n != i)
            phrase = phrase.toUpper();
        // No part holds a comma, quote or line break, so the fields need no quoting. The generator
        // is used for the replacement alone; phrases depend only on the line number.
        text += phrase + u',' + phrase + QStringLiteral(" (") + parts[random.bounded(int(parts.size()))] + QStringLiteral(")\n");
    }
    return text;
}

// Times a single call with no warm-up, since an import changes the file that a second call would
// start from.
double milliseconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The steps build on each other: the parsed list feeds the first import, the reload reads what
// that import stored, and the last import needs the dictionary already full. Each call has its own
// temporary folder, so one size never starts from another's entries.
void measureImport(int lines)
{
    const QString text = csv(lines);
    QList<DictionaryEntry> parsed;
    const double parse = milliseconds([&] { parsed = DictionaryCSVParser::parse(text); });
    QTemporaryDir dir;
    // Declared after the folder, so it is destroyed before the folder is removed.
    FileDictionaryRepository repository(dir.filePath(QStringLiteral("dictionary.json")));
    const double intoEmpty = milliseconds([&] { awaitTask(repository.importEntries(parsed)); });
    qsizetype count = 0;
    const double reload = milliseconds([&] { count = awaitTask(repository.entries()).size(); });
    QList<DictionaryEntry> shuffled = parsed;
    // Reversing gives the sort a different order from the parsed one. It also detaches the list
    // from the parsed one here, so that copy falls outside the timed sort.
    std::reverse(shuffled.begin(), shuffled.end());
    const double sort = milliseconds([&] { FileDictionaryRepository::sortIntoDictionaryOrder(shuffled); });
    // Parses the text again within the timing; take off the parse row to estimate the merge alone.
    const double intoFull = milliseconds([&] { awaitTask(repository.importEntries(DictionaryCSVParser::parse(text))); });
    const QString lineCount = QLocale(QLocale::English).toString(lines);
    // Every row shows the number of entries the reload returned, not the number of lines, so the
    // parse row too gives the count after merging.
    const auto row = [&](const char* what, double ms) {
        std::printf("%-58s %9.3f ms  (%lld items)\n", qPrintable(QStringLiteral("import %1 lines: %2").arg(lineCount, QLatin1String(what))),
                    ms, static_cast<long long>(count));
    };
    row("parse", parse);
    row("merge into an empty dictionary", intoEmpty);
    row("reload (read and sort)", reload);
    row("sort (the reload's part on the caller's thread)", sort);
    row("parse and merge over itself", intoFull);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QList<DictionaryEntry> dictionary = entries(5000);
    // Sort columns in order of precedence: use count first, phrase to break ties.
    const QList<QPair<int, bool>> byUse{{DictionaryTableModel::useCountColumn, false},
                                        {DictionaryTableModel::phraseColumn, true}};
    measure("dictionary: all, no search, unsorted (5,000 entries)", 50, [&] {
        return DictionaryTableModel::filteredEntries(dictionary, DictionaryScope::all, QString(), {}).size();
    });
    // The spaces are part of the query, though the label leaves them out.
    measure("dictionary: all, search \"gpt\", by uses then phrase", 50, [&] {
        return DictionaryTableModel::filteredEntries(dictionary, DictionaryScope::all, QStringLiteral(" gpt "), byUse).size();
    });
    measure("dictionary: snippets, no search, by scope", 50, [&] {
        return DictionaryTableModel::filteredEntries(dictionary, DictionaryScope::snippets, QString(),
                                                     {{DictionaryTableModel::scopeColumn, true}})
            .size();
    });

    for (int size : {20000, 65000}) {
        const QList<DictionaryEntry> large = entries(size);
        const QString count = QLocale(QLocale::English).toString(size);
        const auto label = [&](const char* what) { return QStringLiteral("dictionary %1: %2").arg(count, QLatin1String(what)); };
        // The page builds the keys once per change of the dictionary; each keystroke reuses them.
        QList<DictionaryTableModel::SearchKey> keys;
        // Must come before the keystroke passes, which use the keys its last call leaves behind.
        // They belong to this list of entries and have to be rebuilt if it changes. The label's
        // temporary string lives until measure returns, so the pointer from qPrintable stays
        // valid.
        measure(qPrintable(label("search keys, once per change")), 10, [&] {
            keys = DictionaryTableModel::searchKeys(large);
            return keys.size();
        });
        measure(qPrintable(label("keystroke \"gpt\", by uses then phrase")), 10, [&] {
            return DictionaryTableModel::filteredEntries(large, keys, DictionaryScope::all, QStringLiteral("gpt"), byUse)
                .size();
        });
        measure(qPrintable(label("keystroke \"gpt1\", unsorted")), 10, [&] {
            return DictionaryTableModel::filteredEntries(large, keys, DictionaryScope::all, QStringLiteral("gpt1"), {})
                .size();
        });
        // Uses the overload without keys, as there is no text to search for.
        measure(qPrintable(label("no search, by uses then phrase")), 10, [&] {
            return DictionaryTableModel::filteredEntries(large, DictionaryScope::all, QString(), byUse).size();
        });
    }

    const QList<ApplicationDescriptor> catalog = applications(500);
    QHash<QString, qint64> counts;
    // Gives 56 of the 500 applications a count from 1 to 17, not in catalog order: index 9 gets
    // 10, index 18 gets 2.
    for (int i = 0; i < 500; i += 9)
        counts.insert(catalog.at(i).bundleIdentifier, i % 17 + 1);
    measure("picker: grouping, empty query (500 applications)", 50, [&] {
        qsizetype n = 0;
        // Adds up the section sizes, so an application listed in two sections would count twice.
        for (const ApplicationPickerSection& section : ApplicationPickerGrouping::sections(catalog, counts, {}, QString()))
            n += section.applications.size();
        return n;
    });
    // The query is also the start of vendor10 to vendor19, so 153 of the 500 identifiers contain
    // it.
    measure("picker: grouping, query \"vendor1\"", 50, [&] {
        qsizetype n = 0;
        for (const ApplicationPickerSection& section :
             ApplicationPickerGrouping::sections(catalog, counts, {}, QStringLiteral("vendor1")))
            n += section.applications.size();
        return n;
    });

    QList<int> importSizes{20000, 65000};
    const QStringList arguments = application.arguments();
    // Needs the sizes as a separate argument: with nothing after the option, the default sizes
    // stay.
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--import-lines")); at >= 0 && at + 1 < arguments.size()) {
        importSizes.clear();
        // A piece that is not a number becomes 0, which imports a text with just the header line.
        for (const QString& size : arguments.at(at + 1).split(u','))
            importSizes.append(size.toInt());
    }
    for (int lines : importSizes)
        measureImport(lines);
    return 0;
}
