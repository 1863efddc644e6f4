// The onboarding flags and the user's model prices.
#include "app/session/AppSession.h"

#include "tests/support/Settle.h"
#include "tests/support/session/SessionFixture.h"

#include <QTest>

using namespace sovri;

namespace {

// Checks that completing or restarting the onboarding resets the session's state and saves its
// flags, and that the price list treats model names as equal when they differ only in letter case.
// The tests change the session and then wait for the preference saves before they read the stored
// copy, since a write can end after the call that asked for it. price() builds an entry from a
// name and an input price, and pricesOf() turns the list back into short texts, so order and
// content are compared in one step.
AIModelPrice price(const char* model, double input)
{
    return AIModelPrice(QString::fromLatin1(model), AIUsageCurrency::cny, input, 0, 1);
}

// Keeps the list's order and writes each entry as in "gpt-4o=5". A whole number shows no decimals
// because arg() uses the shortest general format for doubles.
QStringList pricesOf(const UserPreferences& preferences)
{
    QStringList result;
    for (const AIModelPrice& p : preferences.modelPrices)
        result.append(QStringLiteral("%1=%2").arg(p.modelIdentifier).arg(p.inputPerMillion));
    return result;
}

}  // namespace

class SessionOnboardingTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_fixture.make(); }
    void cleanup() { m_fixture.reset(); }

    void completingAndRestarting()
    {
        AppSession& session = *m_fixture.session;
        // The state set from here on is what completeOnboarding() has to undo: the open guide,
        // step 4, the passed microphone test and the shortcut being recorded.
        session.setOnboardingPresented(true);
        session.modifyPreferences([](UserPreferences& p) { p.onboardingStepIndex = 4; });
        session.setOnboardingMicrophoneTestPassed(true);
        QVERIFY(session.beginShortcutConfiguration(AppSession::guideShortcutRecorder));
        // The practice dictation still listens.
        session.setPhase(CapturePhase::listening);
        // The phase and the active session together stand for a running capture, which completing
        // must cancel.
        session.setActiveSession(session.makeFixtureCaptureSession(CaptureMode::dictation, IntelligenceMode::raw));
        session.completeOnboarding();
        QVERIFY(!session.isOnboardingPresented());
        QVERIFY(!session.isShortcutConfigurationActive());
        QVERIFY(!session.onboardingMicrophoneTestPassed());
        QCOMPARE(session.phase(), CapturePhase::cancelled);
        // Polled because the reset need not have run when completeOnboarding() returns.
        QTRY_COMPARE(m_fixture.twins->log->count(QStringLiteral("hotkeys.resetTransientState()")), 1);
        QVERIFY(settle(session.waitForPreferenceSaves()).value);
        QVERIFY(m_fixture.twins->preferences->stored.hasCompletedOnboarding);
        QCOMPARE(m_fixture.twins->preferences->stored.onboardingStepIndex, std::nullopt);

        session.modifyPreferences([](UserPreferences& p) { p.onboardingStepIndex = 2; });
        session.restartOnboarding();
        QVERIFY(session.isOnboardingPresented());
        QVERIFY(settle(session.waitForPreferenceSaves()).value);
        // Restarting clears step 2 and opens the guide again, but the record that the onboarding
        // was once completed stays true.
        QVERIFY(m_fixture.twins->preferences->stored.hasCompletedOnboarding);
        QCOMPARE(m_fixture.twins->preferences->stored.onboardingStepIndex, std::nullopt);
    }

    void pricesByModelLetterCaseAside()
    {
        AppSession& session = *m_fixture.session;
        session.saveModelPrice(price("deepseek-chat", 2));
        session.saveModelPrice(price("gpt-4o", 5));
        session.saveModelPrice(price("DeepSeek-Chat", 3));  // replaces in place
        session.saveModelPrice(price(" deepseek-chat", 4));  // a space makes another model
        // "DeepSeek-Chat" takes over the first entry's place along with its new spelling and
        // price, so the order holds. The name with the leading space is compared untrimmed and
        // goes to the end.
        QCOMPARE(pricesOf(session.preferences()),
                 (QStringList{QStringLiteral("DeepSeek-Chat=3"), QStringLiteral("gpt-4o=5"),
                              QStringLiteral(" deepseek-chat=4")}));
        // Removal ignores letter case too, but again not the space, so one entry goes and "
        // deepseek-chat" stays.
        session.removeModelPrice(QStringLiteral("DEEPSEEK-CHAT"));
        QCOMPARE(pricesOf(session.preferences()),
                 (QStringList{QStringLiteral("gpt-4o=5"), QStringLiteral(" deepseek-chat=4")}));
        // The same save from a map of named values. One number is left out and offPeakFactor is
        // null, and the result must still equal a price built with 0 and 1 after the input price.
        session.saveModelPrice(QVariantMap{{QStringLiteral("modelIdentifier"), QStringLiteral("gpt-4o")},
                                           {QStringLiteral("currency"), QStringLiteral("usd")},
                                           {QStringLiteral("inputPerMillion"), 6.5},
                                           {QStringLiteral("outputPerMillion"), 1},
                                           {QStringLiteral("offPeakFactor"), QVariant()}});
        QVERIFY(settle(session.waitForPreferenceSaves()).value);
        const QList<AIModelPrice>& stored = m_fixture.twins->preferences->stored.modelPrices;
        QCOMPARE(stored.size(), 2);
        // Still at index 0, so a save from a map also replaces in place, here turning 5 cny into
        // 6.5 usd.
        QCOMPARE(stored.at(0), AIModelPrice(QStringLiteral("gpt-4o"), AIUsageCurrency::usd, 6.5, 0, 1));
    }

private:
    SessionFixture m_fixture;
};

QTEST_GUILESS_MAIN(SessionOnboardingTest)
#include "tst_sessiononboarding.moc"
