// Application tones over the twins: saving (trimmed, in place or in name order), removing, the
// catalog with its dictation counts, and the tone try-out's request.
#include "app/session/AppSession.h"

#include "tests/support/Settle.h"
#include "tests/support/session/SessionFixture.h"

#include <QTest>

#include <stdexcept>

using namespace sovri;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds an enabled profile. The default instruction is not blank because saving ignores a profile
// whose instruction is blank.
AppToneProfile profile(const QString& id, const QString& name, const QString& instruction = QStringLiteral("简洁"))
{
    return AppToneProfile{id, name, instruction, true};
}

// Keeps the order of the profiles, so comparing its result checks the sorting as well as the
// contents.
QStringList names(const QList<AppToneProfile>& profiles)
{
    QStringList result;
    for (const AppToneProfile& p : profiles)
        result.append(p.applicationName);
    return result;
}

// Sets only what the counting test varies. A nullopt identifier and an empty one are separate
// cases, and both can be passed here.
HistoryEntry made(std::optional<QString> bundleIdentifier, CaptureMode mode, HistoryStatus status)
{
    HistoryEntry e;
    e.id = QUuid::createUuid();
    e.mode = mode;
    e.status = status;
    e.bundleIdentifier = std::move(bundleIdentifier);
    return e;
}

}  // namespace

// Each test calls the session's tone functions, lets the asynchronous work finish and then
// compares the session's own state with what the twins stored or received. Replies are queued on a
// twin's script before the call that consumes them. The history and preferences twins also expose
// what they hold directly.
class SessionTonesTest : public QObject {
    Q_OBJECT

    SessionFixture m_fixture;
    // Looked up through the fixture on each call, because init replaces the session before every
    // test and a kept reference would outlive it.
    AppSession& session() { return *m_fixture.session; }
    SessionTwins& twins() { return *m_fixture.twins; }

private slots:
    void init() { m_fixture.make(); }
    void cleanup() { m_fixture.reset(); }

    // The profiles are saved as beta, Delta, Charlie and end up as beta, Charlie, Delta. A
    // case-sensitive sort would put beta last, since lower-case letters come after capitals.
    void savingTrimsSortsIgnoringCaseAndReplacesInPlace()
    {
        session().saveAppTone(profile(QStringLiteral("b"), QStringLiteral("beta")));
        session().saveAppTone(profile(QStringLiteral("d"), QStringLiteral("Delta")));
        // Id, name and instruction all carry surrounding white space, including a newline, and all
        // three are stored without it. The id matters most, as it decides whether a later save
        // replaces this profile.
        session().saveAppTone(profile(QStringLiteral("  c "), QStringLiteral(" Charlie\n"), QStringLiteral(" 正式 ")));
        QCOMPARE(names(session().preferences().appToneProfiles), (QStringList{u"beta"_s, u"Charlie"_s, u"Delta"_s}));
        QCOMPARE(session().preferences().appToneProfiles.at(1), (AppToneProfile{u"c"_s, u"Charlie"_s, u"正式"_s, true}));

        // In place, without a new sort.
        session().saveAppTone(AppToneProfile{QStringLiteral("b"), QStringLiteral("Zulu"), QStringLiteral("随意"), false});
        QCOMPARE(names(session().preferences().appToneProfiles), (QStringList{u"Zulu"_s, u"Charlie"_s, u"Delta"_s}));
        QCOMPARE(session().preferences().appToneProfiles.constFirst().enabled, false);

        const QList<AppToneProfile> before = session().preferences().appToneProfiles;
        // An instruction of spaces and a newline is empty once trimmed, so nothing is added and
        // the list stays equal to the copy taken before.
        session().saveAppTone(profile(QStringLiteral("e"), QStringLiteral("Echo"), QStringLiteral("  \n")));
        QCOMPARE(session().preferences().appToneProfiles, before);

        // Saving runs in the background, so the stored preferences are compared only after the
        // pending saves have finished.
        awaitTask(session().waitForPreferenceSaves());
        QCOMPARE(twins().preferences->stored.appToneProfiles, before);
    }

    void removingSavesAlsoWhenNothingWasStored()
    {
        session().saveAppTone(profile(QStringLiteral("a"), QStringLiteral("A")));
        // Lets the first save finish before the removal, so the empty list at the end comes from
        // the removal's own save.
        awaitTask(session().waitForPreferenceSaves());
        session().removeAppTone(QStringLiteral("a"));
        QVERIFY(session().preferences().appToneProfiles.isEmpty());
        awaitTask(session().waitForPreferenceSaves());
        QVERIFY(twins().preferences->stored.appToneProfiles.isEmpty());
    }

