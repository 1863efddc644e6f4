// The first-run guide's controller over the session's twins, without views: when each step may be
// left and what its footer says, what the primary button does, the saved step, closing and
// completing, the watchers and the shortcut step's save.
#include "tests/support/session/SessionFixture.h"

#include "app/onboarding/OnboardingController.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace sovri;
using namespace Qt::StringLiterals;

namespace {

using Setup = std::function<void(AppSession&, OnboardingController&)>;

// Only the state is set and the other fields keep their defaults, so two statuses made here differ
// in nothing but the state a case is about.
LanguageResourceStatus speechResources(LanguageResourceState state)
{
    LanguageResourceStatus status;
    status.state = state;
    return status;
}

// Chooses how text is processed by a word: "raw", "remote", "remote-ready", "local" or
// "local-loaded". A word that is neither "raw" nor starts with "remote" falls through to local, so
// a misspelt one gives a local mode without a loaded model instead of an error.
void useAI(AppSession& session, const QString& how)
{
    session.modifyPreferences([&](UserPreferences& p) {
        if (how == u"raw") {
            p.setIntelligenceMode(IntelligenceMode::raw);
        } else if (how.startsWith(u"remote")) {
            p.setIntelligenceMode(IntelligenceMode::remote);
            // The provider gets a key for the exact word "remote-ready"; plain "remote" leaves it
            // empty, which is the case of a chosen but unusable provider.
            p.remoteProvider = RemoteProviderConfiguration::preset(
                RemoteProviderKind::deepSeek, how == u"remote-ready" ? u"sk-test"_s : QString());
        } else {
            p.setIntelligenceMode(IntelligenceMode::local);
        }
    });
    // The model status is set in the raw and remote modes too, so a second call in one test can't
    // inherit a loaded model from the first.
    LocalModelStatus status;
    status.state = how == u"local-loaded" ? LocalModelState::loaded : LocalModelState::unavailable;
    session.setModelStatus(status);
}

// A dictionary entry whose source is learned, which is what opens the dictionary step without the
// practice. The id is new on each call, so two entries made here never share one.
DictionaryEntry learnedEntry()
{
    return DictionaryEntry{.id = QUuid::createUuid(),
                           .phrase = u"沐禾"_s,
                           .replacement = u"Sovri"_s,
                           .source = DictionaryEntrySource::learned,
                           .applicationBundleIdentifier = std::nullopt,
                           .createdAt = QDateTime::currentDateTimeUtc(),
                           .updatedAt = QDateTime::currentDateTimeUtc(),
                           .useCount = 0};
}

// The identifier and the name are compared again after the tone step's save, so a change here has
// to be made in theToneStepSavesTheToneAndCompletes() too.
ApplicationDescriptor textEditor()
{
    ApplicationDescriptor application;
    application.bundleIdentifier = u"org.gnome.TextEditor"_s;
    application.name = u"Text Editor"_s;
    return application;
}

}  // namespace

// Test data columns and QFETCH carry these types through Qt's meta-type system. The macro
// specialises a Qt template and so has to stand at global scope, after the unnamed namespace that
// holds Setup.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(sovri::OnboardingStep)

class OnboardingFlowTest : public QObject {
    Q_OBJECT

    SessionFixture m_fixture;
    // Holds a plain pointer to the fixture's session. Declared after the fixture, it is also
    // destroyed before it.
    std::unique_ptr<OnboardingController> m_flow;

    // These dereference what init() has made, so they are valid from init() to cleanup() and a
    // reference taken from them must not outlive the test function or data row.
    AppSession& session() { return *m_fixture.session; }
    SessionTwins& twins() { return *m_fixture.twins; }
    OnboardingController& flow() { return *m_flow; }

    // The guide shown: a new controller that restores the saved step, as the view makes it.
    void show()
    {
        // A second call within a test replaces the guide: the assignment destroys the old
        // controller before the new one is given the session, so the two don't watch it together.
        m_flow = std::make_unique<OnboardingController>();
        // The session comes first, since the saved step index is read from its preferences.
        m_flow->setSession(m_fixture.session.get());
        m_flow->restoreSavedStep();
        settlePostedEvents();
    }
    // The written preferences once every save has settled.
    UserPreferences written()
    {
        // Without the wait, confirmed() could still give the state from before a queued save. A
        // test that holds saves back with a gate must open it before calling this, or the wait
        // can't end.
        awaitTask(session().waitForPreferenceSaves());
        return session().preferenceSaveQueue().confirmed();
    }

private slots:
    // Qt Test runs this before each test function and again for each data row, so no row sees the
    // preferences, phase or call log another row left.
    void init()
    {
        m_fixture.make();
        // Set before the guide is made, so that the tests of closing and completing see it change
        // from true to false.
        session().setOnboardingPresented(true);
        show();
    }
    // The controller goes first because it still points to the session. Qt Test also calls this
    // after a failed check, so a test that returns early needs no clean-up of its own.
    void cleanup()
    {
        m_flow.reset();
        m_fixture.reset();
    }

