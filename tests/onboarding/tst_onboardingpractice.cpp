// The guide's practice steps over the session's twins, without views: the dictionary practice
// with a scripted classifier (learned, refused, abandoned while the AI judges), the tone step with
// a scripted preview over a catalog read from a fixture data folder, and the speech step's
// microphone choice and settings program.
#include "app/onboarding/OnboardingController.h"

#include "tests/support/Settle.h"
#include "tests/support/session/SessionFixture.h"

#include "app/session/AppSession.h"
#include "linux/platform/XdgApplicationCatalog.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace sovri;
using namespace Qt::Literals::StringLiterals;

// Lets QFETCH and addColumn carry the entry list through QVariant. It stands at global scope
// because the macro specialises a Qt template, which can't be done inside the anonymous namespace
// below.
Q_DECLARE_METATYPE(QList<sovri::DictionaryEntry>)

namespace {

// Wraps one candidate the way a classifier would answer. The confidence decides the outcome in
// these tests: 0.9 is learned, 0.4 is refused.
DictionaryLearningDecision decision(const QString& phrase, const QString& replacement, double confidence)
{
    return DictionaryLearningDecision::validating({DictionaryLearningCandidate{phrase, replacement, confidence}});
}

// Builds an entry with a fresh id on each call, so two entries with the same words still differ.
// Without an application the entry holds for every application.
DictionaryEntry stored(const QString& phrase, const QString& replacement, DictionaryEntrySource source,
                       std::optional<QString> application = std::nullopt)
{
    return DictionaryEntry{.id = QUuid::createUuid(),
                           .phrase = phrase,
                           .replacement = replacement,
                           .source = source,
                           .applicationBundleIdentifier = std::move(application)};
}

// Reduces the store to comparable text: a learned 沐禾 becomes "沐禾→Sovri", with "@" and the
// identifier added when it is bound to one application. Manual entries are skipped, so callers
// must check the total size separately to notice one of those being added.
QStringList learnedPairs(const QList<DictionaryEntry>& entries)
{
    QStringList result;
    for (const DictionaryEntry& entry : entries)
        if (entry.source == DictionaryEntrySource::learned)
            result.append(entry.phrase + u"→"_s + entry.replacement
                          + (entry.applicationBundleIdentifier ? u"@"_s + *entry.applicationBundleIdentifier : QString()));
    return result;
}

// Returns false on a failed open, a short write or a failed permission change. It doesn't create
// parent folders, so the caller makes them first.
bool writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    // Flushes the content and gives up the write handle before the mode changes; the system can
    // refuse to run a script that is still open for writing.
    file.close();
    // Empty permissions mean "keep the defaults" and skip the call, since applying them literally
    // would leave a file nobody can read.
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

}  // namespace

class OnboardingPracticeTest : public QObject {
    Q_OBJECT

    SessionFixture m_fixture;
    std::unique_ptr<OnboardingController> m_controller;

    AppSession& session() { return *m_fixture.session; }
    SessionTwins& twins() { return *m_fixture.twins; }
    OnboardingController& guide() { return *m_controller; }

    // Builds a fresh set of twins, clock, session and controller. init() calls it with the
    // defaults, and a test may call it again with its own catalog or environment; references taken
    // from session(), twins() or guide() before that call are then dangling, and any preferences
    // set before it are lost.
    void make(std::shared_ptr<ApplicationCataloging> catalog = nullptr, AppSession::Environment environment = {})
    {
        m_fixture.reset();
        m_fixture.twins = std::make_unique<SessionTwins>();
        m_fixture.clock = std::make_shared<VirtualClock>();
        AppDependencies set = m_fixture.twins->dependencies();
        // A null catalog keeps the one the twins supply.
        if (catalog)
            set.applicationCatalog = std::move(catalog);
        m_fixture.session = std::make_unique<AppSession>(std::move(set), false, std::move(environment), m_fixture.clock);
        m_controller = std::make_unique<OnboardingController>();
        m_controller->setSession(m_fixture.session.get());
    }
    // AI that can judge: the local model, loaded.
    void useLocalModel()
    {
        // Both halves are set, the chosen mode and the loaded status, so a refusal in a test can't
        // come from a model that is merely not ready.
        session().modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::local); });
        LocalModelStatus status;
        status.state = LocalModelState::loaded;
        session().setModelStatus(status);
    }
    // Writes the same list to the twin's storage and to the session's own copy, so what the
    // session believes and what is saved start out equal.
    void store(const QList<DictionaryEntry>& entries)
    {
        twins().dictionary->stored = entries;
        session().setDictionaryEntries(entries);
    }
    // Checks the corrected sentence and waits until the check ends.
    void checkCorrection()
    {
        guide().setDictionaryPracticeText(OnboardingController::dictionaryPracticeCorrectedText());
        guide().checkDictionaryPractice();
        // If the wait times out, the macro returns from this helper only; the calling test carries
        // on to its own comparisons.
        QTRY_VERIFY(!guide().hasDictionaryLearningTask());
    }

