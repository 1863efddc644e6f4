// The guide's AI step as the user drives it, offscreen, against a loopback chat-completions server,
// with the real preferences file and gnome-keyring on a private bus: the test succeeds, an edit
// shuts the save until the next test, the save makes the remote route live with the key in the
// keyring only, and no property of the step's objects ever reads as the key.
#include "tests/remote/ScriptedHTTPServer.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/PropertyText.h"
#include "tests/support/QuickItems.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/dependencies/NoticeRelay.h"
#include "app/session/AppSession.h"
#include "app/updates/AppUpdateController.h"
#include "core/intelligence/PipelineIntelligenceService.h"
#include "core/storage/memory/InMemoryAIUsageRepository.h"
#include "core/storage/repositories/FilePreferencesRepository.h"
#include "core/storage/secrets/LinuxSecretStore.h"
#include "intelligence/local/SuspendAwareTimer.h"
#include "intelligence/remote/OpenAICompatibleRemoteLanguageModelRuntime.h"

#include <QApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

using namespace sovri;

namespace {

// The repository's store and the direct read near the end of the test must use the same service
// and key names, or the read would look at a different entry.
const QString kService = QStringLiteral("app.sovri.mac.onboarding-test");
const QString kKey = QStringLiteral("onboarding-api-key");
// Distinctive enough to search for: the test looks for this text in the property dump, in the
// request header, in the preferences file and in the keyring.
const QString typedKey = QStringLiteral("sk-onboarding-loopback");

// A file that can't be opened gives an empty array, the same as an empty file, so a caller must
// check for something present before it trusts that something is absent.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The step's view alone in a window of the program's engine, as the guide's loader makes it.
std::unique_ptr<QQuickWindow> makeStepWindow(SovriApp& app)
{
    QQmlComponent component(&app.engine());
    // The document is compiled from these bytes; the URL given after them is the base for its
    // relative names, so it has to lie in the program's QML folder.
    component.setData(QByteArrayLiteral(R"(
import QtQuick
import Sovri
Window {
    width: 700
    height: 640
    WindowTheme {}
    Loader { x: 30; y: 20; width: 640; source: "qrc:/Sovri/qml/onboarding/OnboardingAISetupView.qml" }
}
)"),
                      QUrl(QStringLiteral("qrc:/Sovri/qml/OnboardingAIStepHost.qml")));
    // create() gives null when the document has errors. They are logged here, and the null pointer
    // then fails the check in showStep.
    QObject* object = component.create();
    if (!object)
        qWarning() << component.errors();
    return std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow*>(object));
}

}  // namespace

// Members are destroyed in reverse order, so the window goes before the application whose engine
// made it, and both go before the twins and the keyring service.
class OnboardingAIKeyringTest : public QObject {
    Q_OBJECT

private:
    PrivateSecretService m_service;
    // Empty means that both the bus and the keyring started; otherwise it holds the first failure,
    // and the test is skipped with it.
    QString m_skipReason;
    SessionTwins m_twins;
    AppUpdateController m_updates{AppUpdateController::Configuration{}};
    std::unique_ptr<SovriApp> m_app;
    std::unique_ptr<QQuickWindow> m_window;
    QString m_path;

    QQuickItem* item(const QString& name) const { return findItem(m_window->contentItem(), name); }
    // A missing item gives a marker with its name, so a failed comparison shows which item was not
    // found instead of looking like an empty text.
    QString text(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<none: %1>").arg(name);
    }
    // A missing item reads as not enabled, just like a disabled one.
    bool enabled(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found && found->isEnabled();
    }
    // Clicks the middle of the item through the window, so the event takes the same path as a
    // user's: an item of 100 by 40 is hit at its own point (50, 20), mapped to the scene. A failed
    // check returns from this helper only; the test is marked failed, but its next lines still
    // run.
    void click(const QString& name) const
    {
        QQuickItem* found = item(name);
        QVERIFY2(found && found->isVisible() && found->isEnabled(), qPrintable(name));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint());
    }
    // Nothing here clears the field, so typing goes into whatever text it already has; the test
    // relies on this when it adds an "x" to the model name. The focus stays on the field
    // afterwards.
    void type(const QString& name, const QString& typed) const
    {
        QQuickItem* field = item(name);
        QVERIFY2(field, qPrintable(name));
        field->forceActiveFocus();
        typeText(m_window.get(), typed);
    }
    // Every property of every object in the window, the view's model and draft included.
    QString everything() const
    {
        // findChildren follows QObject parents, so the window and its content item are searched as
        // two roots; an object reached from both is read twice, which does no harm to a search.
        // The bar between the texts keeps the end of one from joining the start of the next into a
        // false match.
        QString all = readAllProperties(*m_window, true);
        for (const QObject* object : m_window->findChildren<QObject*>())
            all += u'|' + readAllProperties(*object, true);
        for (QQuickItem* child : m_window->contentItem()->findChildren<QQuickItem*>())
            all += u'|' + readAllProperties(*child, true);
        return all;
    }
    // Needs m_app. Assigning the new window destroys an earlier one; the test resets it first so
    // that its pending events can be settled before the next is made.
    void showStep()
    {
        m_window = makeStepWindow(*m_app);
        QVERIFY(m_window);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(item(QStringLiteral("onboardingAISetupView")));
    }