    // Each step in the states that open and close it.
    void leavingEachStep_data()
    {
        // The column "open" is expected of canAdvance(), of the enabled button and of the missing
        // hint alike. An empty "hint" means that there is none, and "title" is expected whether or
        // not the step is open.
        QTest::addColumn<OnboardingStep>("step");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("title");
        using enum OnboardingStep;
        // Leaves the step just as entering it made it.
        const Setup nothing = [](AppSession&, OnboardingController&) {};
        // Sets the four conditions of the speech step together. The rows start from the one with
        // all four met and spoil one at a time, which shows that each is needed by itself.
        const auto speechState = [](bool microphone, bool accessibility, LanguageResourceState resources, bool tested) {
            // Captured by value: the setup runs in the test function, when this helper's
            // parameters are long gone.
            return Setup([=](AppSession& s, OnboardingController&) {
                s.setMicrophonePermission(microphone);
                s.setAccessibilityPermission(accessibility);
                s.setSpeechResourceStatus(speechResources(resources));
                s.setOnboardingMicrophoneTestPassed(tested);
            });
        };
        const QString go = u"继续"_s;
        QTest::newRow("privacy, unconfirmed") << privacy << nothing << false << u"请确认数据保存设置"_s << go;
        QTest::newRow("privacy, confirmed")
            << privacy << Setup([](AppSession&, OnboardingController& f) { f.confirmPrivacySettings(); }) << true
            << QString() << go;
        // One hint serves all four causes, so these rows tell them apart by their state and not by
        // the text.
        const QString speechHint = u"请完成权限、语音资源和麦克风测试"_s;
        QTest::newRow("speech, all done")
            << speech << speechState(true, true, LanguageResourceState::ready, true) << true << QString() << go;
        QTest::newRow("speech, no microphone")
            << speech << speechState(false, true, LanguageResourceState::ready, true) << false << speechHint << go;
        QTest::newRow("speech, no accessibility")
            << speech << speechState(true, false, LanguageResourceState::ready, true) << false << speechHint << go;
        QTest::newRow("speech, resources downloading")
            << speech << speechState(true, true, LanguageResourceState::downloading, true) << false << speechHint << go;
        QTest::newRow("speech, untested microphone")
            << speech << speechState(true, true, LanguageResourceState::ready, false) << false << speechHint << go;
        // The AI step asks for no working AI: raw mode and a remote provider without a key both
        // leave it open. What is usable matters later, at the recovery step.
        QTest::newRow("ai, raw") << ai << Setup([](AppSession& s, OnboardingController&) { useAI(s, u"raw"_s); })
                                 << true << QString() << go;
        QTest::newRow("ai, unready remote")
            << ai << Setup([](AppSession& s, OnboardingController&) { useAI(s, u"remote"_s); }) << true << QString() << go;
        // Open with nothing done, because entering the step fills the draft from the stored
        // dictation shortcut.
        QTest::newRow("shortcut, prefilled") << shortcut << nothing << true << QString() << go;
        QTest::newRow("shortcut, no draft")
            << shortcut << Setup([](AppSession&, OnboardingController& f) { f.setDictateShortcutDraft(std::nullopt); })
            << false << u"请录制一个听写快捷键"_s << go;
        // The draft is still there in this row; the missing preparation alone shuts the step, with
        // the same hint as a missing draft.
        QTest::newRow("shortcut, not prepared")
            << shortcut << Setup([](AppSession&, OnboardingController& f) { f.setShortcutConfigurationPrepared(false); })
            << false << u"请录制一个听写快捷键"_s << go;
        QTest::newRow("dictation, not yet") << dictation << nothing << false << u"请完成一次真实听写"_s << go;
        QTest::newRow("dictation, done")
            << dictation << Setup([](AppSession&, OnboardingController& f) { f.setHasCompletedDictation(true); }) << true
            << QString() << go;
        // The title depends on the AI and not on the copying: raw mode makes this the last step,
        // so the button reads "完成设置" even while it is disabled. With a ready provider, as in the
        // next row, it reads "继续".
        QTest::newRow("recovery, not copied, raw")
            << recovery << Setup([](AppSession& s, OnboardingController&) { useAI(s, u"raw"_s); }) << false
            << u"请点击再次复制"_s << u"完成设置"_s;
        QTest::newRow("recovery, copied, remote ready") << recovery << Setup([](AppSession& s, OnboardingController& f) {
            useAI(s, u"remote-ready"_s);
            f.setHasCopiedRecoveryText(true);
        }) << true << QString() << go;
        QTest::newRow("dictionary, not practised") << dictionary << nothing << false << u"请完成一次 AI 自动词典学习"_s << go;
        QTest::newRow("dictionary, practised")
            << dictionary << Setup([](AppSession&, OnboardingController& f) { f.setDictionaryPracticeLearned(true); })
            << true << QString() << go;
        // The second way to open this step: the practice flag stays unset, and the learned entry
        // in the session's dictionary is enough.
        QTest::newRow("dictionary, a learned entry from before")
            << dictionary << Setup([](AppSession& s, OnboardingController&) { s.setDictionaryEntries({learnedEntry()}); })
            << true << QString() << go;
        const QString toneHint = u"请选择应用并运行 AI 预览"_s;
        const QString toneTitle = u"保存并开始使用"_s;
        QTest::newRow("tone, nothing chosen") << tone << nothing << false << toneHint << toneTitle;
        QTest::newRow("tone, no preview")
            << tone << Setup([](AppSession&, OnboardingController& f) { f.setToneApplication(textEditor()); }) << false
            << toneHint << toneTitle;
        // The application and the preview are both there, so the instruction of nothing but
        // spaces, tab and line break is what shuts the step.
        QTest::newRow("tone, blank instruction") << tone << Setup([](AppSession&, OnboardingController& f) {
            f.setToneApplication(textEditor());
            f.setToneInstruction(u" \n\t "_s);
            f.setTonePreview(u"好的"_s);
        }) << false << toneHint << toneTitle;
        // No instruction is set here and the step still opens, so the one already in place counts
        // as filled in.
        QTest::newRow("tone, ready") << tone << Setup([](AppSession&, OnboardingController& f) {
            f.setToneApplication(textEditor());
            f.setTonePreview(u"好的"_s);
        }) << true << QString() << toneTitle;
    }
    void leavingEachStep()
    {
        QFETCH(OnboardingStep, step);
        QFETCH(Setup, setup);
        QFETCH(bool, open);
        QFETCH(QString, hint);
        QFETCH(QString, title);
        flow().moveTo(step);
        // The step's own task (permissions, shortcut configuration) first, then the case's state.
        settlePostedEvents();
        // Entering the speech step reads the permissions and the speech resources. Applied any
        // earlier, the row's values could be replaced by what that task reads.
        setup(session(), flow());
        QCOMPARE(flow().canAdvance(), open);
        QCOMPARE(flow().blockingHint().value_or(QString()), hint);
        // The same hint in the form the page reads: it has to be null when the step is open, where
        // an empty text would not pass.
        QCOMPARE(flow().qmlBlockingHint().isNull(), open);
        QCOMPARE(flow().primaryButtonTitle(), title);
        // No busy state is set in these rows, so the button follows canAdvance() exactly.
        QCOMPARE(flow().isPrimaryEnabled(), open);
    }

