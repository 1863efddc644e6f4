// The HUD's decisions over session states: row, layout key, timer, texts, summary and the
// announcements of state changes and of a resting transcript.
#include "app/hud/CaptureHUDModel.h"
#include "app/hud/HUDApplicationIconProvider.h"

#include "app/session/AppSession.h"
#include "tests/support/session/SessionFixture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

using namespace sovri;
using namespace std::chrono_literals;

using Stage = std::function<void(AppSession&)>;
// The tables hold stages as column values, and QTest::addColumn and QFETCH take a type only once
// it is declared to the meta-type system.
Q_DECLARE_METATYPE(Stage)
Q_DECLARE_METATYPE(QList<Stage>)

namespace {

// Builds the session that a stage puts in place. The UUID is new on every call, so two stages in a
// row give two different sessions, not one that moves on. Code that needs the id must read it from
// the active session, as committed() does.
CaptureSession capture(CaptureMode mode, IntelligenceMode intelligence = IntelligenceMode::raw,
                       std::optional<QString> bundleIdentifier = QStringLiteral("org.gnome.TextEditor"))
{
    CapturedContext context;
    context.applicationName = QStringLiteral("Text Editor");
    context.bundleIdentifier = std::move(bundleIdentifier);
    // A translation alone carries a target language, "en"; other modes pass nullopt. The
    // languagePairText rows rest on this: "中 → EN" for a translation, null for a dictation.
    return CaptureSession(QUuid::createUuid(), mode, QDateTime::currentDateTimeUtc(), std::move(context),
                          mode == CaptureMode::translation ? std::optional<QString>(QStringLiteral("en")) : std::nullopt,
                          intelligence, std::nullopt, std::nullopt, std::nullopt);
}

// Stages, each a step a capture takes; composed in the tables.
Stage arming(bool waitingForResources)
{
    // The phase is left as it was. That lets a table put arming over a failed phase and check that
    // the start wins over the old error.
    return [=](AppSession& s) {
        s.setActiveSession(capture(CaptureMode::dictation));
        s.setStartingCapture(true);
        s.setWaitingForSpeechResources(waitingForResources);
    };
}

Stage listening(CaptureMode mode, QString transcript = {}, double elapsed = 0)
{
    // Both starting flags are cleared, so this stage can follow arming() on the same session. The
    // hands-free flag and the silence warning are left alone: handsFree() and silence() go after
    // it to add them. The transcript and the elapsed time are overwritten even when the defaults
    // are used.
    return [=](AppSession& s) {
        s.setActiveMode(mode);
        s.setActiveSession(capture(mode));
        s.setStartingCapture(false);
        s.setWaitingForSpeechResources(false);
        s.setPhase(CapturePhase::listening);
        s.setPartialTranscript(transcript);
        s.setCaptureElapsed(elapsed);
    };
}

Stage then(Stage first, Stage next)
{
    // Both stages are copied into the closure, because the table keeps the result long after the
    // arguments are gone. They run in order with no turn of the event loop between them, so
    // announcements() sees the pair as one step. Order matters where the second reads what the
    // first set, as with processing() and committed().
    return [=](AppSession& s) {
        first(s);
        next(s);
    };
}

Stage handsFree()
{
    return [](AppSession& s) { s.setHandsFreeCapture(true); };
}

Stage silence(std::optional<QString> device = std::nullopt)
{
    return [=](AppSession& s) {
        s.setSilenceWarningVisible(true);
        s.setSilenceWarningDeviceName(device);
    };
}

Stage processing(CaptureMode mode, IntelligenceMode intelligence, CapturePhase phase = CapturePhase::enhancing)
{
    // Puts in a new session with the given intelligence mode, since that mode helps choose between
    // the polishing and the flat row. Transcript and elapsed time from an earlier listening() stay
    // in the session.
    return [=](AppSession& s) {
        s.setActiveMode(mode);
        s.setActiveSession(capture(mode, intelligence));
        s.setStartingCapture(false);
        s.setPhase(phase);
    };
}

Stage committed()
{
    // Takes the id from the active session and so must run after a stage that sets one. The id has
    // to match the session on show, which a freshly built capture() would not.
    return [](AppSession& s) { s.setCommittedTextDeliverySessionID(s.activeSession()->id()); };
}

Stage feedback(std::optional<HUDDeliveryFeedback> value)
{
    return [=](AppSession& s) { s.setHudDeliveryFeedback(value); };
}

Stage ended(CapturePhase phase, std::optional<QString> error = std::nullopt)
{
    // The session goes first, then the phase, then the error text, so a model already attached
    // passes through a failed phase without text. The last call also wipes an older error when
    // none is given; englishTexts() uses this to get from "device busy" back to the default
    // message.
    return [=](AppSession& s) {
        s.setActiveSession(std::nullopt);
        s.setPhase(phase);
        s.setCaptureError(error);
    };
}

Stage recovery(bool copied, bool present = true)
{
    // With present false the notice is taken down and copied has no effect.
    return [=](AppSession& s) {
        s.setRecoveryPresentation(present ? std::optional(RecoveryPresentation{QUuid::createUuid(), QStringLiteral("Text Editor"),
                                                                               QStringLiteral("文本"), QString(), copied})
                                          : std::nullopt);
    };
}

Stage toast(qint64 count, bool present = true)
{
    // Makes as many ids as corrections, so that list and count agree. One correction is shown as
    // the pair "lerning" and "learning"; with three the texts give the count and no pair. With
    // present false the toast is removed, whatever the count.
    return [=](AppSession& s) {
        QList<QUuid> ids;
        for (qint64 i = 0; i < count; ++i)
            ids.append(QUuid::createUuid());
        s.setDictionaryLearningToast(present ? std::optional(DictionaryLearningToast{QUuid::createUuid(), ids,
                                                                                      QStringLiteral("lerning"),
                                                                                      QStringLiteral("learning"),
                                                                                      QStringLiteral("Text Editor"), count})
                                             : std::nullopt);
    };
}

Stage stopHint(const QString& shortcut)
{
    // Replaces the whole hotkey list with a single dictate shortcut, whose display name is what
    // hintText() must return. It changes preferences and not the capture, so it can run before or
    // after listening().
    return [=](AppSession& s) {
        s.modifyPreferences([&](UserPreferences& p) {
            p.hotkeys = {HotkeyDefinition{.action = HotkeyAction::dictate, .keyCode = 9, .displayName = shortcut}};
            p.handsFreeStopHintUseCount = 3;
        });
    };
}

}  // namespace