private slots:
    // Qt Test runs this before each test function and each data row, so rows share no session or
    // scripted answers.
    void init() { make(); }
    void cleanup()
    {
        // The controller goes first because it was given a plain pointer to the session the
        // fixture owns.
        m_controller.reset();
        m_fixture.reset();
    }

    // ---- Dictionary practice

    void aCheckEndsByItsOutcome_data()
    {
        // The types here must match those in the QFETCH lines exactly. An empty message stands for
        // no message at all.
        QTest::addColumn<IntelligenceMode>("mode");
        QTest::addColumn<double>("confidence");
        QTest::addColumn<QList<DictionaryEntry>>("before");
        QTest::addColumn<bool>("learned");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("learnedAfter");
        const QList<DictionaryEntry> none;
        const IntelligenceMode local = IntelligenceMode::local;
        QTest::newRow("confident: saved as learned")
            << local << 0.9 << none << true << QString() << QStringList{u"沐禾→Sovri"_s};
        QTest::newRow("not confident") << local << 0.4 << none << false
                                       << u"AI 未发现可学习的词语修正，请只把“沐禾”改成“Sovri”后重试。"_s << QStringList();
        // The confidence stays at 0.9, which would be learned if the classifier were asked, so the
        // refusal can only come from the mode.
        QTest::newRow("no AI") << IntelligenceMode::raw << 0.9 << none << false
                               << u"请返回 AI 步骤，启用 AI 后重试。"_s << QStringList();
        // Already stored for one application: nothing failed, nothing is saved twice.
        const QList<DictionaryEntry> forOneApplication{
            stored(u"沐禾"_s, u"Sovri"_s, DictionaryEntrySource::manual, u"org.gnome.TextEditor"_s)};
        // Learned is true while the list of learned pairs is empty, because the existing entry is
        // manual and learnedPairs skips it.
        QTest::newRow("stored for one application")
            << local << 0.9 << forOneApplication << true << QString() << QStringList();
    }
    void aCheckEndsByItsOutcome()
    {
        QFETCH(IntelligenceMode, mode);
        QFETCH(double, confidence);
        QFETCH(QList<DictionaryEntry>, before);
        QFETCH(bool, learned);
        QFETCH(QString, message);
        QFETCH(QStringList, learnedAfter);
        useLocalModel();
        // Replaces only the mode, so in the raw row the model is still loaded.
        session().modifyPreferences([&](UserPreferences& p) { p.setIntelligenceMode(mode); });
        store(before);
        twins().intelligence->classifyScript.push(decision(u"沐禾"_s, u"Sovri"_s, confidence));

        checkCorrection();
        QCOMPARE(guide().dictionaryPracticeLearned(), learned);
        // Equal to the learned flag only because no row starts with a learned entry; such an entry
        // would complete the step by itself.
        QCOMPARE(guide().isDictionaryPracticeComplete(), learned);
        // The session's refusals come in the interface language; the page looks the step's own up.
        const QString shown = mode == IntelligenceMode::raw ? session().localizedText(message) : message;
        QCOMPARE(guide().dictionaryLearningMessage().value_or(QString()), shown);
        QCOMPARE(learnedPairs(twins().dictionary->stored), learnedAfter);
        // Catches extra entries of any source: the confident row goes from 0 to 1, the row stored
        // for one application stays at 1 + 0 = 1.
        QCOMPARE(twins().dictionary->stored.size(), before.size() + learnedAfter.size());
        // With AI on, exactly one request goes out, carrying the whole starting and corrected
        // sentences. The size is compared first so that index 0 exists.
        if (mode != IntelligenceMode::raw) {
            QCOMPARE(twins().intelligence->learningRequests.size(), 1);
            QCOMPARE(twins().intelligence->learningRequests[0].originalSpan(),
                     OnboardingController::dictionaryPracticeStartingText());
            QCOMPARE(twins().intelligence->learningRequests[0].correctedSpan(),
                     OnboardingController::dictionaryPracticeCorrectedText());
        }
        // A reset brings the sentence back and drops the message; a learned practice stays learned.
        guide().resetDictionaryPractice();
        QCOMPARE(guide().dictionaryPracticeText(), OnboardingController::dictionaryPracticeStartingText());
        QCOMPARE(guide().dictionaryLearningMessage(), std::nullopt);
        QCOMPARE(guide().dictionaryPracticeLearned(), learned);
    }

    // While the AI judges, an edit, "取消" or leaving the step abandons the check: its token is
    // cancelled, and the late answer changes nothing.
    void anAbandonedCheckLeavesNoTrace_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("typing") << u"typing"_s;
        QTest::newRow("cancel") << u"cancel"_s;
        QTest::newRow("leaving the step") << u"leaving"_s;
    }
    void anAbandonedCheckLeavesNoTrace()
    {
        QFETCH(QString, how);
        useLocalModel();
        // The guide must stand on this step, or moving to the tone step below would not count as
        // leaving it.
        guide().moveTo(OnboardingStep::dictionary);
        // Holds the scripted answer back until open() is called, which keeps the check running for
        // as long as the test needs.
        const auto gate = std::make_shared<Gate>();
        twins().intelligence->classifyScript.push(decision(u"沐禾"_s, u"Sovri"_s, 0.9), gate);
        guide().setDictionaryPracticeText(OnboardingController::dictionaryPracticeCorrectedText());
        guide().checkDictionaryPractice();
        // Waits until the classifier has really been reached; before that there is no token to
        // look at, and the abandonment would hit a check that had not got so far.
        QTRY_COMPARE(gate->arrivals(), 1);
        QCOMPARE(twins().intelligence->learningTokens.size(), 1);
        // A copy is enough: it shares its state with the running check, so the same object reports
        // false here and true after the abandonment.
        const CancellationToken token = twins().intelligence->learningTokens[0];
        QVERIFY(!token.isCancelled());
        // A second press while one runs starts nothing.
        guide().checkDictionaryPractice();
        QCOMPARE(twins().intelligence->learningRequests.size(), 1);

        if (how == u"typing")
            guide().setDictionaryPracticeText(u"我正在使用 Sovri 完成语音写作"_s);
        else if (how == u"cancel")
            guide().cancelDictionaryPractice();
        else
            guide().moveTo(OnboardingStep::tone);
        // Checked while the gate is still shut, so the cancellation comes from the action itself
        // and not from the answer arriving.
        QVERIFY(token.isCancelled());
        QVERIFY(!guide().hasDictionaryLearningTask());

        // Releases an answer with confidence 0.9, which would be learned if it still counted.
        gate->open();
        settlePostedEvents();
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
        // late answer time to do harm before the checks.
        QTest::qWait(50);
        QVERIFY(!guide().dictionaryPracticeLearned());
        QCOMPARE(guide().dictionaryLearningMessage(), std::nullopt);
        QVERIFY(learnedPairs(twins().dictionary->stored).isEmpty());
        QVERIFY(!session().dictionaryLearningToast());
    }

    // Any learned entry, for every application or for one, lets the step go on without practising.
    void anEarlierLearnedEntryCompletesTheStep()
    {
        // Shows that a fresh session is incomplete, so the change below is due to the stored entry
        // alone.
        QVERIFY(!guide().isDictionaryPracticeComplete());
        // The phrase differs from the practice's own 沐禾 and is bound to one application, yet it
        // still counts.
        store({stored(u"搜维"_s, u"Sovri"_s, DictionaryEntrySource::learned, u"org.gnome.Notes"_s)});
        QVERIFY(guide().isDictionaryPracticeComplete());
        guide().moveTo(OnboardingStep::dictionary);
        QVERIFY(guide().canAdvance());
    }

    // ---- Tone step

    // The catalog comes from a fixture data folder; the preview sends the trimmed instruction and
    // the sample, and "保存并开始使用" stores the tone trimmed and enabled and ends the guide.
    void aPreviewedToneIsSavedAndEndsTheGuide()
    {
        QTemporaryDir data;
        QVERIFY(QDir().mkpath(data.filePath(u"applications"_s)));
        // The file name without its suffix becomes the identifier, and Name becomes the shown
        // text.
        QVERIFY(writeFile(data.filePath(u"applications/org.example.Chat.desktop"_s),
                          "[Desktop Entry]\nType=Application\nName=Example Chat\nExec=true\n"));
        QProcessEnvironment environment;
        // All three variables point into the temporary folder, so applications installed on the
        // machine can't enter the list and its size is predictable. The "home" folder is never
        // created.
        environment.insert(u"XDG_DATA_DIRS"_s, data.path());
        environment.insert(u"XDG_DATA_HOME"_s, data.filePath(u"home"_s));
        environment.insert(u"HOME"_s, data.filePath(u"home"_s));
        // The window list is empty, so choices come from desktop files only. This call has to
        // precede the model and preference setup, which belongs to the session it creates.
        make(std::make_shared<XdgApplicationCatalog>(QLocale(u"zh_CN"_s), [] { return QList<X11Client>(); },
                                                     environment));
        useLocalModel();
        session().setOnboardingPresented(true);

        guide().moveTo(OnboardingStep::tone);
        // The list fills some time after the step opens, hence the wait. The fixture application
        // is at index 1.
        QTRY_COMPARE(guide().toneApplicationChoices().size(), 2);
        const QVariantMap chat = guide().toneApplicationChoices().at(1).toMap();
        QCOMPARE(chat.value(u"value"_s).toString(), u"org.example.Chat"_s);
        QCOMPARE(chat.value(u"text"_s).toString(), u"Example Chat"_s);
        QVERIFY(!guide().canAdvance());

        // Only the identifier is passed; the name "Example Chat" in the profile saved at the end
        // has to be found by the guide.
        guide().setQmlToneApplication(QVariantMap{{u"bundleIdentifier"_s, chat.value(u"value"_s)}});
        guide().setToneInstruction(u"  正式、简短\n"_s);
        IntelligenceResult result;
        result.text = u"明天 15:00 开会，请提前备好资料。"_s;
        // Keeps the preview running so the busy state and the disabled button can be observed.
        const auto gate = std::make_shared<Gate>();
        twins().intelligence->processScript.push(result, gate);
        guide().runTonePreview();
        QVERIFY(guide().isTonePreviewing());
        QVERIFY(!guide().isPrimaryEnabled());
        gate->open();
        QTRY_VERIFY(!guide().isTonePreviewing());
        QCOMPARE(guide().tonePreview(), result.text);
        const IntelligenceRequest& request = twins().intelligence->processRequests.constLast();
        QCOMPARE(request.transcript, OnboardingController::tonePreviewSample());
        QCOMPARE(request.toneInstruction, std::optional<QString>(u"正式、简短"_s));
        QCOMPARE(request.context.bundleIdentifier, std::optional<QString>(u"org.example.Chat"_s));
        QVERIFY(guide().isPrimaryEnabled());
        QCOMPARE(guide().primaryButtonTitle(), u"保存并开始使用"_s);

        guide().advance();
        // The stored instruction has lost its leading spaces and line break, and the final true
        // marks the tone as enabled.
        QCOMPARE(session().preferences().appToneProfiles,
                 (QList<AppToneProfile>{{u"org.example.Chat"_s, u"Example Chat"_s, u"正式、简短"_s, true}}));
        QVERIFY(session().preferences().hasCompletedOnboarding);
        QVERIFY(!session().isOnboardingPresented());
    }

    // A preview that fails leaves nothing to finish with, and says nothing.
    void aFailedPreviewEmptiesThePreview()
    {
        useLocalModel();
        guide().setToneApplication(ApplicationDescriptor{u"org.example.Chat"_s, u"Example Chat"_s});
        IntelligenceResult result;
        result.text = u"好的。"_s;
        // A successful preview comes first, so the empty text later is proof of clearing and not
        // just the initial state.
        twins().intelligence->processScript.push(result);
        guide().runTonePreview();
        QTRY_COMPARE(guide().tonePreview(), u"好的。"_s);
        twins().intelligence->processScript.pushError(std::runtime_error("offline"));
        guide().runTonePreview();
        QTRY_VERIFY(!guide().isTonePreviewing());
        QCOMPARE(guide().tonePreview(), QString());
        // canAdvance() judges the current step, so the guide moves here before asking.
        guide().moveTo(OnboardingStep::tone);
        QVERIFY(!guide().canAdvance());
        QVERIFY(!session().currentError());
    }

    // ---- Speech step

    // Another microphone, or the system's default, clears a passed test and is saved.
    void choosingAMicrophoneClearsAPass()
    {
        session().setAudioInputDevices({AudioInputDevice(u"usb-mic"_s, u"USB 麦克风"_s, false)});
        const QVariantList choices = guide().microphoneChoices();
        QCOMPARE(choices.size(), 2);
        QCOMPARE(choices[0].toMap().value(u"value"_s).toString(), QString());
        QCOMPARE(choices[1].toMap().value(u"text"_s).toString(), u"USB 麦克风"_s);
        // Set by hand before each choice, since a flag that was already false could not show being
        // cleared.
        session().setOnboardingMicrophoneTestPassed(true);
        guide().setMicrophoneSelection(u"usb-mic"_s);
        QVERIFY(!session().onboardingMicrophoneTestPassed());
        QCOMPARE(session().preferences().microphoneDeviceUID, std::optional<QString>(u"usb-mic"_s));
        QCOMPARE(guide().microphoneSelection(), u"usb-mic"_s);
        session().setOnboardingMicrophoneTestPassed(true);
        // The empty string is the value of the system default's row, and it is saved as no device,
        // not as an empty identifier.
        guide().setMicrophoneSelection(QString());
        QVERIFY(!session().onboardingMicrophoneTestPassed());
        QCOMPARE(session().preferences().microphoneDeviceUID, std::nullopt);
    }

    // "系统设置" starts the desktop's settings program on the pane; without one the session says so.
    // The session's environment, not the process's, names the desktop and the PATH searched.
    void systemSettingsOpenThePaneOrSaySo()
    {
        QTemporaryDir bin;
        const QString received = bin.filePath(u"received"_s);
        // A script under the settings program's name records its arguments, joined by spaces and
        // without a line break, so they can be compared exactly. It needs the owner's execute bit
        // to be started.
        QVERIFY(writeFile(bin.filePath(u"gnome-control-center"_s),
                          (u"#!/bin/sh\nprintf '%s' \"$*\" > '"_s + received + u"'\n"_s).toUtf8(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // PATH holds just the given folder, so a real settings program on the machine can't be
        // started by mistake. The script still runs, as /bin/sh is an absolute path.
        const auto environment = [](const QString& path) {
            return AppSession::Environment{{u"PATH"_s, path}, {u"XDG_CURRENT_DESKTOP"_s, u"GNOME"_s}};
        };
        make(nullptr, environment(bin.path()));
        guide().openPrivacySettings(u"microphone"_s);
        // Gives an empty result while the file doesn't exist yet; the retrying comparison calls it
        // again until the separate process has written.
        const auto argumentsReceived = [&] {
            QFile file(received);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // The guide's name "microphone" is translated to GNOME's "sound" pane.
        QTRY_COMPARE(argumentsReceived(), QByteArray("sound"));
        QVERIFY(!session().currentError());

        // A new session starts without an error, and its PATH leads nowhere, so the search fails
        // although the desktop is known.
        make(nullptr, environment(u"/nonexistent"_s));
        guide().openPrivacySettings(u"accessibility"_s);
        QCOMPARE(session().currentError(),
                 std::optional<QString>(session().localizedText(u"无法打开系统设置，请在系统设置中为 Sovri 开启麦克风和辅助功能。"_s)));
    }
};

QTEST_MAIN(OnboardingPracticeTest)
#include "tst_onboardingpractice.moc"