    // The busy states disable the button and name it.
    void busyStatesHoldTheButton()
    {
        flow().moveTo(OnboardingStep::shortcut);
        QVERIFY(flow().isPrimaryEnabled());
        flow().setShortcutSaving(true);
        QCOMPARE(flow().primaryButtonTitle(), u"正在保存…"_s);
        // Saving doesn't change whether the step's conditions are met; it only holds the button. A
        // caller that asks canAdvance() alone would therefore miss a running save.
        QVERIFY(flow().canAdvance());
        QVERIFY(!flow().isPrimaryEnabled());
        flow().setShortcutSaving(false);
        flow().moveTo(OnboardingStep::tone);
        flow().setToneApplication(textEditor());
        flow().setTonePreview(u"好的"_s);
        QVERIFY(flow().isPrimaryEnabled());
        // A running preview holds the button as a save does, although the application and an
        // earlier preview already open the step.
        flow().setTonePreviewing(true);
        QVERIFY(!flow().isPrimaryEnabled());
    }

    // Without usable AI the recovery step ends the guide; with it the guide goes on to the
    // dictionary.
    void theRecoveryStepEndsTheGuideWithoutUsableAI_data()
    {
        // "ai" is a word for useAI(). A mode counts as usable when it also has what it runs on: a
        // key for the remote provider, a loaded model for the local one. Raw mode does not count.
        QTest::addColumn<QString>("ai");
        QTest::addColumn<bool>("usable");
        QTest::newRow("raw") << u"raw"_s << false;
        QTest::newRow("remote without key") << u"remote"_s << false;
        QTest::newRow("local not loaded") << u"local"_s << false;
        QTest::newRow("remote ready") << u"remote-ready"_s << true;
        QTest::newRow("local loaded") << u"local-loaded"_s << true;
    }
    void theRecoveryStepEndsTheGuideWithoutUsableAI()
    {
        QFETCH(QString, ai);
        QFETCH(bool, usable);
        // The mode is chosen before the step is entered and stays the same to the end, so the
        // title and the outcome of advance() are judged on one state.
        useAI(session(), ai);
        flow().moveTo(OnboardingStep::recovery);
        flow().setHasCopiedRecoveryText(true);
        QCOMPARE(flow().isAIUsable(), usable);
        QCOMPARE(flow().primaryButtonTitle(), usable ? u"继续"_s : u"完成设置"_s);
        flow().advance();
        if (usable) {
            QCOMPARE(flow().step(), OnboardingStep::dictionary);
            QVERIFY(session().isOnboardingPresented());
            return;
        }
        // Completing sets the flag and removes the saved index, although entering this step had
        // saved one. With a stale index left behind, a guide shown later would open in the middle.
        QVERIFY(!session().isOnboardingPresented());
        const UserPreferences stored = written();
        QVERIFY(stored.hasCompletedOnboarding);
        QCOMPARE(stored.onboardingStepIndex, std::nullopt);
    }