// The data-driven tests share one pattern: a stage brings the session into a state, the model is
// attached, and its answers are compared with the row. The model is made without a session, so a
// test chooses whether to attach it before or after the state is reached, and both orders are
// checked.
class HUDModelTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_fixture.make();
        m_model = std::make_unique<CaptureHUDModel>();
    }
    void cleanup()
    {
        // The model goes before the fixture because it is attached to the fixture's session and
        // waits on its clock. A test may already have dropped it, as transcriptAtTheStart() does;
        // resetting an empty pointer does nothing.
        m_model.reset();
        // Cancelled sleeps end from the event loop, before their clock goes.
        QCoreApplication::processEvents();
        m_fixture.reset();
    }

    void decisions_data()
    {
        // Expected enum values are written as case names; decisions() turns the model's values
        // into the same names before comparing. The last four columns are the fields of the layout
        // key besides its content.
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<QString>("visualState");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("showsTimer");
        QTest::addColumn<bool>("showsHint");
        QTest::addColumn<bool>("showsCancel");
        QTest::addColumn<QString>("liveText");
        using M = CaptureMode;
        using I = IntelligenceMode;
        // White space at both ends on purpose: the rows expect "明天见", so the live text must come
        // out trimmed.
        const QString transcript = QStringLiteral("  明天见\n");
        QTest::newRow("idle") << Stage([](AppSession&) {}) << "idleHidden" << "flat" << "Sovri 已就绪" << false << false
                              << false << "";
        QTest::newRow("arming") << arming(false) << "arming" << "flat" << "正在准备麦克风" << false << false << false << "";
        QTest::newRow("arming for speech resources")
            << arming(true) << "arming" << "preparingSpeech" << "正在准备语音资源" << false << false << false << "";
        QTest::newRow("a start over a failed phase arms")
            << then(ended(CapturePhase::failed, QStringLiteral("麦克风不可用")), arming(false)) << "arming" << "flat"
            << "正在准备麦克风" << false << false << false << "";
        QTest::newRow("listening") << listening(M::dictation) << "listening" << "listening" << "正在听写" << false
                                   << false << false << "";
        // A transcript of nothing but white space counts as none, so the row stays "listening" and
        // does not become an empty "liveText".
        QTest::newRow("listening, blank transcript")
            << listening(M::dictation, QStringLiteral(" \n\t ")) << "listening" << "listening" << "正在听写" << false
            << false << false << "";
        // Five seconds is the first moment with a timer. The rows that leave elapsed at 0 expect
        // none.
        QTest::newRow("live text, timer from 5 s")
            << listening(M::dictation, transcript, 5) << "listening" << "liveText" << "正在听写" << true << false
            << false << "明天见";
        // The transcript is set, yet the live text in the layout key is empty: the silence row
        // replaces it and does not sit beside it. The timer is independent of that choice and
        // stays, as 6 s is past the 5 s mark.
        QTest::newRow("silence wins over the transcript")
            << then(listening(M::dictation, transcript, 6), silence()) << "listening" << "silence" << "没有听到声音"
            << true << false << false << "";
        QTest::newRow("translation") << listening(M::translation) << "listening" << "listening" << "正在翻译" << false
                                     << false << false << "";
        QTest::newRow("hands-free dictation")
            << then(listening(M::dictation), handsFree()) << "listening" << "listening" << "已锁定，免按住听写进行中"
            << false << true << false << "";
        QTest::newRow("hands-free translation")
            << then(listening(M::translation), handsFree()) << "listening" << "listening" << "已锁定，免按住翻译进行中"
            << false << true << false << "";
        // No shortcut for a plain ask: no hint.
        QTest::newRow("hands-free ask") << then(listening(M::ask), handsFree()) << "listening" << "listening"
                                        << "已锁定，免按住指令进行中" << false << false << false << "";
        // Inside out this runs stopHint, listening, then handsFree. At 7 s the timer is due as
        // well, so live text, timer and hint all show at once.
        QTest::newRow("hands-free with the stop hint")
            << then(then(stopHint(QStringLiteral("Fn")), listening(M::dictation, transcript, 7)), handsFree())
            << "listening" << "liveText" << "已锁定，免按住听写进行中" << true << true << false << "明天见";
        QTest::newRow("polishing a dictation")
            << processing(M::dictation, I::remote) << "processing" << "polishing" << "正在处理听写" << false << false
            << true << "";
        // Intelligence mode decides for a dictation: raw has no polishing row and with it no
        // cancel, while remote and local have both.
        QTest::newRow("a raw dictation stays flat")
            << processing(M::dictation, I::raw, CapturePhase::transcribing) << "processing" << "flat" << "正在处理听写"
            << false << false << false << "";
        // A translation gets the polishing row and cancel even in raw mode, unlike a dictation.
        QTest::newRow("translating") << processing(M::translation, I::raw) << "processing" << "polishing" << "正在翻译"
                                     << false << false << true << "";
        // An ask stays flat with no cancel even when its intelligence mode is local, so mode is
        // weighed before intelligence.
        QTest::newRow("ask") << processing(M::ask, I::local) << "processing" << "flat" << "正在处理" << false << false
                             << false << "";
        QTest::newRow("inserting, not yet committed")
            << processing(M::dictation, I::local, CapturePhase::inserting) << "processing" << "polishing"
            << "正在处理听写" << false << false << true << "";
        // The inserting phase alone keeps cancel, as the row above shows. It goes when the
        // committed id is that of the active session, and the polishing row stays on.
        QTest::newRow("committed: no cancel")
            << then(processing(M::dictation, I::local, CapturePhase::inserting), committed()) << "processing"
            << "polishing" << "正在处理听写" << false << false << false << "";
        // Delivered feedback hides the HUD although the session is still active and the phase
        // still inserting, so feedback is weighed ahead of the phase.
        QTest::newRow("committed, delivered: hidden")
            << then(processing(M::dictation, I::local, CapturePhase::inserting), feedback(HUDDeliveryFeedback::delivered))
            << "idleHidden" << "flat" << "Sovri 已就绪" << false << false << false << "";
        QTest::newRow("raw fallback over a toast")
            << then(then(ended(CapturePhase::success), toast(1)), feedback(HUDDeliveryFeedback::deliveredRawFallback))
            << "deliveredRawFallback" << "deliveredRawFallback" << "AI 未响应，已写入原文" << false << false << false
            << "";
        QTest::newRow("error") << ended(CapturePhase::failed, QStringLiteral("麦克风不可用")) << "error" << "error"
                               << "麦克风不可用" << false << false << false << "";
        QTest::newRow("error without text") << ended(CapturePhase::failed) << "error" << "error" << "听写失败，可以重试"
                                            << false << false << false << "";
        // Failed phase, toast and recovery are all present here, and recovery wins over the other
        // two.
        QTest::newRow("recovery over a toast")
            << then(then(ended(CapturePhase::failed), toast(2)), recovery(true)) << "recovery" << "recovery"
            << "写入失败，内容已复制到剪贴板" << false << false << false << "";
        QTest::newRow("recovery, copy failed")
            << then(ended(CapturePhase::failed), recovery(false)) << "recovery" << "recovery"
            << "写入失败，未能复制到剪贴板" << false << false << false << "";
        QTest::newRow("learned") << then(ended(CapturePhase::idle), toast(1)) << "dictionaryLearned"
                                 << "dictionaryLearned" << "已将修正加入词典" << false << false << false << "";
    }
    void decisions()
    {
        QFETCH(Stage, stage);
        AppSession& session = *m_fixture.session;
        stage(session);
        // Attached after the stage has run, so setSession() must work everything out from the
        // state it finds, with no change signal to help it.
        m_model->setSession(&session);
        QTEST(json::caseName(m_model->visualState()), "visualState");
        QTEST(json::caseName(m_model->content()), "content");
        QTEST(m_model->accessibilitySummary(), "summary");
        const HUDLayoutKey& key = m_model->layoutKey();
        QCOMPARE(key.content, m_model->content());
        QTEST(key.showsTimer, "showsTimer");
        QTEST(key.showsHint, "showsHint");
        QTEST(key.showsCancel, "showsCancel");
        QTEST(key.liveText, "liveText");
        QCOMPARE(m_model->showsTimer(), key.showsTimer);
        QCOMPARE(m_model->showsCancel(), key.showsCancel);
        // The model follows the session: the same state reached after the model exists decides alike.
        CaptureHUDModel late;
        // The fixture is set up again for the second half. From here on the session is fetched
        // through the fixture, and the reference taken at the top is no longer used.
        m_fixture.make();
        // Attached while the new session is still idle; the stage then runs, so this model can
        // reach the same answers only by following the session's changes.
        late.setSession(m_fixture.session.get());
        stage(*m_fixture.session);
        QCOMPARE(late.layoutKey(), key);
        QCOMPARE(late.accessibilitySummary(), m_model->accessibilitySummary());
        QCOMPARE(late.visualState(), m_model->visualState());
        // Lets go of the session while it still exists. The second model ends with this function,
        // before cleanup() takes the fixture down.
        m_model->setSession(nullptr);
    }

    void timerReadout_data()
    {
        QTest::addColumn<QString>("visualState");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("text");  // empty: no readout
        QTest::addColumn<bool>("warning");
        QTest::newRow("4.9 s") << "listening" << 4.9 << "" << false;
        // From 5 s up to 480 s the readout counts up in whole seconds with the fraction cut off:
        // 65.5 gives 1:05 and 479.9 gives 7:59, not 8:00.
        QTest::newRow("5 s") << "listening" << 5.0 << "0:05" << false;
        QTest::newRow("65.5 s") << "listening" << 65.5 << "1:05" << false;
        QTest::newRow("479.9 s") << "listening" << 479.9 << "7:59" << false;
        // At 480 s the readout turns into a warning and counts down to 540 s: 540 - 480 leaves 60
        // s, shown as 1:00, and 539 leaves 0:01. Past 540 it stays at 0:00 and never goes
        // negative.
        QTest::newRow("480 s") << "listening" << 480.0 << "1:00" << true;
        QTest::newRow("539 s") << "listening" << 539.0 << "0:01" << true;
        QTest::newRow("540 s") << "listening" << 540.0 << "0:00" << true;
        QTest::newRow("beyond the limit") << "listening" << 900.0 << "0:00" << true;
        // NaN must give no readout. It compares false with any bound, so a test written as "below
        // 5, then none" would let it through.
        QTest::newRow("not a number") << "listening" << std::numeric_limits<double>::quiet_NaN() << "" << false;
        // Thirty seconds would be enough while listening; other states have no timer however long
        // the capture has run.
        QTest::newRow("processing") << "processing" << 30.0 << "" << false;
        QTest::newRow("arming") << "arming" << 30.0 << "" << false;
    }
    void timerReadout()
    {
        QFETCH(QString, visualState);
        QFETCH(double, elapsed);
        QFETCH(QString, text);
        QFETCH(bool, warning);
        // timerReadout() is called without a model or a session, so the limits are tested on their
        // own. The result of caseNamed is dereferenced at once, which means a row must use a name
        // the enum really has.
        const auto readout =
            CaptureHUDModel::timerReadout(*json::caseNamed<CaptureHUDVisualState>(visualState), elapsed);
        // An empty expected text means no readout at all, so a readout that exists but has an
        // empty text fails here.
        QCOMPARE(readout.has_value(), !text.isEmpty());
        if (readout) {
            QCOMPARE(readout->text, text);
            QCOMPARE(readout->warning, warning);
        }
    }

    // The readout ticks with the session and narrows the live line.
    void timerFollowsTheSession()
    {
        AppSession& session = *m_fixture.session;
        listening(CaptureMode::dictation, QStringLiteral("你好"), 4)(session);
        m_model->setSession(&session);
        // The spies start after setSession(), so the changes made by attaching are not counted.
        QSignalSpy timer(m_model.get(), &CaptureHUDModel::timerChanged);
        QSignalSpy key(m_model.get(), &CaptureHUDModel::layoutKeyChanged);
        // Four seconds: no timer and no hint, so the live line has its full 400.
        QCOMPARE(m_model->liveTextMaximumWidth(), 400.0);
        session.setCaptureElapsed(4.5);
        QCOMPARE(timer.count(), 0);
        session.setCaptureElapsed(5.2);
        QCOMPARE(m_model->timerText(), QStringLiteral("0:05"));
        // The timer takes 48 from the live line: 400 - 48 = 352. It appeared with this step, which
        // is also the one change of the layout key counted below.
        QCOMPARE(m_model->liveTextMaximumWidth(), 352.0);
        QCOMPARE(key.count(), 1);
        session.setCaptureElapsed(5.7);  // same readout: nothing changes
        QCOMPARE(timer.count(), 1);
        session.setCaptureElapsed(481);
        // Past 480 s the time left is shown: 540 - 481 = 59.
        QCOMPARE(m_model->timerText(), QStringLiteral("0:59"));
        QVERIFY(m_model->timerWarning());
        QCOMPARE(key.count(), 1);  // the readout's text is no part of the layout key
        stopHint(QStringLiteral("Fn"))(session);
        handsFree()(session);
        QVERIFY(m_model->showsHint());
        QCOMPARE(m_model->hintText(), QStringLiteral("Fn"));
        // The hint takes another 32: 400 - 48 - 32 = 320.
        QCOMPARE(m_model->liveTextMaximumWidth(), 320.0);
        session.setCaptureElapsed(1);
        // Back at 1 s the timer is gone and the hint remains: 400 - 32 = 368.
        QCOMPARE(m_model->liveTextMaximumWidth(), 368.0);
    }

    void texts_data()
    {
        // Each row names one property of the model and its value. A null variant made from nullptr
        // means the property has no value; a QString() means an empty text. The two are kept apart
        // in texts().
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("silence") << then(listening(CaptureMode::dictation), silence()) << "silenceMessage"
                                 << QVariant(u"没有听到声音"_qs);
        QTest::newRow("silence with the microphone")
            << then(listening(CaptureMode::dictation), silence(QStringLiteral("USB Mic"))) << "silenceMessage"
            << QVariant(u"USB Mic · 没有听到声音"_qs);
        QTest::newRow("silence row's status")
            << then(listening(CaptureMode::dictation), silence(QStringLiteral("USB Mic"))) << "statusText"
            << QVariant(u"USB Mic · 没有听到声音"_qs);
        QTest::newRow("preparing speech's status") << arming(true) << "statusText" << QVariant(u"正在准备语音资源"_qs);
        QTest::newRow("listening has no status") << listening(CaptureMode::dictation) << "statusText" << QVariant(QString());
        QTest::newRow("polishing") << processing(CaptureMode::dictation, IntelligenceMode::local) << "shimmerText"
                                   << QVariant(u"AI 润色中…"_qs);
        QTest::newRow("translating") << processing(CaptureMode::translation, IntelligenceMode::raw) << "shimmerText"
                                     << QVariant(u"翻译中…"_qs);
        // The markup must come out as it went in: the model neither strips nor escapes an error
        // text.
        QTest::newRow("error row") << ended(CapturePhase::failed, QStringLiteral("<b>麦克风</b>不可用")) << "errorMessage"
                                   << QVariant(u"<b>麦克风</b>不可用"_qs);
        // Without an error text the row says that no sound was heard, while the accessibility
        // summary for the same state in decisions_data() says that the dictation failed and can be
        // retried.
        QTest::newRow("error row without text") << ended(CapturePhase::failed) << "errorMessage"
                                                << QVariant(u"没有听到声音"_qs);
        QTest::newRow("recovery") << then(ended(CapturePhase::failed), recovery(true)) << "recoveryMessage"
                                  << QVariant(u"未能写入 Text Editor，已复制"_qs);
        QTest::newRow("recovery, copy failed") << then(ended(CapturePhase::failed), recovery(false)) << "recoveryMessage"
                                               << QVariant(u"未能写入 Text Editor，未能复制"_qs);
        QTest::newRow("no recovery") << ended(CapturePhase::failed) << "recoveryMessage" << QVariant(QString());
        QTest::newRow("one correction: the pair") << toast(1) << "learnedPhrase" << QVariant(u"lerning"_qs);
        QTest::newRow("one correction: no count") << toast(1) << "learnedCountText" << QVariant(QString());
        QTest::newRow("three corrections") << toast(3) << "learnedCountText" << QVariant(u"已学会 3 项修正"_qs);
        QTest::newRow("three corrections: no pair") << toast(3) << "learnedReplacement" << QVariant(QString());
        QTest::newRow("language pair") << listening(CaptureMode::translation) << "languagePairText"
                                       << QVariant(u"中 → EN"_qs);
        QTest::newRow("no pair for a dictation") << listening(CaptureMode::dictation) << "languagePairText"
                                                 << QVariant::fromValue(nullptr);
        QTest::newRow("target application") << listening(CaptureMode::dictation) << "targetApplicationId"
                                            << QVariant(u"org.gnome.TextEditor"_qs);
        // ended() clears the active session, and the target application's id goes with it.
        QTest::newRow("no target without a capture") << ended(CapturePhase::failed) << "targetApplicationId"
                                                     << QVariant::fromValue(nullptr);
        // The action is offered while listening is held by hand. The two rows after this one take
        // away one condition each: already hands-free, and no longer listening.
        QTest::newRow("hands-free action while holding") << listening(CaptureMode::dictation) << "acceptsHandsFreeAction"
                                                         << QVariant(true);
        QTest::newRow("no hands-free action when hands-free")
            << then(listening(CaptureMode::dictation), handsFree()) << "acceptsHandsFreeAction" << QVariant(false);
        QTest::newRow("no hands-free action while processing")
            << processing(CaptureMode::dictation, IntelligenceMode::local) << "acceptsHandsFreeAction" << QVariant(false);
        QTest::newRow("hover tracked on the toast") << toast(1) << "tracksHover" << QVariant(true);
        QTest::newRow("hover ignored on the error") << ended(CapturePhase::failed) << "tracksHover" << QVariant(false);
    }
    void texts()
    {
        QFETCH(Stage, stage);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        stage(*m_fixture.session);
        m_model->setSession(m_fixture.session.get());
        const QVariant actual = m_model->property(property.toUtf8().constData());
        // Compared first because a nullptr row asks just for null, and the property's own type
        // need not match. In Qt 6 a variant holding an empty QString is not null, so those rows go
        // on to the full comparison. An unknown property name also reads as null, so names in the
        // null rows must match the model exactly.
        QCOMPARE(actual.isNull(), expected.isNull());
        if (!expected.isNull())
            QCOMPARE(actual, expected);
    }

    // English for the interface language: the format keys are filled in one pass.
    void englishTexts()
    {
        AppSession& session = *m_fixture.session;
        session.modifyPreferences([](UserPreferences& p) { p.appLanguage = AppLanguage::english; });
        // The device name itself contains %1. If the texts were filled by chained arg() calls, a
        // later call could replace that %1 too; the result must still read "%1 Mic".
        then(listening(CaptureMode::dictation), silence(QStringLiteral("%1 Mic")))(session);
        m_model->setSession(&session);
        QCOMPARE(m_model->silenceMessage(), QStringLiteral("%1 Mic · No sound was heard"));
        // The summary leaves out the device name that the row shows.
        QCOMPARE(m_model->accessibilitySummary(), QStringLiteral("No sound was heard"));
        then(ended(CapturePhase::failed), recovery(false))(session);
        QCOMPARE(m_model->recoveryMessage(), QStringLiteral("Couldn't write to Text Editor, and couldn't copy"));
        QCOMPARE(m_model->accessibilitySummary(), QStringLiteral("Couldn't write, and couldn't copy to the clipboard"));
        // The recovery notice is taken down before the toast goes up, since recovery wins over a
        // toast. The toast is removed in its turn, which leaves the failed phase alone to decide
        // the error texts below.
        recovery(true, false)(session);
        toast(4)(session);
        QCOMPARE(m_model->learnedCountText(), QStringLiteral("Learned 4 corrections"));
        toast(0, false)(session);
        // The session's messages are Chinese, composed from templates: the row and the summary
        // render them piece by piece; a text no table knows stays as it stands.
        ended(CapturePhase::failed, QStringLiteral("语音输入失败：需要开启麦克风权限"))(session);
        QCOMPARE(m_model->errorMessage(), QStringLiteral("Voice input failed: Microphone permission is required"));
        QCOMPARE(m_model->accessibilitySummary(), m_model->errorMessage());
        ended(CapturePhase::failed, QStringLiteral("device busy (errno 16)"))(session);
        QCOMPARE(m_model->errorMessage(), QStringLiteral("device busy (errno 16)"));
        ended(CapturePhase::failed)(session);
        QCOMPARE(m_model->errorMessage(), QStringLiteral("No sound was heard"));
    }

    void announcements_data()
    {
        QTest::addColumn<Stage>("start");
        // Each entry is followed by one turn of the event loop in announcements(). Changes that
        // belong together must therefore be joined with then(), or the state between them may be
        // spoken.
        QTest::addColumn<QList<Stage>>("steps");  // the events between announcements
        QTest::addColumn<QStringList>("expected");
        using M = CaptureMode;
        using I = IntelligenceMode;
        const Stage idle = [](AppSession&) {};
        // Seven steps give four announcements. The arriving transcript, the move from enhancing to
        // inserting and the return to idle are silent, as the visual state stays the same or
        // merely hides. Arming is spoken as preparing the microphone even when it waits for speech
        // resources, unlike the summary.
        QTest::newRow("a dictation from start to delivery")
            << idle
            << QList<Stage>{arming(true), listening(M::dictation), listening(M::dictation, QStringLiteral("你好")),
                            processing(M::dictation, I::remote, CapturePhase::enhancing),
                            processing(M::dictation, I::remote, CapturePhase::inserting),
                            feedback(HUDDeliveryFeedback::delivered), ended(CapturePhase::idle)}
            << QStringList{u"正在准备麦克风"_qs, u"正在听写"_qs, u"正在处理听写"_qs, u"已写入"_qs};
        // The model is attached while already listening, and that state is not spoken. The silence
        // warning changes the row but not the visual state, so it is silent too. The cancel is
        // spoken once, and idle after it adds nothing.
        QTest::newRow("none for the first value; a cancel")
            << listening(M::dictation)
            << QList<Stage>{silence(), ended(CapturePhase::cancelled), ended(CapturePhase::idle)}
            << QStringList{u"听写已取消"_qs};
        // Hands-free is set in the same step, yet the plain "正在翻译" is spoken and not the longer
        // locked text that the summary uses.
        QTest::newRow("a hands-free translation enters listening")
            << arming(false) << QList<Stage>{then(listening(M::translation), handsFree())}
            << QStringList{u"正在翻译"_qs};
        QTest::newRow("error, retried")
            << listening(M::dictation) << QList<Stage>{ended(CapturePhase::failed), arming(false)}
            << QStringList{u"听写失败，可以重试"_qs, u"正在准备麦克风"_qs};
        QTest::newRow("error with its text")
            << listening(M::dictation) << QList<Stage>{ended(CapturePhase::failed, QStringLiteral("麦克风不可用"))}
            << QStringList{u"麦克风不可用"_qs};
        // The toast is there from the first step but covered by the raw fallback. Ending the
        // capture changes nothing on show; clearing the feedback uncovers the toast, which is
        // spoken then. Taking the toast down is silent.
        QTest::newRow("raw fallback, then the toast")
            << processing(M::dictation, I::remote)
            << QList<Stage>{then(toast(1), feedback(HUDDeliveryFeedback::deliveredRawFallback)), ended(CapturePhase::idle),
                            feedback(std::nullopt), toast(1, false)}
            << QStringList{u"AI 未响应，已写入原文"_qs, u"已将修正加入词典"_qs};
        // Recovery and failed phase arrive in one step, so the failure itself is not announced,
        // only the notice that covers it.
        QTest::newRow("recovery without a copy")
            << processing(M::dictation, I::raw, CapturePhase::inserting)
            << QList<Stage>{then(recovery(false), ended(CapturePhase::failed))}
            << QStringList{u"写入失败，未能复制到剪贴板"_qs};
        // Closing the notice steps through the error state before the phase returns to idle.
        QTest::newRow("closing a recovery notice says nothing")
            << then(ended(CapturePhase::failed), recovery(true))
            << QList<Stage>{then(recovery(true, false), ended(CapturePhase::idle))} << QStringList{};
        QTest::newRow("hidden after a notice says nothing")
            << then(ended(CapturePhase::idle), toast(1)) << QList<Stage>{toast(1, false)} << QStringList{};
    }
    void announcements()
    {
        QFETCH(Stage, start);
        QFETCH(QList<Stage>, steps);
        QFETCH(QStringList, expected);
        AppSession& session = *m_fixture.session;
        start(session);
        m_model->setSession(&session);
        // Watches from after the attach but before the first turn of the event loop, so an
        // announcement queued for the starting state would still be caught.
        QSignalSpy announced(m_model->announcer(), &HUDAnnouncer::announced);
        for (const Stage& step : steps) {
            step(session);
            // State changes are announced from the event loop. Without this turn, neighbouring
            // steps would merge and just the last state would be spoken.
            QCoreApplication::processEvents();
        }
        QStringList texts;
        for (const QList<QVariant>& arguments : announced) {
            texts.append(arguments.at(0).toString());
            QVERIFY(arguments.at(1).toBool());  // state changes are high priority
        }
        QCOMPARE(texts, expected);
        // The serial starts at 0 and goes up by one with each announcement, so it must equal the
        // number of texts.
        QCOMPARE(m_model->announcer()->serial(), expected.size());
    }

    // The transcript is read out once it has rested 0.8 s, and only while still listening.
    void transcriptAnnouncement()
    {
        AppSession& session = *m_fixture.session;
        VirtualClock& clock = *m_fixture.clock;
        listening(CaptureMode::dictation)(session);
        m_model->setSession(&session);
        QSignalSpy announced(m_model->announcer(), &HUDAnnouncer::announced);
        // Three partials come 300 ms apart, and each one starts the 800 ms wait again. The loop
        // takes 900 ms in all, so a wait that ran on from the first partial would already have
        // spoken.
        for (const char* partial : {"明天", "明天下午", "明天下午三点 "}) {
            session.setPartialTranscript(QString::fromUtf8(partial));
            clock.advance(300ms);
        }
        QCOMPARE(announced.count(), 0);
        // The last partial has rested 300 ms when the loop ends: 300 + 499 = 799, one short of the
        // limit. The next millisecond completes it.
        clock.advance(499ms);
        QCOMPARE(announced.count(), 0);
        clock.advance(1ms);
        QCOMPARE(announced.count(), 1);
        // The partial ended in a space; the announcement is trimmed. Its second argument is false,
        // as a transcript has lower priority than a state change.
        QCOMPARE(announced.at(0).at(0).toString(), QStringLiteral("明天下午三点"));
        QCOMPARE(announced.at(0).at(1).toBool(), false);

        // Only white space: nothing to read.
        session.setPartialTranscript(QStringLiteral(" \n "));
        clock.advance(2s);
        QCOMPARE(announced.count(), 1);

        // Listening ends within the wait: no transcript, only the state change.
        session.setPartialTranscript(QStringLiteral("明天见"));
        // Stops 300 ms short of the limit, so the wait is still pending when processing starts.
        clock.advance(500ms);
        processing(CaptureMode::dictation, IntelligenceMode::remote)(session);
        clock.advance(2s);
        QCOMPARE(announced.count(), 2);
        QCOMPARE(announced.at(1).at(0).toString(), QStringLiteral("正在处理听写"));
        // No wait may be left on the clock, neither one that a newer partial replaced nor the one
        // cut off by the end of listening.
        QCOMPARE(clock.sleeperCount(), 0);
    }

    // The transcript the model starts with is scheduled as if it had just arrived; a model that
    // goes away takes its pending announcement with it.
    void transcriptAtTheStart()
    {
        AppSession& session = *m_fixture.session;
        listening(CaptureMode::dictation, QStringLiteral("已经在说"))(session);
        m_model->setSession(&session);
        QSignalSpy announced(m_model->announcer(), &HUDAnnouncer::announced);
        // The wait runs from the moment of attaching, so the full 800 ms are needed even though
        // the text was there before.
        m_fixture.clock->advance(800ms);
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced.at(0).at(0).toString(), QStringLiteral("已经在说"));

        // Starts a new wait and then destroys the model inside it. The clock moves on by 1 s, past
        // the 800 ms, and must have no sleeper left that could run for a model that is gone.
        session.setPartialTranscript(QStringLiteral("还在说"));
        m_model.reset();
        m_fixture.clock->advance(1s);
        QCOMPARE(m_fixture.clock->sleeperCount(), 0);
    }

    // Each property notifies only when its value changes.
    void notifiesOnlyChanges()
    {
        AppSession& session = *m_fixture.session;
        // At 6 s the timer is already up, so the later move to 6.5 keeps the readout at 0:06 and
        // does not cross the 5 s mark.
        listening(CaptureMode::dictation, QStringLiteral("你好"), 6)(session);
        m_model->setSession(&session);
        QSignalSpy content(m_model.get(), &CaptureHUDModel::contentChanged);
        QSignalSpy state(m_model.get(), &CaptureHUDModel::visualStateChanged);
        QSignalSpy texts(m_model.get(), &CaptureHUDModel::textsChanged);
        QSignalSpy summary(m_model.get(), &CaptureHUDModel::accessibilitySummaryChanged);
        session.setAudioLevel(0.5f);
        session.setPartialTranscriptIsStable(true);
        session.setCaptureElapsed(6.5);
        // Counts cannot be negative, so a sum of 0 means that none of the four signals fired.
        QCOMPARE(content.count() + state.count() + texts.count() + summary.count(), 0);
        session.setPartialTranscript(QStringLiteral("你好吗"));
        // A longer transcript changes the live text but not the kind of row, so content stays
        // "liveText" without a signal.
        QCOMPARE(content.count(), 0);
        QCOMPARE(m_model->liveText(), QStringLiteral("你好吗"));
        silence()(session);
        // The row goes from "liveText" to "silence" and the summary with it, while the visual
        // state is "listening" before and after.
        QCOMPARE(content.count(), 1);
        QCOMPARE(summary.count(), 1);
        QCOMPARE(state.count(), 0);
    }

    // The view makes the model itself; it reads the layout key's fields and the announcer.
    void madeByQml()
    {
        // Declared first so that it is destroyed last, after the component and the object made
        // from it.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The three extra properties are bindings, so they follow only if the model sends its
        // change signals. Reading them back from C++ shows that QML can get at the layout key's
        // fields and the announcer.
        component.setData("import QtQml\nimport Sovri\nCaptureHUDModel {\n"
                          "  property string row: layoutKey.content\n"
                          "  property bool timer: layoutKey.showsTimer\n"
                          "  property int spoken: announcer.serial\n}\n",
                          QUrl(QStringLiteral("qrc:/test/Model.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The session is set at creation while it is still idle. That state is not spoken, so the
        // listening stage further down makes the first announcement and the serial ends at 1.
        std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{QStringLiteral("session"), QVariant::fromValue<QObject*>(m_fixture.session.get())}}));
        QVERIFY2(made, qPrintable(component.errorString()));
        listening(CaptureMode::dictation, QStringLiteral("你好"), 6)(*m_fixture.session);
        QCOMPARE(made->property("row").toString(), QStringLiteral("liveText"));
        QCOMPARE(made->property("timer").toBool(), true);
        // Gives the announcer its turn of the event loop; the row and timer above were already
        // right without it.
        QCoreApplication::processEvents();
        QCOMPARE(made->property("spoken").toInt(), 1);
        // Nothing in this test adds an image provider, so loading the module or making the model
        // must have registered it with the engine.
        QVERIFY(engine.imageProvider(QLatin1String(HUDApplicationIconProvider::providerId)));
    }

private:
    // Declared before the model, so that if both are still alive at the end the model is destroyed
    // first, the same order as in cleanup().
    SessionFixture m_fixture;
    std::unique_ptr<CaptureHUDModel> m_model;
};

QTEST_MAIN(HUDModelTest)
#include "tst_hudmodel.moc"
