// The helpers the session's operations share: error texts, trimming, language badges, orders.
#include "app/session/SessionHelpers.h"

#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"

#include <QTest>
#include <QTimeZone>

#include <stdexcept>

// Runs the helpers on small values built in each test, with no session, store or folder behind
// them. Table tests fill their rows in a slot ending in _data, and Qt Test then runs the slot of
// the same name once per row. The ordering tests sort lists whose input order differs from the
// expected one, or whose ties show what decides between equals. Declaring the metatype here,
// before the class, lets an exception pointer be a column of such a table.
Q_DECLARE_METATYPE(std::exception_ptr)

using namespace sovri;

namespace {

// Noon UTC on a day of January 2026, so two suggestions with the same day have exactly equal dates
// and a sort must look further than the date. The day has to lie between 1 and 31 or the date is
// invalid.
DictionarySuggestion suggestion(const QString& phrase, qint64 occurrences, int lastSeenDay)
{
    return DictionarySuggestion{.phrase = phrase,
                                .replacement = phrase + u'!',
                                .occurrences = occurrences,
                                .lastSeen = QDateTime(QDate(2026, 1, lastSeenDay), QTime(12, 0), QTimeZone::utc())};
}

QStringList phrases(const QList<DictionarySuggestion>& suggestions)
{
    QStringList result;
    for (const DictionarySuggestion& s : suggestions)
        result.append(s.phrase);
    return result;
}

}  // namespace

class SessionHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void errorText_data()
    {
        // Holding the error as an exception pointer lets one column carry three unrelated
        // exception types.
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        // The prefix is passed but must not show: this error's own description is the whole
        // message.
        QTest::newRow("ours, own text only")
            << std::make_exception_ptr(SovriError::localData(QStringLiteral("磁盘已满"))) << QStringLiteral("智能处理失败")
            << SovriError::localData(QStringLiteral("磁盘已满")).errorDescription();
        // A cancellation also has an errorDescription, yet here the prefix goes in front of it,
        // joined by a full-width colon.
        QTest::newRow("another of ours") << std::make_exception_ptr(CancellationError()) << QStringLiteral("复制失败")
                                         << QStringLiteral("复制失败：") + CancellationError().errorDescription();
        // A standard exception contributes its what() text after the prefix.
        QTest::newRow("anyone else's") << std::make_exception_ptr(std::runtime_error("disk full"))
                                       << QStringLiteral("智能处理失败") << QStringLiteral("智能处理失败：disk full");
    }
    void errorText()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        QCOMPARE(errorMessage(error, prefix), expected);
        // The prefix belongs to errorMessage alone, so the bare description must be free of it in
        // each row.
        QVERIFY(!errorDescription(error).contains(prefix));
    }

    void trimsTheThreeTexts()
    {
        RemoteProviderConfiguration configuration = RemoteProviderConfiguration::preset(RemoteProviderKind::openAI);
        configuration.baseURL = QStringLiteral("  https://api.example.com/v1\n");
        // The ideographic space U+3000 and the next-line control U+0085 count as white space at
        // the ends, while the space inside "my model" has to stay.
        configuration.modelIdentifier = QStringLiteral("\u3000my model\u0085");
        configuration.apiKey = QStringLiteral("sk-1\t");
        configuration.contextSharing.selectedText = false;
        const RemoteProviderConfiguration trimmed = trimmedRemoteProviderConfiguration(configuration);
        QCOMPARE(trimmed.baseURL, u"https://api.example.com/v1");
        QCOMPARE(trimmed.modelIdentifier, u"my model");
        QCOMPARE(trimmed.apiKey, u"sk-1");
        QCOMPARE(trimmed.provider, RemoteProviderKind::openAI);
        QCOMPARE(trimmed.contextSharing, configuration.contextSharing);
        // An empty key stays empty. QCOMPARE treats a null and an empty QString as equal, so this
        // does not tell the two apart.
        configuration.apiKey.clear();
        QCOMPARE(trimmedRemoteProviderConfiguration(configuration).apiKey, QString());
    }

    void badges_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("badge");
        // Both separators, "-" and "_", end the language part. Languages without a character of
        // their own give their first two letters in upper case, so "yue" becomes "YU" and "x" just
        // "X". A leading separator is skipped, as in "-en", but "__" has nothing else to offer and
        // comes back as it is.
        const QList<std::pair<const char*, QString>> rows{
            {"zh-Hans", QStringLiteral("中")}, {"zh_CN", QStringLiteral("中")}, {"en-US", QStringLiteral("EN")},
            {"EN", QStringLiteral("EN")},      {"ja_JP", QStringLiteral("日")}, {"ko-KR", QStringLiteral("한")},
            {"fr-FR", QStringLiteral("FR")},   {"yue", QStringLiteral("YU")},   {"x", QStringLiteral("X")},
            {"-en", QStringLiteral("EN")},     {"", QString()},                  {"__", QStringLiteral("__")},
        };
        for (const auto& [identifier, badge] : rows)
            QTest::newRow(*identifier ? identifier : "empty") << QString::fromLatin1(identifier) << badge;
        // Characters, not UTF-16 units.
        QTest::newRow("astral") << QStringLiteral("𝒳𝒴𝒵") << QStringLiteral("𝒳𝒴");
    }
    void badges()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, badge);
        QCOMPARE(languageBadge(identifier), badge);
    }

    void suggestionOrder()
    {
        // Equal occurrences and dates: by key, whatever the earlier order.
        QList<DictionarySuggestion> list{suggestion(QStringLiteral("banana"), 2, 3), suggestion(QStringLiteral("apple"), 2, 3)};
        sortDictionarySuggestions(list);
        QCOMPARE(phrases(list), (QStringList{QStringLiteral("apple"), QStringLiteral("banana")}));
        // The later date first, then more occurrences whatever the date.
        list = {suggestion(QStringLiteral("old"), 2, 1), suggestion(QStringLiteral("new"), 2, 9),
                suggestion(QStringLiteral("many"), 5, 1)};
        // "many" leads with 5 occurrences although its date is the earliest; "new" and "old" tie
        // at 2, so day 9 goes before day 1.
        sortDictionarySuggestions(list);
        QCOMPARE(phrases(list), (QStringList{QStringLiteral("many"), QStringLiteral("new"), QStringLiteral("old")}));
    }

    void historyOrderIsStable()
    {
        const QDateTime same(QDate(2026, 1, 2), QTime(8, 0), QTimeZone::utc());
        QList<HistoryEntry> entries{HistoryEntry{.createdAt = same, .rawText = QStringLiteral("first")},
                                    HistoryEntry{.createdAt = same.addSecs(-60), .rawText = QStringLiteral("older")},
                                    HistoryEntry{.createdAt = same, .rawText = QStringLiteral("second")},
                                    HistoryEntry{.createdAt = same.addSecs(60), .rawText = QStringLiteral("newest")}};
        // "first" and "second" share one time and must keep their input order, between "newest" a
        // minute later and "older" a minute earlier.
        sortNewestFirst(entries);
        QStringList order;
        for (const HistoryEntry& entry : entries)
            order.append(entry.rawText);
        QCOMPARE(order, (QStringList{QStringLiteral("newest"), QStringLiteral("first"), QStringLiteral("second"),
                                     QStringLiteral("older")}));
    }

    void toneProfileOrder()
    {
        // Takes the list by value, so the sort works on a copy and a braced list can be passed in.
        // Appending the instruction tells apart profiles whose names differ only in case.
        const auto names = [](QList<AppToneProfile> profiles) {
            sortAppToneProfiles(profiles);
            QStringList result;
            for (const AppToneProfile& profile : profiles)
                result.append(profile.applicationName + u':' + profile.instruction);
            return result;
        };
        QCOMPARE(names({AppToneProfile{.applicationName = QStringLiteral("beta")},
                        AppToneProfile{.applicationName = QStringLiteral("Alpha")}}),
                 (QStringList{QStringLiteral("Alpha:"), QStringLiteral("beta:")}));
        // With names equal but for case, the instruction shows which profile came first: "Notes:1"
        // stays ahead of "notes:2".
        QCOMPARE(names({AppToneProfile{.applicationName = QStringLiteral("Notes"), .instruction = QStringLiteral("1")},
                        AppToneProfile{.applicationName = QStringLiteral("notes"), .instruction = QStringLiteral("2")}}),
                 (QStringList{QStringLiteral("Notes:1"), QStringLiteral("notes:2")}));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it for the slots to be found.
QTEST_MAIN(SessionHelpersTest)
#include "tst_sessionhelpers.moc"
