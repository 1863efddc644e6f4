/*
 * Exercises the behaviour the contract interfaces and value types bring along themselves:
 * inherited default methods, range clamping, equality and hashing. Small doubles implement what
 * the tests need, and the test slots then call inherited methods, mostly through a base reference,
 * so that the defaults run against the doubles' answers. QCoro::waitFor turns each coroutine back
 * into a blocking call, and failureOf turns an expected SovriError into a value that can be
 * compared. Each slot builds its own objects, so the slots can run in any order.
 */
#include "core/contracts/Contracts.h"
#include "core/model/SovriError.h"

#include <QTest>

#include <stdexcept>

using namespace sovri;

namespace {

// Provides only what the rule-based service provides, taking the four defaults.
class RuleBasedIntelligence final : public IntelligenceProcessing {
public:
    QCoro::Task<> prepare(QString, CancellationToken) override { co_return; }
    QCoro::Task<IntelligenceResult> process(IntelligenceRequest request, CancellationToken) override
    {
        co_return IntelligenceResult{.text = request.transcript};
    }
    QCoro::Task<LocalModelStatus> modelStatus() override { co_return LocalModelStatus{}; }
};

// Left open for derivation, and without resourceStatus or prepareResources, so both answers come
// from the contract unless a subclass steps in.
class ScriptedSpeech : public SpeechTranscribing {
public:
    QCoro::Task<QList<AudioInputDevice>> availableInputDevices() override { co_return {}; }
    QCoro::Task<EventStream<SpeechEvent>> start(QString, std::optional<QString>, bool, bool, bool,
                                                MilestoneCallback) override
    {
        // The unbounded buffer lets the event be pushed before anyone reads; it waits in the
        // stream until the caller awaits next().
        auto [stream, producer] = EventStream<SpeechEvent>::make(EventStreamBuffering::unbounded());
        producer.push(SpeechEvent::partial(u"你好"_qs));
        // A structured binding is not moved implicitly on return, so the std::move is needed to
        // hand the stream over without a copy.
        co_return std::move(stream);
    }
    QCoro::Task<SpeechTranscription> stop() override { co_return SpeechTranscription{}; }
    QCoro::Task<> cancel() override { co_return; }
};

// Overrides resourceStatus only: prepareResources must follow it.
class DownloadingSpeech final : public ScriptedSpeech {
public:
    QCoro::Task<LanguageResourceStatus> resourceStatus(QString locale) override
    {
        co_return LanguageResourceStatus{.state = LanguageResourceState::downloading,
                                         .sourceLanguageIdentifier = locale,
                                         .targetLanguageIdentifier = std::nullopt,
                                         .message = u"下载中"_qs};
    }
};

// The using-declaration keeps the contract's other deliver overloads visible on this type; the
// override below would hide them by name.
class RecordingDeliverer final : public TextDelivering {
public:
    using TextDelivering::deliver;
    QCoro::Task<TextDeliveryReceipt> deliver(QString text, CapturedContext to, bool, TextDeliveryTargetPolicy,
                                             std::function<void()> onCommit) override
    {
        // Thrown before onCommit, so a rejected text never reports a commit. The exception is kept
        // in the task and surfaces when the caller awaits it.
        if (text.isEmpty())
            throw SovriError::insertionFailed(u"空"_qs);
        // Called without a check: an empty std::function would throw std::bad_function_call here.
        // A caller that passes no callback therefore succeeds only if the contract fills in a
        // callable one.
        onCommit();
        co_return TextDeliveryReceipt{.context = to};
    }
};

class ScriptedLoginItem final : public LoginItemManaging {
public:
    bool enabled = false;
    bool failSet = false;
    int setCalls = 0;
    bool isEnabled() override { return enabled; }
    void setEnabled(bool value) override
    {
        // Counted before the failure check, so a failed attempt counts too, while enabled keeps
        // its old value.
        ++setCalls;
        if (failSet)
            throw std::runtime_error("autostart folder is read-only");
        enabled = value;
    }
};

// The SovriError an awaited task failed with, if any.
template<typename T> std::optional<SovriError> failureOf(QCoro::Task<T> task)
{
    // Stays empty when the task succeeds, which is why callers check it with QVERIFY before
    // reading kind or reason.
    std::optional<SovriError> failure;
    // The lambda captures by reference, which holds because waitFor blocks until the coroutine
    // ends, while the closure and both locals are still alive.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (const SovriError& error) {
            failure = error;
        }
    }());
    return failure;
}

}  // namespace