    // Forward only when the step allows it, back always; each change saves its index.
    void eachStepChangeSavesItsIndex()
    {
        // The privacy step isn't confirmed yet, so this call must leave the guide where it is.
        flow().advance();
        QCOMPARE(flow().step(), OnboardingStep::privacy);
        flow().confirmPrivacySettings();
        flow().advance();
        QCOMPARE(flow().step(), OnboardingStep::speech);
        QCOMPARE(written().onboardingStepIndex, std::optional<qint64>(1));
        // The AI step is open whatever the speech step says; going back keeps the confirmation.
        flow().moveTo(OnboardingStep::ai);
        // moveTo() went to the AI step with the speech step unfinished: it doesn't ask whether the
        // steps before are done. advance() asks about the current step alone, and the AI step is
        // open.
        flow().advance();
        QCOMPARE(flow().step(), OnboardingStep::shortcut);
        QCOMPARE(written().onboardingStepIndex, std::optional<qint64>(3));
        // From the shortcut step, index 3, three calls lead over 2 and 1 to privacy, index 0. No
        // step on the way has to be complete for this.
        flow().goBack();
        flow().goBack();
        flow().goBack();
        QCOMPARE(flow().step(), OnboardingStep::privacy);
        QVERIFY(flow().privacyConfirmed());
        // There is nothing before the first step, so a further call stays at index 0.
        flow().goBack();
        QCOMPARE(flow().step(), OnboardingStep::privacy);
        QCOMPARE(written().onboardingStepIndex, std::optional<qint64>(0));
        QVERIFY(!written().hasCompletedOnboarding);
    }

    // The tone step hands over a trimmed, enabled tone and completes the guide.
    void theToneStepSavesTheToneAndCompletes()
    {
        // A ready provider, so that the guide is in the state in which the recovery step leads on
        // to the dictionary and tone steps.
        useAI(session(), u"remote-ready"_s);
        flow().moveTo(OnboardingStep::tone);
        flow().setToneApplication(textEditor());
        // The spaces and the line break around the text must be gone from the stored instruction,
        // while the mark inside it stays.
        flow().setToneInstruction(u"  简洁、自然 \n"_s);
        flow().setTonePreview(u"好的"_s);
        flow().advance();
        QVERIFY(!session().isOnboardingPresented());
        const UserPreferences stored = written();
        QVERIFY(stored.hasCompletedOnboarding);
        QCOMPARE(stored.onboardingStepIndex, std::nullopt);
        // Exactly one profile, which also shows that the save doesn't add the application twice.
        QCOMPARE(stored.appToneProfiles.size(), 1);
        QCOMPARE(stored.appToneProfiles[0].bundleIdentifier, u"org.gnome.TextEditor"_s);
        QCOMPARE(stored.appToneProfiles[0].applicationName, u"Text Editor"_s);
        QCOMPARE(stored.appToneProfiles[0].instruction, u"简洁、自然"_s);
        QVERIFY(stored.appToneProfiles[0].enabled);
    }