private slots:
    void initTestCase()
    {
        // The keyring needs the private bus, so it is started only when the bus gave no reason to
        // skip.
        m_skipReason = m_service.startBus();
        if (m_skipReason.isEmpty())
            m_skipReason = m_service.startKeyring();
    }
    void cleanupTestCase()
    {
        // The window was made by the application's engine and must go first. Posted events are
        // settled while the service still runs, and only then is it stopped. After a skipped test
        // both pointers are null and the resets do nothing.
        m_window.reset();
        m_app.reset();
        settlePostedEvents();
        m_service.stop();
    }

    void theRemoteRouteIsTestedSavedAndKeptInTheKeyring()
    {
        if (!m_skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no Secret Service: ") + m_skipReason));
        ScriptedHTTPServer server;
        // Each request gets the same reply whatever it asks, so what was sent is checked on the
        // recorded requests instead.
        server.setHandler([](const RecordedRequest&) {
            return ScriptedResponse::json(
                R"({"model":"served","choices":[{"message":{"content":"OK"},"finish_reason":"stop"}],"usage":{"prompt_tokens":9,"completion_tokens":1}})");
        });
        m_path = m_service.filePath(QStringLiteral("preferences.json"));
        // The twins fill the whole set first; notices, preferences and intelligence are then
        // replaced, and the rest stay twins.
        AppDependencies set = m_twins.dependencies();
        // The repository's callback and the application share this one relay, and the callback's
        // copy of the pointer keeps it alive.
        auto notices = std::make_shared<NoticeRelay>();
        auto repository = std::make_shared<FilePreferencesRepository>(
            m_path, std::make_shared<LinuxSecretStore>(kService, kKey),
            [notices](const QString& notice) { notices->post(notice); });
        // The stored preferences are read before the application is built on the repository.
        awaitTask(repository->load());
        set.notices = notices;
        set.preferences = repository;
        set.intelligence = std::shared_ptr<IntelligenceProcessing>(new PipelineIntelligenceService(
            nullptr, std::make_shared<OpenAICompatibleRemoteLanguageModelRuntime>(), QStringLiteral("local-model"), {},
            {}, {}, {}, std::make_shared<InMemoryAIUsageRepository>()));
        // The empty process environment keeps variables of the machine that runs the test out of
        // the application.
        m_app = std::make_unique<SovriApp>(set, QProcessEnvironment(), m_updates);
        AppSession& session = m_app->session();
        // Set before the step is shown, because the texts compared below are the Chinese ones.
        session.modifyPreferences([](UserPreferences& p) { p.appLanguage = AppLanguage::simplifiedChinese; });
        showStep();
        // The starting point for the later checks: the mode stays raw until a save succeeds.
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::raw);

        click(QStringLiteral("routeCard-remote"));
        QTRY_VERIFY(item(QStringLiteral("remotePanel"))->isVisible());
        QCOMPARE(text(QStringLiteral("formMessageText")), u"请输入 API Key。");
        QVERIFY(!enabled(QStringLiteral("testConnectionButton")));
        QVERIFY(!enabled(QStringLiteral("saveProviderButton")));
        QVERIFY(!enabled(QStringLiteral("baseURLField")));

        // Calls the picker's signal by name instead of opening its list. The custom provider is
        // what unlocks the address field, which was disabled just above.
        QVERIFY(QMetaObject::invokeMethod(item(QStringLiteral("providerPicker")), "picked",
                                          Q_ARG(QVariant, QStringLiteral("custom"))));
        QTRY_VERIFY(enabled(QStringLiteral("baseURLField")));
        type(QStringLiteral("baseURLField"), QString::fromUtf8(server.base("/v1")));
        type(QStringLiteral("modelField"), QStringLiteral("chat-model"));
        type(QStringLiteral("apiKeyField"), typedKey);
        QQuickItem* keyField = item(QStringLiteral("apiKeyField"));
        QCOMPARE(keyField->property("echoMode").toInt(), 2);  // TextInput.Password
        const int hints = keyField->property("inputMethodHints").toInt();
        // Only these three bits are compared, so the field may carry further hints.
        QCOMPARE(hints & (Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText),
                 Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
        QVERIFY(!item(QStringLiteral("formMessage"))->isVisible());
        // The form is complete, but no test has succeeded yet.
        QVERIFY(!enabled(QStringLiteral("saveProviderButton")));
        // While typed, the field alone holds it: the search below sees the fields' texts.
        QVERIFY(everything().contains(typedKey));

        click(QStringLiteral("testConnectionButton"));
        // The test is a real HTTP exchange with the loopback server, hence the waiting and the
        // long limit.
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("formMessageText")), u"连接成功", 20000);
        QCOMPARE(server.requests().size(), 1);
        // The key is not saved at this point, so the header proves that the test uses what is
        // typed in the form.
        QCOMPARE(server.requests().constFirst().header("Authorization"), "Bearer " + typedKey.toUtf8());
        QVERIFY(enabled(QStringLiteral("saveProviderButton")));

        // An edit after the test shuts the save, even one that is undone.
        type(QStringLiteral("modelField"), QStringLiteral("x"));
        QVERIFY(!enabled(QStringLiteral("saveProviderButton")));
        // The key press goes to the model field, which still has the focus from type(). The text
        // is back to the tested one, yet the save stays shut: what counts is that an edit
        // happened, not whether the values differ.
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QCOMPARE(text(QStringLiteral("modelField")), u"chat-model");
        QVERIFY(!enabled(QStringLiteral("saveProviderButton")));
        QVERIFY(!item(QStringLiteral("formMessage"))->isVisible());
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::raw);

        click(QStringLiteral("testConnectionButton"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("formMessageText")), u"连接成功", 20000);
        click(QStringLiteral("saveProviderButton"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("formMessageText")), u"API 模型已启用", 20000);
        // The first point at which the mode changes; two successful tests alone left it raw.
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::remote);
        QVERIFY(session.isAIProcessingAvailable());
        QCOMPARE(session.currentError(), std::nullopt);

        // The document keeps an empty key; the keyring has it.
        const QByteArray document = contents(m_path);
        // Checked first because an unreadable file gives an empty array, on which the search for
        // the key below would pass for nothing. The texts match compact JSON, without spaces after
        // the colons.
        QVERIFY2(document.contains("\"intelligenceMode\":\"remote\""), document.constData());
        QVERIFY(document.contains("\"apiKey\":\"\""));
        QVERIFY(!document.contains(typedKey.toUtf8()));
        // A new store object reads the entry, so the value comes from the keyring and not from
        // anything the application holds.
        QCOMPARE(awaitTask(LinuxSecretStore(kService, kKey).read()), typedKey);

        // The field is empty again, and nothing in the step reads as the key.
        QCOMPARE(text(QStringLiteral("apiKeyField")), QString());
        // The same search found the key while it was typed, so finding nothing now means that it
        // is gone, not that the search misses the field.
        QVERIFY(!everything().contains(typedKey));

        // A fresh step over the saved state opens on the remote card, the key still out of sight.
        m_window.reset();
        // Lets the work left by the old window finish before a new one is made.
        settlePostedEvents();
        showStep();
        QVERIFY(item(QStringLiteral("remotePanel"))->isVisible());
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::remote);
        // Dots in the placeholder show that a key is stored, while the field's own text stays free
        // of it.
        QCOMPARE(item(QStringLiteral("apiKeyField"))->property("placeholderText").toString(), u"••••");
        QVERIFY(!everything().contains(typedKey));
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The test destroys its only window halfway through; without this, closing the last window
    // could end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    // The style has to be chosen before any QML that imports the controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // Made after the application object and destroyed before it, so its members live only while
    // there is an application.
    OnboardingAIKeyringTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_onboardingaikeyring.moc"