class ContractsTest : public QObject {
    Q_OBJECT

private slots:
    void intelligenceDefaults()
    {
        RuleBasedIntelligence service;
        IntelligenceProcessing& intelligence = service;
        QCoro::waitFor(intelligence.pauseLocalModelPreparation());
        QCoro::waitFor(intelligence.discardLocalModelDownload());

        const DictionaryLearningRequest request(IntelligenceMode::local, std::nullopt, u"a"_qs, u"b"_qs, std::nullopt,
                                                std::nullopt, u"Kate"_qs, std::nullopt);
        const auto classify = failureOf(intelligence.classifyCorrection(request, CancellationToken::none()));
        QVERIFY(classify);
        QCOMPARE(classify->kind(), SovriError::Kind::modelUnavailable);
        // The wording is compared as well as the kind, so editing a default's message means
        // editing this test.
        QCOMPARE(classify->reason(), u"当前智能服务不支持自动词典学习"_qs);

        const auto test = failureOf(intelligence.testRemoteConnection(RemoteProviderConfiguration(), CancellationToken::none()));
        QVERIFY(test);
        QCOMPARE(test->kind(), SovriError::Kind::remoteUnavailable);
        QCOMPARE(test->reason(), u"当前智能服务没有配置远程模型运行时"_qs);
    }