    // A saved index gives its step when there is one; the step change it makes saves it again.
    void restoringTheSavedStep_data()
    {
        // The index 7 is the last step. 8 lies just past the end and -1 just before the start;
        // both give the first step, as a missing index does.
        QTest::addColumn<std::optional<qint64>>("saved");
        QTest::addColumn<OnboardingStep>("step");
        QTest::newRow("4") << std::optional<qint64>(4) << OnboardingStep::dictation;
        QTest::newRow("7") << std::optional<qint64>(7) << OnboardingStep::tone;
        QTest::newRow("8") << std::optional<qint64>(8) << OnboardingStep::privacy;
        QTest::newRow("-1") << std::optional<qint64>(-1) << OnboardingStep::privacy;
        QTest::newRow("none") << std::optional<qint64>() << OnboardingStep::privacy;
    }
    void restoringTheSavedStep()
    {
        QFETCH(std::optional<qint64>, saved);
        QFETCH(OnboardingStep, step);
        // init() has already shown a guide, so the index is planted first and show() then makes a
        // second one that reads it.
        session().modifyPreferences([&](UserPreferences& p) { p.onboardingStepIndex = saved; });
        show();
        QCOMPARE(flow().step(), step);
        QCOMPARE(flow().accessibilityFocus(), u"heading"_s);
        // For 8 and -1 the saved number names no step, so the guide's index can't be compared with
        // it; those rows check the step alone.
        if (step != OnboardingStep::privacy)
            QCOMPARE(written().onboardingStepIndex, saved);
        // Every page flag starts afresh.
        QVERIFY(!flow().privacyConfirmed());
        QVERIFY(!flow().hasCompletedDictation());
    }

    // Entering the speech step reads the permissions (without asking), the speech resources and
    // the microphones, in that order; entering the tone step reads the application catalog.
    void theStepTasksReadWhatTheirPagesShow()
    {
        // The guide made by init() may still have calls under way. They are let through before the
        // log is cleared, so that it holds the calls of this step change.
        settlePostedEvents();
        twins().log->clear();
        flow().moveTo(OnboardingStep::speech);
        // The tasks run asynchronously. The microphones are read last, so once that call is in the
        // log the two before it are there too.
        QTRY_VERIFY2(twins().log->count(QStringLiteral("microphoneTest.availableInputDevices()")) > 0,
                     qPrintable(twins().log->calls().join(u", ")));
        const QStringList calls = twins().log->calls();
        const qsizetype permissions = calls.indexOf(u"permissions.accessibilityAuthorized(false)"_s);
        // This call is matched by a pattern because its logged text goes on after the name; the
        // other two are compared whole.
        const qsizetype resources = calls.indexOf(QRegularExpression(QStringLiteral("speech[.]resourceStatus.*")));
        const qsizetype devices = calls.indexOf(u"microphoneTest.availableInputDevices()"_s);
        // A missing call has the index -1. The check against 0 catches missing permissions, and
        // the chain catches the rest: with resources at -1, permissions < resources fails for any
        // valid index.
        QVERIFY2(permissions >= 0 && permissions < resources && resources < devices, qPrintable(calls.join(u", ")));
        // The argument says whether the user may be asked. Entering the step must not bring up a
        // request; that is left to the user's own press.
        QVERIFY(!calls.contains(u"permissions.accessibilityAuthorized(true)"_s));
        flow().moveTo(OnboardingStep::tone);
        QTRY_VERIFY(twins().log->contains(u"applicationCatalog.applications()"_s));
    }

    // Leaving the speech step stops a running microphone test and keeps its result; closing
    // clears it.
    void leavingTheSpeechStepStopsTheMicrophoneTest()
    {
        flow().moveTo(OnboardingStep::speech);
        settlePostedEvents();
        // The test starts asynchronously, hence the wait below before it is left.
        session().startMicrophoneTest();
        QTRY_VERIFY(session().isOnboardingMicrophoneTestRunning());
        // The pass is set by hand, so that the checks below have a result to keep and then to
        // lose.
        session().setOnboardingMicrophoneTestPassed(true);
        flow().moveTo(OnboardingStep::ai);
        // Checked without waiting: the test has to be stopped by the time moveTo() returns, or it
        // would go on recording behind the next page.
        QVERIFY(!session().isOnboardingMicrophoneTestRunning());
        QVERIFY(session().onboardingMicrophoneTestPassed());
        flow().closeGuide();
        QVERIFY(!session().onboardingMicrophoneTestPassed());
    }