    // Five history entries go in and three count. Mode and status make no difference, so the
    // translation and the failed dictation count too; the entries with an empty or absent
    // identifier are left out.
    void catalogCountsEveryEntryWithAnApplication()
    {
        const ApplicationDescriptor notes{QStringLiteral("org.gnome.Notes"), QStringLiteral("Notes")};
        twins().applicationCatalog->applicationsScript.push({notes});
        const QString id = notes.bundleIdentifier;
        twins().history->stored = {made(id, CaptureMode::dictation, HistoryStatus::completed),
                                   made(id, CaptureMode::translation, HistoryStatus::completed),
                                   made(id, CaptureMode::dictation, HistoryStatus::failed),
                                   made(QString(), CaptureMode::dictation, HistoryStatus::completed),
                                   made(std::nullopt, CaptureMode::dictation, HistoryStatus::completed)};
        session().refreshApplicationCatalog();
        // The refresh finishes later, so this polls until the applications appear. The counts are
        // then compared without waiting, so they have to be in place by that time.
        QTRY_COMPARE(session().availableApplications(), QList{notes});
        QCOMPARE(session().applicationDictationCounts(), (QHash<QString, qint64>{{id, 3}}));

        // An unreadable history counts nothing; the applications still come.
        twins().applicationCatalog->applicationsScript.push({});
        twins().history->entriesScript.pushError(std::runtime_error("gone"));
        session().refreshApplicationCatalog();
        // The list held one application before, so its becoming empty shows that the second
        // refresh has arrived and the counts can be read.
        QTRY_VERIFY(session().availableApplications().isEmpty());
        QVERIFY(session().applicationDictationCounts().isEmpty());
        QVERIFY(!session().currentError());
    }

    // Goes from previews that must send nothing to one that sends a full request, then to a
    // failing one. Both a preview that is not sent and one that fails return nullopt.
    void previewSendsTermsAndLearnedEntriesButNoSnippets()
    {
        const ApplicationDescriptor notes{QStringLiteral("org.gnome.Notes"), QStringLiteral("Notes")};
        // Raw: no request at all.
        QCOMPARE(awaitTask(session().previewTone(notes, QStringLiteral("简洁"), QStringLiteral("你好"))), std::nullopt);
        QCOMPARE(twins().log->count(QStringLiteral("intelligence.process(")), 0);

        session().modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::local); });
        // With a local mode and a loaded model in place, the blank instruction is what keeps the
        // next preview from sending a request.
        LocalModelStatus status;
        status.state = LocalModelState::loaded;
        session().setModelStatus(status);
        QCOMPARE(awaitTask(session().previewTone(notes, QStringLiteral("  "), QStringLiteral("你好"))), std::nullopt);
        QCOMPARE(twins().log->count(QStringLiteral("intelligence.process(")), 0);

        const DictionaryEntry term{.id = QUuid::createUuid(), .phrase = QStringLiteral("Sovri")};
        const DictionaryEntry snippet{.id = QUuid::createUuid(), .phrase = QStringLiteral("地址"),
                                      .replacement = QStringLiteral("北京市"),
                                      .applicationBundleIdentifier = QStringLiteral("org.other")};
        // Like the snippet, this entry has a replacement, but its source is learned. It is sent
        // along with the term, which has no replacement, while the snippet is dropped.
        DictionaryEntry learned{.id = QUuid::createUuid(), .phrase = QStringLiteral("沐禾"),
                                .replacement = QStringLiteral("Sovri"), .source = DictionaryEntrySource::learned};
        session().setDictionaryEntries({term, snippet, learned});
        IntelligenceResult result;
        result.text = QStringLiteral("您好。");
        twins().intelligence->processScript.push(result);
        // Tone and sample text are passed with spaces around them and reach the request trimmed.
        QCOMPARE(awaitTask(session().previewTone(notes, QStringLiteral(" 简洁 "), QStringLiteral(" 你好 "))),
                 std::optional<QString>(QStringLiteral("您好。")));
        // Refers into the twin's list of recorded requests, so it is read before the next preview
        // can add to that list.
        const IntelligenceRequest& request = twins().intelligence->processRequests.constLast();
        QCOMPARE(request.transcript, QStringLiteral("你好"));
        QCOMPARE(request.toneInstruction, std::optional<QString>(QStringLiteral("简洁")));
        QCOMPARE(request.usageFeature, AIUsageFeature::tonePreview);
        QCOMPARE(request.context.bundleIdentifier, std::optional<QString>(notes.bundleIdentifier));
        // The preview names the chosen application but has no window to describe, so the title
        // stays unset.
        QVERIFY(!request.context.windowTitle);
        QCOMPARE(request.dictionary, (QList<DictionaryEntry>{term, learned}));
        twins().intelligence->processScript.pushError(std::runtime_error("offline"));
        // A failed request gives no text and leaves the session's current error unset, so the
        // caller sees the failure only as nullopt.
        QCOMPARE(awaitTask(session().previewTone(notes, QStringLiteral("简洁"), QStringLiteral("你好"))), std::nullopt);
        QVERIFY(!session().currentError());
    }
};

QTEST_MAIN(SessionTonesTest)
#include "tst_sessiontones.moc"
