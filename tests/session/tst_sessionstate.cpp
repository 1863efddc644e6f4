// The session's state: the change rule of its properties and lists, its initial values and what
// reaches QML.
#include "app/session/AppSession.h"
#include "app/session/SessionPreferences.h"

#include "tests/support/PropertyText.h"
#include "tests/support/session/SessionFixture.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace sovri;

namespace {

// Gives each entry a fresh id, so two calls with the same phrase are still unequal. A test that
// needs equal elements has to reuse or copy entries it already holds.
DictionaryEntry entry(const QString& phrase)
{
    return DictionaryEntry{.id = QUuid::createUuid(), .phrase = phrase, .replacement = phrase};
}

}  // namespace

// Each test drives an AppSession through its C++ setters and watches the result from outside,
// through signal spies, the property system or QML bindings. A spy's count is a running total from
// its creation, so spies are attached after any setup whose signals should not count, and later
// checks build on earlier ones. The slots share nothing but the fixture, which is made anew around
// each of them.
class SessionStateTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test slot and cleanup after it, so each slot starts from the
    // initial values and no phase, list or logged call carries over.
    void init() { m_fixture.make(); }
    void cleanup() { m_fixture.reset(); }

    // Covers both halves of the change rule for plain values: writing the value already held emits
    // nothing, and a different value emits once.
    void equalWritesAreSilentAndChangesNotifyOnce()
    {
        AppSession& session = *m_fixture.session;
        QSignalSpy phase(&session, &AppSession::phaseChanged);
        QSignalSpy level(&session, &AppSession::audioLevelChanged);
        QSignalSpy elapsed(&session, &AppSession::captureElapsedChanged);
        QSignalSpy error(&session, &AppSession::currentErrorChanged);

        // These four values are the ones a new session already holds, so the sum has to stay 0.
        // The test depends on those initial values and fails if one of them changes.
        session.setPhase(CapturePhase::idle);
        session.setAudioLevel(0);
        session.setCaptureElapsed(0);
        session.setCurrentError(std::nullopt);
        QCOMPARE(phase.count() + level.count() + elapsed.count() + error.count(), 0);

        // Each value is written twice. A count of 1 means the first write notified and the second
        // was recognised as equal; 2 would mean the comparison was skipped. 0.25 has an exact
        // float form, so its comparison involves no rounding.
        session.setPhase(CapturePhase::listening);
        session.setPhase(CapturePhase::listening);
        session.setAudioLevel(0.25f);
        session.setAudioLevel(0.25f);
        session.setCurrentError(QStringLiteral("x"));
        session.setCurrentError(QStringLiteral("x"));
        QCOMPARE(phase.count(), 1);
        QCOMPARE(level.count(), 1);
        QCOMPARE(error.count(), 1);
        // Read by name, the phase comes out as text rather than a number, which is the form the
        // QML bindings compare against.
        QCOMPARE(session.property("phase").toString(), u"listening");
    }

    void recordsCompareFieldByField()
    {
        AppSession& session = *m_fixture.session;
        QSignalSpy status(&session, &AppSession::speechResourceStatusChanged);
        LanguageResourceStatus same = session.speechResourceStatus();
        session.setSpeechResourceStatus(same);
        QCOMPARE(status.count(), 0);
        // Only the message differs from the stored status, so a comparison by state alone would
        // miss this write and leave the count at 0.
        same.message = QStringLiteral("另一条");
        session.setSpeechResourceStatus(same);
        QCOMPARE(status.count(), 1);
        // A whole preferences value equal to the stored one is silent; an in-place write is not.
        QSignalSpy preferences(&session, &AppSession::preferencesChanged);
        // Nothing has touched the preferences in this test, so they still equal a
        // default-constructed value and the write is silent.
        session.setPreferences(UserPreferences());
        QCOMPARE(preferences.count(), 0);
    }

    // Writes through the preferences object land in the session's own preferences. They skip the
    // comparison that a whole-value write gets, so each one notifies, even with an equal value.
    void inPlacePreferenceWritesAlwaysNotify()
    {
        AppSession& session = *m_fixture.session;
        SessionPreferences& preferences = *session.preferencesObject();
        QSignalSpy sessionSpy(&session, &AppSession::preferencesChanged);
        QSignalSpy objectSpy(&preferences, &SessionPreferences::changed);
        QSignalSpy derived(&session, &AppSession::currentMicrophoneNameChanged);
        // Shows that the flag is already true, so the write on the next line changes nothing and
        // the three signals after it come from the write alone.
        QVERIFY(preferences.muteOtherAudio());
        QVERIFY(preferences.setProperty("muteOtherAudio", true));
        QCOMPARE(sessionSpy.count(), 1);
        QCOMPARE(objectSpy.count(), 1);
        // The microphone name is derived from the preferences and is announced on a preferences
        // write, although this write touched a different field.
        QCOMPARE(derived.count(), 1);
        // The mode is written as text and stored as the enum value. Enhancement then reads as
        // enabled for the local mode.
        QVERIFY(preferences.setProperty("intelligenceMode", QStringLiteral("local")));
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::local);
        QVERIFY(session.preferences().enhancementEnabled());
        QVERIFY(preferences.setProperty("microphoneDeviceUID", QStringLiteral("mic-2")));
        QCOMPARE(session.preferences().microphoneDeviceUID, std::optional<QString>(QStringLiteral("mic-2")));
        // An invalid QVariant is how an optional field is cleared: the stored value becomes
        // nullopt, not an empty string.
        QVERIFY(preferences.setProperty("microphoneDeviceUID", QVariant()));
        QCOMPARE(session.preferences().microphoneDeviceUID, std::nullopt);
        QVERIFY(preferences.setProperty("remoteSharesSelectedText", false));
        QVERIFY(!session.preferences().remoteProvider.contextSharing.selectedText);
        QCOMPARE(preferences.property("hotkeys").toList().size(), session.preferences().hotkeys.size());
        // Saving stays the caller's.
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("preferences.save")), 0);
    }

    // Sends one list through four states: equal, one row edited, one row appended, rows removed.
    // The model is expected to answer with silence, dataChanged, rowsInserted and modelReset in
    // turn. The spies are not cleared between the steps, so each count is the total so far.
    void rebuiltListsTellOnlyWhatDiffers()
    {
        AppSession& session = *m_fixture.session;
        const QList<DictionaryEntry> first{entry(QStringLiteral("a")), entry(QStringLiteral("b")),
                                           entry(QStringLiteral("c"))};
        // Filled before the spies exist, so the first population is not counted.
        session.setDictionaryEntries(first);

        ValueListModelBase& model = *session.dictionaryEntriesModel();
        QSignalSpy changed(&session, &AppSession::dictionaryEntriesChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy data(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy count(&model, &ValueListModelBase::countChanged);

        session.setDictionaryEntries(QList<DictionaryEntry>(first));  // a new list, equal elements
        QCOMPARE(changed.count() + inserted.count() + data.count() + reset.count() + count.count(), 0);

        QList<DictionaryEntry> edited = first;
        // The entry keeps its id and phrase and only its use count differs, which is enough to
        // make row 1 unequal. The signal's top-left and bottom-right both name row 1, so rows 0
        // and 2 are not announced.
        edited[1].useCount = 4;
        session.setDictionaryEntries(edited);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(data.count(), 1);
        QCOMPARE(data.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(data.first().at(1).toModelIndex().row(), 1);
        QCOMPARE(inserted.count() + reset.count() + count.count(), 0);

        QList<DictionaryEntry> extended = edited;
        extended.append(entry(QStringLiteral("d")));
        session.setDictionaryEntries(extended);
        QCOMPARE(inserted.count(), 1);
        // Argument 1 of rowsInserted is the first new row. Three rows existed at 0 to 2, so the
        // appended one is row 3 and the count becomes 4.
        QCOMPARE(inserted.first().at(1).toInt(), 3);
        QCOMPARE(count.count(), 1);
        QCOMPARE(model.property("count").toInt(), 4);

        // The model goes from a, b, c, d to b, c, and b also gets its old use count back. Losing
        // rows is answered with a single reset and not with row-by-row removals.
        session.setDictionaryEntries(first.mid(1));
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 2);
        const QModelIndex row = model.index(0);
        // The role number is looked up by its name, as a QML delegate would reach it, so the test
        // does not depend on how roles are numbered.
        QCOMPARE(model.data(row, model.roleNames().key("phrase")).toString(), u"b");

        // An in-place edit notifies even when it changes nothing.
        changed.clear();
        // The function leaves the list as it is, yet the count is 1: the in-place path notifies
        // without comparing.
        session.modifyDictionaryEntries([](QList<DictionaryEntry>&) {});
        QCOMPARE(changed.count(), 1);
    }

    void countersIncrementInPlace()
    {
        AppSession& session = *m_fixture.session;
        QSignalSpy revision(&session, &AppSession::historyListRevisionChanged);
        session.incrementHistoryListRevision();
        session.incrementHistoryListRevision();
        // Two increments give two signals and a value of 2, so the counter starts at 0 and
        // increments are not merged.
        QCOMPARE(revision.count(), 2);
        QCOMPARE(session.historyListRevision(), 2u);
    }

    // Sets one input and watches two values computed from it. The phase stays idle throughout, so
    // the arming state comes from the starting flag alone.
    void derivedValuesFollowTheirInputs()
    {
        AppSession& session = *m_fixture.session;
        QSignalSpy hud(&session, &AppSession::hudVisualStateChanged);
        QSignalSpy inProgress(&session, &AppSession::isCaptureInProgressChanged);
        session.setStartingCapture(true);
        QCOMPARE(hud.count(), 1);
        QCOMPARE(inProgress.count(), 1);
        QCOMPARE(session.property("hudVisualState").toString(), u"arming");
        QCOMPARE(session.property("isCaptureInProgress").toBool(), true);
        // An equal write to the input is silent, so the derived value is not announced again and
        // the total stays 1.
        session.setStartingCapture(true);
        QCOMPARE(hud.count(), 1);
    }

    void startsAtTheInitialValues()
    {
        const AppSession& session = *m_fixture.session;
        // The fixture's session has no audio file store; aDataFolderGivesAnAudioFileStore covers
        // the case where a path is given.
        QCOMPARE(session.audioFileStore(), nullptr);
        QCOMPARE(session.destination(), SidebarDestination::home);
        QCOMPARE(session.settingsTab(), SettingsTab::general);
        QCOMPARE(session.phase(), CapturePhase::idle);
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(session.speechResourceStatus(),
                 (LanguageResourceStatus{LanguageResourceState::available, QStringLiteral("zh_CN"), std::nullopt,
                                         QStringLiteral("正在检查语音资源")}));
        QCOMPARE(session.modelStatus().state, LocalModelState::unavailable);
        QCOMPARE(session.modelStatus().message, u"正在检查本地模型");
        QCOMPARE(session.preferences(), UserPreferences());
        // The save queue's confirmed value starts equal to the preferences.
        QCOMPARE(session.preferenceSaveQueue().confirmed(), UserPreferences());
        // The day is kept as its midnight in UTC, while the statistics below are computed over no
        // entries at the clock's current time.
        QCOMPARE(session.usageStatisticsDay(), QDateTime(QDate(2026, 1, 15), QTime(0, 0), QTimeZone::utc()));
        QCOMPARE(session.usageStatistics(), UsageStatistics::compute({}, m_fixture.clock->now(), QTimeZone::utc()));
        QVERIFY(!session.isStarted());
        // An absent error reads as a null variant, which QML can test against null.
        QVERIFY(session.property("currentError").isNull());
        // The initializer calls no service.
        QVERIFY(m_fixture.twins->log->calls().isEmpty());
        QCOMPARE(AppSession::appShortVersionString(), u"Development");
        QCOMPARE(AppSession::appBuildVersionString(), u"local");
    }

    void aDataFolderGivesAnAudioFileStore()
    {
        AppDependencies dependencies = m_fixture.twins->dependencies();
        dependencies.applicationPaths = ApplicationPaths(QStringLiteral("/tmp/sovri-session-test"));
        // Builds a second session over the same twins and clock, with only the application paths
        // set, so the store's presence follows from that one dependency.
        AppSession session(dependencies, false, AppSession::Environment(), m_fixture.clock);
        QVERIFY(session.audioFileStore());
        QCOMPARE(session.audioFileStore()->audioDirectory(), dependencies.applicationPaths->audioDirectory());
    }

    // Puts the key in the two places a session can hold it, the preferences and the active
    // session's provider settings, then searches the text of all properties of both objects for
    // it.
    void theKeyNeverReachesQml()
    {
        AppSession& session = *m_fixture.session;
        const QString key = QStringLiteral("sk-very-secret-key");
        // Must come before the capture session is built, because that session is given the
        // provider settings as they stand at that moment, key included.
        session.modifyPreferences([&](UserPreferences& preferences) {
            preferences.remoteProvider.apiKey = key;
            preferences.setIntelligenceMode(IntelligenceMode::remote);
        });
        CapturedContext context;
        context.applicationName = QStringLiteral("Editor");
        session.setActiveSession(CaptureSession(QUuid::createUuid(), CaptureMode::dictation, m_fixture.clock->now(), context,
                                                std::nullopt, IntelligenceMode::remote, session.preferences().remoteProvider,
                                                std::nullopt, std::nullopt));
        // QML learns that a key is saved as a yes or no, without its text.
        QVERIFY(session.property("hasSavedAPIKey").toBool());
        QCOMPARE(session.property("activeSessionApplicationName").toString(), u"Editor");
        QCOMPARE(session.property("activeSessionIntelligenceMode").toString(), u"remote");
        const QString everything =
            readAllProperties(session) + u'|' + readAllProperties(*session.preferencesObject());
        // A control for the next check: if reading the properties returned nothing, the key would
        // be absent for the wrong reason.
        QVERIFY(everything.contains(u"Editor"));
        QVERIFY(!everything.contains(key));
    }

    // Binds a small QML object to the session, reads its first values, changes the session and
    // reads again. A binding updates only when its property's notify signal fires, so a missing
    // signal shows up here as an old value.
    void bindingsFollowTheSession()
    {
        AppSession& session = *m_fixture.session;
        // The engine is declared first and the created object last, so destruction runs in reverse
        // and the object goes before the component and engine it depends on.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            QtObject {
                required property var session
                property bool listening: session.phase === "listening"
                property string speechState: session.speechResourceStatus.state
                property bool mute: session.preferences.muteOtherAudio
                property int entries: session.dictionaryEntries.count
                property bool hasError: session.currentError !== null
                property string summary: session.intelligenceSummary.detail
                property string hud: session.hudVisualState
            })",
                          QUrl());
        // The session is a required property, so it has to be supplied at creation; setting it
        // afterwards would be too late. The caller owns the created object, hence the unique_ptr.
        std::unique_ptr<QObject> view(
            component.createWithInitialProperties({{QStringLiteral("session"), QVariant::fromValue<QObject*>(&session)}}));
        QVERIFY2(view, qPrintable(component.errorString()));
        QCOMPARE(view->property("listening").toBool(), false);
        QCOMPARE(view->property("speechState").toString(), u"available");
        QCOMPARE(view->property("mute").toBool(), true);
        QCOMPARE(view->property("hasError").toBool(), false);
        QCOMPARE(view->property("summary").toString(), u"不使用 AI");

        session.setPhase(CapturePhase::listening);
        session.setSpeechResourceStatus({LanguageResourceState::ready, QStringLiteral("zh_CN"), std::nullopt, QString()});
        session.modifyPreferences([](UserPreferences& p) {
            p.muteOtherAudio = false;
            p.setIntelligenceMode(IntelligenceMode::local);
        });
        session.setDictionaryEntries({entry(QStringLiteral("a")), entry(QStringLiteral("b"))});
        session.setCurrentError(QStringLiteral("坏了"));
        // Read straight after the writes without running the event loop, since the bindings
        // re-evaluate directly when the signals are emitted.
        QCOMPARE(view->property("listening").toBool(), true);
        QCOMPARE(view->property("hud").toString(), u"listening");
        QCOMPARE(view->property("speechState").toString(), u"ready");
        QCOMPARE(view->property("mute").toBool(), false);
        QCOMPARE(view->property("entries").toInt(), 2);
        QCOMPARE(view->property("hasError").toBool(), true);
        // The mode is now local while the model status still has its initial unavailable state, so
        // the summary moves from saying no AI is used to saying the model is not downloaded.
        QCOMPARE(view->property("summary").toString(), u"未下载");
    }

private:
    SessionFixture m_fixture;
};

QTEST_MAIN(SessionStateTest)
#include "tst_sessionstate.moc"