    // The shortcut step pauses the global shortcuts with the draft prefilled from the first
    // stored dictation shortcut, as toggle; leaving it resumes them.
    void theShortcutStepPausesTheShortcuts()
    {
        // Every dictation shortcut is stored as hold, so the toggle found in the draft below can't
        // simply have been copied from the preferences.
        session().modifyPreferences([](UserPreferences& p) {
            for (HotkeyDefinition& d : p.hotkeys)
                if (d.action == HotkeyAction::dictate)
                    d.activation = ShortcutActivation::hold;
        });
        // A new guide, so that the draft is filled from the preferences just changed and not from
        // those init() had.
        show();
        flow().moveTo(OnboardingStep::shortcut);
        // No wait here either: the shortcuts are paused within moveTo(), before a key pressed for
        // recording could start a dictation.
        QVERIFY(session().isShortcutConfigurationActive());
        QVERIFY(flow().shortcutConfigurationPrepared());
        QVERIFY(flow().dictateShortcutDraft());
        QCOMPARE(flow().dictateShortcutActivation(), ShortcutActivation::toggle);
        const auto stored = std::find_if(session().preferences().hotkeys.cbegin(), session().preferences().hotkeys.cend(),
                                         [](const HotkeyDefinition& d) { return d.action == HotkeyAction::dictate; });
        QVERIFY(stored != session().preferences().hotkeys.cend());
        QCOMPARE(flow().dictateShortcutDisplayName(), stored->displayName);
        // Without a dictation shortcut the key caps show the one a new user has.
        flow().setDictateShortcutDraft(std::nullopt);
        // The draft was cleared above and the stored dictation shortcuts go here. Both have to be
        // absent, since the name could otherwise come from either of them.
        session().modifyPreferences([](UserPreferences& p) {
            p.hotkeys.removeIf([](const HotkeyDefinition& d) { return d.action == HotkeyAction::dictate; });
        });
        QCOMPARE(flow().dictateShortcutDisplayName(), u"Ctrl"_s);
        // Going back must undo the pause and the preparation together; otherwise the step would
        // look prepared on the next visit while the shortcuts were active again.
        flow().goBack();
        QVERIFY(!session().isShortcutConfigurationActive());
        QVERIFY(!flow().shortcutConfigurationPrepared());
    }

    // During a capture the session refuses to pause the shortcuts: the step stays shut and says
    // why; entering it again asks again.
    void aRefusedConfigurationKeepsTheStepShut()
    {
        // The phase is set directly, which is enough for the session to refuse and needs no real
        // capture.
        session().setPhase(CapturePhase::listening);
        flow().moveTo(OnboardingStep::shortcut);
        QVERIFY(!flow().shortcutConfigurationPrepared());
        QCOMPARE(flow().shortcutSaveError(), u"请先完成当前语音输入"_s);
        // With a complete draft in place, the refused preparation is the one thing left that can
        // shut the step.
        flow().setDictateShortcutDraft(
            ShortcutBindingDraft{.keyCode = 45, .modifiers = 0x40000, .usesFunctionKey = false, .displayName = u"Ctrl+K"_s});
        QVERIFY(!flow().canAdvance());
        // Nor does a call that bypasses the button save it.
        const QList<HotkeyDefinition> before = session().preferences().hotkeys;
        // advance() must check for itself, because callers other than the disabled button can
        // reach it.
        flow().advance();
        QVERIFY(!flow().isShortcutSaving());
        // Nothing is expected to happen, so there is no state to wait for; the short pause gives a
        // save started by mistake time to show.
        QTest::qWait(20);
        QCOMPARE(flow().step(), OnboardingStep::shortcut);
        QVERIFY(session().preferences().hotkeys == before);
        QCOMPARE(flow().shortcutSaveError(), u"请先完成当前语音输入"_s);
        session().setPhase(CapturePhase::idle);
        // Back to the AI step, which is open, so that advance() enters the shortcut step anew.
        // With the phase idle the session now agrees, and the earlier refusal doesn't stick.
        flow().goBack();
        flow().advance();
        QCOMPARE(flow().step(), OnboardingStep::shortcut);
        QVERIFY(flow().shortcutConfigurationPrepared());
    }

