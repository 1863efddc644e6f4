// Prints how long the dictionary page's filter-and-sort pass takes over 5,000 entries, and one
// grouping of the application picker over 500 applications, so that later changes can be compared
// run against run.
#include "app/dictionary/DictionaryTableModel.h"
#include "core/text/ApplicationPickerGrouping.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <functional>

using namespace sovri;

namespace {

QList<DictionaryEntry> entries(int count)
{
    QRandomGenerator random(7);
    static const QStringList parts{QStringLiteral("模型"), QStringLiteral("GPT"), QStringLiteral("会议"),
                                   QStringLiteral("Sovri"), QStringLiteral("open"), QStringLiteral("链接"),
                                   QStringLiteral("qt"), QStringLiteral("语音")};
    QList<DictionaryEntry> list;
    for (int i = 0; i < count; ++i) {
        const QString phrase = parts[random.bounded(int(parts.size()))] + QString::number(i) + parts[random.bounded(int(parts.size()))];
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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QList<DictionaryEntry> dictionary = entries(5000);
    const QList<QPair<int, bool>> byUse{{DictionaryTableModel::useCountColumn, false},
                                        {DictionaryTableModel::phraseColumn, true}};
    measure("dictionary: all, no search, unsorted (5,000 entries)", 50, [&] {
        return DictionaryTableModel::filteredEntries(dictionary, DictionaryScope::all, QString(), {}).size();
    });
    measure("dictionary: all, search \"gpt\", by uses then phrase", 50, [&] {
        return DictionaryTableModel::filteredEntries(dictionary, DictionaryScope::all, QStringLiteral(" gpt "), byUse).size();
    });
    measure("dictionary: snippets, no search, by scope", 50, [&] {
        return DictionaryTableModel::filteredEntries(dictionary, DictionaryScope::snippets, QString(),
                                                     {{DictionaryTableModel::scopeColumn, true}})
            .size();
    });

    const QList<ApplicationDescriptor> catalog = applications(500);
    QHash<QString, qint64> counts;
    for (int i = 0; i < 500; i += 9)
        counts.insert(catalog.at(i).bundleIdentifier, i % 17 + 1);
    measure("picker: grouping, empty query (500 applications)", 50, [&] {
        qsizetype n = 0;
        for (const ApplicationPickerSection& section : ApplicationPickerGrouping::sections(catalog, counts, {}, QString()))
            n += section.applications.size();
        return n;
    });
    measure("picker: grouping, query \"vendor1\"", 50, [&] {
        qsizetype n = 0;
        for (const ApplicationPickerSection& section :
             ApplicationPickerGrouping::sections(catalog, counts, {}, QStringLiteral("vendor1")))
            n += section.applications.size();
        return n;
    });
    return 0;
}
