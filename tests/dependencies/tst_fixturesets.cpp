/*
 * Checks the two dependency sets that live only in memory: one filled with samples, one that is
 * empty and carries an error text. Each case gets a fresh set from a static factory of
 * AppDependencies and then asks its services, where QCoro::waitFor runs a coroutine to its end
 * inside a plain test slot. The preferences case is driven by a table of environment switches,
 * while the other two compare a whole set with fixed sizes and default values.
 */
#include "app/dependencies/AppDependencies.h"
#include "app/dependencies/NoticeRelay.h"

#include <QTest>

#include <qcoro/qcorotask.h>

using namespace sovri;

// QTest carries table values in a QVariant, so the optional step index has to be a known metatype.
// The macro specializes a Qt template and therefore stands outside any namespace.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Starts from an empty environment, so variables of the shell that runs the tests cannot leak in.
// Both onboarding switches are inserted even when blank: the "no onboarding" row tests a variable
// that is set but empty, not a missing one.
QProcessEnvironment onboardingEnvironment(const QString& onboarding, const QString& step)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("SOVRI_FIXTURE_ONBOARDING"), onboarding);
    environment.insert(QStringLiteral("SOVRI_FIXTURE_ONBOARDING_STEP"), step);
    return environment;
}

}  // namespace

// The two in-memory sets: the fixture mode's with its samples, and the inert one of a start-up
// whose data folder cannot be used.
class FixtureSetsTest : public QObject {
    Q_OBJECT

private slots:
    // Only "1" turns onboarding on, and step names are case-sensitive: "Dictionary" keeps
    // onboarding open but yields no index. Indices count from 0, so an empty optional is a
    // different result from the first step.
    void fixturePreferencesFollowTheOnboardingSwitches_data()
    {
        QTest::addColumn<QString>("onboarding");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<std::optional<qint64>>("stepIndex");
        QTest::addColumn<IntelligenceMode>("mode");
        QTest::newRow("no onboarding") << "" << "" << true << std::optional<qint64>() << IntelligenceMode::remote;
        QTest::newRow("dictionary step") << "1" << "dictionary" << false << std::optional<qint64>(6)
                                         << IntelligenceMode::raw;
        QTest::newRow("first step") << "1" << "privacy" << false << std::optional<qint64>(0) << IntelligenceMode::raw;
        QTest::newRow("capital D") << "1" << "Dictionary" << false << std::optional<qint64>() << IntelligenceMode::raw;
        // The step is given, yet no index is expected: a switch that does not match keeps the step
        // from coming through.
        QTest::newRow("onboarding true") << "true" << "speech" << true << std::optional<qint64>()
                                         << IntelligenceMode::remote;
    }
    void fixturePreferencesFollowTheOnboardingSwitches()
    {
        QFETCH(QString, onboarding);
        QFETCH(QString, step);
        QFETCH(bool, completed);
        QFETCH(std::optional<qint64>, stepIndex);
        QFETCH(IntelligenceMode, mode);
        // The temporary set lives until the end of this full expression, so the preferences
        // service outlasts the coroutine that waitFor is running.
        const UserPreferences preferences =
            QCoro::waitFor(AppDependencies::fixture(onboardingEnvironment(onboarding, step)).preferences->load());
        QCOMPARE(preferences.hasCompletedOnboarding, completed);
        QCOMPARE(preferences.onboardingStepIndex, stepIndex);
        QCOMPARE(preferences.intelligenceMode(), mode);
        QCOMPARE(preferences.enhancementEnabled(), mode != IntelligenceMode::raw);
        // Only the remote rows expect a configured provider; the raw rows expect a
        // default-constructed one, without a key.
        const RemoteProviderConfiguration expectedProvider =
            mode == IntelligenceMode::remote
            ? RemoteProviderConfiguration::preset(RemoteProviderKind::deepSeek, QStringLiteral("sample-dummy-token-xyz"))
            : RemoteProviderConfiguration();
        QCOMPARE(preferences.remoteProvider, expectedProvider);
        QCOMPARE(preferences.localModelIdentifier, UserPreferences::defaultLocalModelIdentifier());
        // From here on the expectations are the same for every row, whatever the switches say.
        QCOMPARE(preferences.appToneProfiles.size(), qsizetype(4));
        QCOMPARE(preferences.appToneProfiles.last().enabled, false);
        QCOMPARE(preferences.defaultToneInstruction, QStringLiteral("自然、简洁，保留我的原意"));
        QCOMPARE(preferences.hotkeys, UserPreferences::defaultHotkeys());
    }