    // The save stores the draft as toggle in place of the first dictation shortcut and moves on;
    // a second press meanwhile starts nothing; a conflict keeps the step.
    void theShortcutSave_data()
    {
        QTest::addColumn<bool>("conflicting");
        QTest::newRow("accepted") << false;
        QTest::newRow("conflict with the translation shortcut") << true;
    }
    void theShortcutSave()
    {
        QFETCH(bool, conflicting);
        flow().moveTo(OnboardingStep::shortcut);
        const QList<HotkeyDefinition> before = session().preferences().hotkeys;
        const auto translate = std::find_if(before.cbegin(), before.cend(),
                                            [](const HotkeyDefinition& d) { return d.action == HotkeyAction::translate; });
        QVERIFY(translate != before.cend());
        ShortcutBindingDraft draft{.keyCode = 45, .modifiers = 0, .usesFunctionKey = false, .displayName = u"Ctrl Alt K"_s};
        // The conflicting draft copies the keys of the translation shortcut. The other takes the
        // first stored shortcut's modifiers with one bit flipped, 0x4 becoming 0 and 0 becoming
        // 0x4, so its modifiers differ from that shortcut's whatever the defaults are.
        if (conflicting)
            draft = ShortcutBindingDraft{.keyCode = translate->keyCode,
                                         .modifiers = translate->modifiers,
                                         .usesFunctionKey = translate->usesFunctionKey,
                                         .displayName = translate->displayName};
        else
            draft.modifiers = before.constFirst().modifiers ^ 0x4;
        flow().setDictateShortcutDraft(draft);
        // Hold is chosen on purpose: the stored shortcut must be toggle all the same, which the
        // last check of this test relies on.
        flow().setDictateShortcutActivation(ShortcutActivation::hold);
        // The save made by entering the step has to end before the gate is set, or it would be
        // held back as well.
        awaitTask(session().waitForPreferenceSaves());
        const auto gate = std::make_shared<Gate>();
        // Holds the next save open until the gate is opened, so the state during saving can be
        // examined without a race.
        twins().preferences->saveScript.fallbackGate = gate;
        flow().advance();
        if (!conflicting) {
            QVERIFY(flow().isShortcutSaving());
            QCOMPARE(flow().primaryButtonTitle(), u"正在保存…"_s);
            QVERIFY(!flow().isPrimaryEnabled());
            // One press through the button's path and one straight to the save while the first is
            // still held. Neither may start another save, which the count below would show.
            flow().advance();
            flow().saveDictateShortcut();
        }
        // The count that follows is 3 for an accepted shortcut: the index on entering this step,
        // the shortcut itself, and the index of the dictation step. On a conflict it is 1, because
        // the refused shortcut isn't written and the step doesn't change.
        gate->open();
        QTRY_VERIFY(!flow().isShortcutSaving());
        // The step changes' saves around one save of the shortcut, whatever the presses.
        QCOMPARE(twins().preferences->saved.size(), conflicting ? 1 : 3);
        // A conflict gives two texts, one for the page and another as the session's current error.
        // The draft is kept, so the refused combination is still there to be replaced.
        if (conflicting) {
            QCOMPARE(flow().step(), OnboardingStep::shortcut);
            QCOMPARE(flow().shortcutSaveError(), u"这个快捷键与已有按键冲突，请重新选择。"_s);
            QCOMPARE(session().currentError(), u"这个快捷键已被使用"_s);
            QCOMPARE(flow().dictateShortcutDraft(), std::optional(draft));
            return;
        }
        QCOMPARE(flow().step(), OnboardingStep::dictation);
        QCOMPARE(flow().shortcutSaveError(), QString());
        QVERIFY(!session().isShortcutConfigurationActive());
        const QList<HotkeyDefinition> stored = written().hotkeys;
        QCOMPARE(stored.size(), before.size());
        // The position is taken from the list before the save and used on the list after it. That
        // works because the shortcut is replaced in place: the size is the same and nothing is
        // moved or appended.
        const qsizetype first = std::find_if(before.cbegin(), before.cend(), [](const HotkeyDefinition& d) {
                                    return d.action == HotkeyAction::dictate;
                                }) - before.cbegin();
        QCOMPARE(stored[first].action, HotkeyAction::dictate);
        QCOMPARE(stored[first].keyCode, draft.keyCode);
        QCOMPARE(stored[first].modifiers, draft.modifiers);
        QCOMPARE(stored[first].displayName, draft.displayName);
        // The draft's activation was hold, so this value was put there by the save.
        QCOMPARE(stored[first].activation, ShortcutActivation::toggle);
    }

    // A change of the privacy choices while the step shows withdraws the confirmation; picking
    // "不保存" turns the recordings off.
    void privacyChoicesWithdrawTheConfirmation()
    {
        // Recordings start switched on, so that turning them off below is a visible change.
        session().modifyPreferences([](UserPreferences& p) { p.saveAudio = true; });
        flow().confirmPrivacySettings();
        QVERIFY(flow().privacyConfirmed());
        // Picks the retention that is already set, by its name. Were this taken for a change, a
        // page that merely writes its value back would undo the user's confirmation.
        flow().setHistoryRetention(json::caseName(session().preferences().historyRetention));
        QVERIFY2(flow().privacyConfirmed(), "picking the chosen retention again changes nothing");
        // One call, three effects: the retention changes, the recordings go off with it, and the
        // confirmation is withdrawn because both are privacy choices.
        flow().setHistoryRetention(u"never"_s);
        QCOMPARE(session().preferences().historyRetention, HistoryRetention::never);
        QVERIFY(!session().preferences().saveAudio);
        QVERIFY(!flow().privacyConfirmed());
        // Confirmed again, since the next part has to show a confirmation that survives.
        flow().confirmPrivacySettings();
        QCOMPARE(written().historyRetention, HistoryRetention::never);
        // A change made while another step shows leaves the confirmation alone.
        flow().moveTo(OnboardingStep::speech);
        // A change of the same preference as before, this time past the controller and with the
        // speech step showing. It's the step on show that makes the difference.
        session().modifyPreferences([](UserPreferences& p) { p.historyRetention = HistoryRetention::oneWeek; });
        flow().goBack();
        QVERIFY(flow().privacyConfirmed());
        // Back on the privacy step, the recordings go from off to on, which counts as a change and
        // withdraws the confirmation again.
        flow().setSaveAudio(true);
        QVERIFY(!flow().privacyConfirmed());
    }