    void speechResourceDefaults()
    {
        ScriptedSpeech plain;
        const auto status = QCoro::waitFor(plain.resourceStatus(u"zh_CN"_qs));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(status, (LanguageResourceStatus{LanguageResourceState::ready, u"zh_CN"_qs, std::nullopt,
                                                 u"语音资源已准备"_qs}));
        QCOMPARE(QCoro::waitFor(plain.prepareResources(u"en_US"_qs)).sourceLanguageIdentifier, u"en_US"_qs);

        DownloadingSpeech own;
        SpeechTranscribing& speech = own;
        // prepareResources is not overridden, so "downloading" can only come from the contract's
        // version asking the virtual resourceStatus. A fixed "ready" answer would fail here.
        QCOMPARE(QCoro::waitFor(speech.prepareResources(u"ja_JP"_qs)).state, LanguageResourceState::downloading);

        // The stream a contract hands back is consumed like any other.
        std::optional<SpeechEvent> first;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            auto events = co_await speech.start(u"zh_CN"_qs, std::nullopt, false, false, false, {});
            first = co_await events.next();
        }());
        QCOMPARE(first, std::optional(SpeechEvent::partial(u"你好"_qs)));
    }

    void deliveringWithoutACommitCallback()
    {
        RecordingDeliverer deliverer;
        TextDelivering& delivery = deliverer;
        const CapturedContext target{.applicationName = u"Kate"_qs};
        const auto receipt =
            QCoro::waitFor(delivery.deliver(u"你好"_qs, target, false, TextDeliveryTargetPolicy{}));
        QCOMPARE(receipt.context, target);
        // The empty text has to travel through the short form to the override, whose exception
        // must come back unchanged in kind.
        const auto failure = failureOf(delivery.deliver(QString(), target, false, TextDeliveryTargetPolicy{}));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), SovriError::Kind::insertionFailed);
    }

    void loginItemReconciliation()
    {
        ScriptedLoginItem same;
        same.enabled = true;
        // The state already matches the wanted one, so setEnabled must not be called at all.
        QCOMPARE(same.reconcileAfterIdentityMigration(true), LoginItemIdentityMigrationStatus::completed);
        QCOMPARE(same.setCalls, 0);

        ScriptedLoginItem differing;
        QCOMPARE(differing.reconcileAfterIdentityMigration(true), LoginItemIdentityMigrationStatus::completed);
        QCOMPARE(differing.setCalls, 1);
        QVERIFY(differing.enabled);

        ScriptedLoginItem failing;
        failing.failSet = true;
        // A failure in setEnabled has to reach the caller as an exception, not be turned into a
        // status.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, failing.reconcileAfterIdentityMigration(true));
    }

    void pageRequestsClamp_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("expectedOffset");
        QTest::addColumn<int>("expectedLimit");
        QTest::addColumn<QString>("expectedSearch");
        // Offset -3 rises to 0, limit 0 rises to the minimum of 1, and the search text loses its
        // outer whitespace. The last row shows that inner spaces stay.
        QTest::newRow("all out of range") << -3 << 0 << u" note\n"_qs << 0 << 1 << u"note"_qs;
        QTest::newRow("too large") << 10 << 500 << u""_qs << 10 << 200 << u""_qs;
        QTest::newRow("at the maximum") << 0 << 200 << u"  "_qs << 0 << 200 << u""_qs;
        QTest::newRow("negative limit") << 0 << -7 << u"a b"_qs << 0 << 1 << u"a b"_qs;
    }
    void pageRequestsClamp()
    {
        // QFETCH and QTEST look columns up by name, so these names and types must match those
        // added in pageRequestsClamp_data.
        QFETCH(int, offset);
        QFETCH(int, limit);
        QFETCH(QString, search);
        const HistoryPageRequest request(offset, limit, search, CaptureMode::ask);
        QTEST(request.offset(), "expectedOffset");
        QTEST(request.limit(), "expectedLimit");
        QTEST(request.searchText(), "expectedSearch");
        QCOMPARE(request.mode(), std::optional(CaptureMode::ask));
    }

    void pageDefaultsAndTotals()
    {
        const HistoryPageRequest standard;
        QCOMPARE(standard.limit(), HistoryPageRequest::defaultLimit);
        // Pins the number itself; the line above would still pass if the constant changed.
        QCOMPARE(standard.limit(), 50);
        QVERIFY(!standard.mode());
        // A negative total is raised to 0, while 7 passes through unchanged.
        QCOMPARE(HistoryPage({}, -1, false).totalCount(), 0);
        QCOMPARE(HistoryPage({}, 7, true).totalCount(), 7);
    }

    void applicationDescriptorsCompareIconBytes()
    {
        const ApplicationDescriptor a{.bundleIdentifier = u"org.kde.kate"_qs, .name = u"Kate"_qs,
                                      .iconData = QByteArray("\x89PNG-1")};
        ApplicationDescriptor b = a;
        b.iconData = QByteArray("\x89PNG-2");
        QVERIFY(!(a == b));
        ApplicationDescriptor c = a;
        // Building from pointer and size makes a deep copy, so equality must come from the bytes
        // and not from a shared buffer.
        c.iconData = QByteArray(a.iconData->constData(), a.iconData->size());  // another buffer
        QVERIFY(a == c);
        QCOMPARE(qHash(a), qHash(c));
        QCOMPARE(a.id(), u"org.kde.kate"_qs);
    }

    void theDiscardingObserverIgnoresEverything()
    {
        DiscardingCaptureTraceObserver discarding;
        CaptureTraceObserving& observer = discarding;
        const CaptureTrace trace(QUuid::createUuid(), CaptureMode::dictation, IntelligenceMode::raw,
                                 MonotonicClock::now(), MonotonicClock::now());
        // Nothing can be observed afterwards; the calls pass by returning normally.
        observer.captureTraceDidBegin(trace);
        observer.captureTrace(trace.id(), CaptureMilestone::listening, 0.5);
        observer.captureTraceDidFinish(trace);
        observer.dictionaryLearningDidClassify(0.25, 2, 1);
        // Checked at compile time, so a contract that loses its last pure virtual method breaks
        // the build instead of a test run.
        static_assert(std::is_abstract_v<HistoryRepository> && std::is_abstract_v<PreferencesRepository>
                      && std::is_abstract_v<HotkeyMonitoring> && !std::is_copy_constructible_v<HotkeyMonitoring>);
    }
};

// Creates a QCoreApplication without needing a display, which gives waitFor the event loop it
// relies on.
QTEST_GUILESS_MAIN(ContractsTest)
#include "tst_contracts.moc"