    // The environment is empty here: calling fixture() directly gives the samples without the mode
    // switch being set.
    void theFixtureSetHoldsTheSamples()
    {
        const AppDependencies set = AppDependencies::fixture(QProcessEnvironment());
        QVERIFY(set.isComplete());
        QVERIFY(set.notices);
        QCOMPARE(set.applicationPaths, std::nullopt);
        QCOMPARE(set.dataMigrationResult, std::nullopt);
        QCOMPARE(set.startupStorageError, std::nullopt);
        QCOMPARE(QCoro::waitFor(set.history->entries()).size(), qsizetype(10));
        QCOMPARE(QCoro::waitFor(set.dictionary->entries()).size(), qsizetype(10));
        QCOMPARE(QCoro::waitFor(set.dictionarySuggestions->load()).suggestions.size(), qsizetype(4));
        // The samples have to be dated relative to the clock. With fixed dates they would fall out
        // of this 31-day window as time passes.
        QVERIFY(!QCoro::waitFor(set.aiUsage->records(QDateTime::currentDateTimeUtc().addDays(-31))).isEmpty());
        QVERIFY(QCoro::waitFor(set.permissions->microphoneAuthorized()));
        QCOMPARE(QCoro::waitFor(set.applicationCatalog->applications()).size(), qsizetype(8));
        QCOMPARE(QCoro::waitFor(set.intelligence->modelStatus()).state, LocalModelState::ready);
    }

    // The text handed to fallback() has to come back unchanged as the start-up error, while every
    // service still exists and answers with nothing.
    void theFallbackSetInventsNothing()
    {
        const AppDependencies set = AppDependencies::fallback(QStringLiteral("磁盘已满"));
        QVERIFY(set.isComplete());
        QVERIFY(set.notices);
        QCOMPARE(set.startupStorageError, std::optional(QStringLiteral("磁盘已满")));
        QCOMPARE(set.applicationPaths, std::nullopt);
        QVERIFY(QCoro::waitFor(set.history->entries()).isEmpty());
        QVERIFY(QCoro::waitFor(set.dictionary->entries()).isEmpty());
        // Comparing with a default-constructed value covers all that its equality compares, so an
        // invented detail shows up without being listed here.
        QCOMPARE(QCoro::waitFor(set.dictionarySuggestions->load()), DictionarySuggestionState());
        QCOMPARE(QCoro::waitFor(set.preferences->load()), UserPreferences());
        QVERIFY(QCoro::waitFor(set.aiUsage->records(QDateTime::fromSecsSinceEpoch(0))).isEmpty());
        QVERIFY(QCoro::waitFor(set.speech->availableInputDevices()).isEmpty());
        QVERIFY(QCoro::waitFor(set.microphoneTest->availableInputDevices()).isEmpty());
        QVERIFY(QCoro::waitFor(set.applicationCatalog->applications()).isEmpty());
        QVERIFY(!QCoro::waitFor(set.permissions->microphoneAuthorized()));
        QVERIFY(!set.permissions->accessibilityAuthorized(true));
        QCOMPARE(QCoro::waitFor(set.deviceCapabilities->snapshot()), DeviceCapabilitySnapshot());
    }
};

// Runs on a QCoreApplication, so these cases need no display. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(FixtureSetsTest)
#include "tst_fixturesets.moc"