    // A capture that delivered its text completes the dictation step; one that ends while the
    // dictionary step shows clears it; failures and cancellations change nothing.
    void theCapturePhaseCompletesTheDictation()
    {
        flow().moveTo(OnboardingStep::dictation);
        // The text counts as delivered when the phase goes straight from inserting to idle. This
        // capture reaches idle by way of cancelled and so doesn't count.
        session().setPhase(CapturePhase::listening);
        session().setPhase(CapturePhase::cancelled);
        session().setPhase(CapturePhase::idle);
        QVERIFY(!flow().hasCompletedDictation());
        // Inserting was reached here, but failed lies between it and idle. Remembering merely that
        // inserting had been seen would complete the step wrongly.
        session().setPhase(CapturePhase::inserting);
        session().setPhase(CapturePhase::failed);
        session().setPhase(CapturePhase::idle);
        QVERIFY(!flow().hasCompletedDictation());
        session().setPhase(CapturePhase::inserting);
        session().setPhase(CapturePhase::idle);
        QVERIFY(flow().hasCompletedDictation());
        flow().moveTo(OnboardingStep::dictionary);
        // The same two phases that completed the dictation step now leave its flag cleared,
        // because the dictionary step is showing.
        session().setPhase(CapturePhase::inserting);
        session().setPhase(CapturePhase::idle);
        QVERIFY(!flow().hasCompletedDictation());
    }

    // Closing hides the guide, keeps the completed flag and the saved step, ends the recording
    // and cancels a capture that can still be cancelled.
    void closingKeepsTheFlagAndCancelsTheCapture()
    {
        useAI(session(), u"raw"_s);
        flow().moveTo(OnboardingStep::dictation);
        // A real capture is started here, not just a phase set, so that there is something to
        // cancel. It starts asynchronously, and closing has to wait until it can be cancelled.
        session().toggleCapture(CaptureMode::dictation);
        QTRY_VERIFY(session().canCancelCapture());
        // Counted after the step change has asked for its save, to compare with the count after
        // closing.
        const qsizetype saves = twins().preferences->saved.size();
        flow().closeGuide();
        flow().tearDown();
        QVERIFY(!session().isOnboardingPresented());
        QTRY_VERIFY(!session().isCaptureInProgress());
        // Cancelled passes on to idle in its own time, so either may be found here.
        QVERIFY(session().phase() == CapturePhase::cancelled || session().phase() == CapturePhase::idle);
        const UserPreferences stored = written();
        // written() has waited for the saves by now, so one that closing had queued would be
        // included in the count.
        QCOMPARE(twins().preferences->saved.size(), saves);
        QVERIFY(!stored.hasCompletedOnboarding);
        // 4 is the dictation step: a guide opened later can go on where this one was closed.
        QCOMPARE(stored.onboardingStepIndex, std::optional<qint64>(4));
    }

    // A shortcut save that ends after its guide went away is dropped.
    void lateResultsAreDropped()
    {
        flow().moveTo(OnboardingStep::shortcut);
        flow().setDictateShortcutDraft(
            ShortcutBindingDraft{.keyCode = 45, .modifiers = 0x4, .usesFunctionKey = false, .displayName = u"Ctrl K"_s});
        // As in theShortcutSave(), the step's own save is let through first, so that the gate
        // holds the shortcut's save and nothing older.
        awaitTask(session().waitForPreferenceSaves());
        const auto gate = std::make_shared<Gate>();
        twins().preferences->saveScript.fallbackGate = gate;
        flow().advance();
        QVERIFY(flow().isShortcutSaving());
        // Destroys the guide while its save is still held, so the result arrives with no
        // controller to receive it.
        m_flow.reset();
        // The global shortcuts are resumed by the guide's going, before the save has ended. Were
        // that left to the save's result, they would stay paused, since the result is dropped.
        QVERIFY(!session().isShortcutConfigurationActive());
        gate->open();
        const UserPreferences stored = written();
        settlePostedEvents();
        // The shortcut was stored; the guide that asked for it is gone and moves nowhere.
        QCOMPARE(stored.onboardingStepIndex, std::optional<qint64>(3));
        // A guide still alive would have moved to the dictation step and saved 4, as
        // theShortcutSave() shows. The session's own copy is checked besides the written one,
        // after the posted events have run.
        QCOMPARE(session().preferences().onboardingStepIndex, std::optional<qint64>(3));
    }
};

// The application object comes before the test object and outlives it, since the controller and
// the session's tasks need its event loop. The result of qExec() is the exit code: zero when no
// test failed.
int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    OnboardingFlowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_onboardingflow.moc"
