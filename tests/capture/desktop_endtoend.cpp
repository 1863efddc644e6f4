// Dictations from the shortcut to the text in another program, over the live services in one
// headless desktop (Xvfb, openbox, the session and accessibility buses, a sound server with
// microphones): Ctrl tapped through XTest starts and finishes them, the session started as the
// program starts it; only the speech is scripted.

#include "HeadlessDesktop.h"
#include "tests/support/capture/LiveCaptureSession.h"

#include "core/model/SovriError.h"
#include "linux/accessibility/AtSpiFocusReader.h"

#include <QTest>

// Last: Xlib's macros would clash with the Qt headers.
#include "tests/hotkeys/XTestKeyPoster.h"

using namespace sovri;

class EndToEndTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LiveCaptureSession> m_live;
    std::unique_ptr<XTestKeyPoster> m_keys;

    AppSession& s() const { return *m_live->session; }
    TranscriptSpeech& speech() const { return *m_live->speech; }
    // The default shortcut of dictation: Ctrl alone, toggled on its release.
    void tapControl() { m_keys->chord({XTestKeyPoster::controlL}); }

    // Once `target` holds the focus and shows its field on the bus, as the capture's context needs,
    // and the shortcut monitor's secure-input probe, which follows the focus events, agrees. A
    // target whose field took the focus before its accessibility bridge was up sent no focus
    // event: the focus goes to its other field and back, which sends two.
    std::optional<CapturedContext> focusIn(TargetWindow& target) const
    {
        CapturedContext context = captureFocusIn(*s().dependencies().context, target);
        if (context.processIdentifier != target.pid()) {
            qWarning("The target's field never showed on the bus with the focus");
            return std::nullopt;
        }
        const auto agrees = [&] { return AtSpiFocusReader::passwordFieldFocused() == context.isSecureField; };
        for (int attempt = 0; !spinUntil(agrees, 2000); ++attempt) {
            if (attempt == 2) {
                qWarning("No focus event of the target's field reached the secure-input probe");
                return std::nullopt;
            }
            if (target.command("focus other") != "ok" || target.command("focus") != "ok")
                return std::nullopt;
        }
        return context;
    }
    static QByteArray plainText(const QString& text) { return "text/plain=" + text.toUtf8().toHex(); }

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        m_live = std::make_unique<LiveCaptureSession>();
        QVERIFY2(m_live->failure().isEmpty(), qPrintable(m_live->failure()));
        m_keys = std::make_unique<XTestKeyPoster>();
    }
    // A failed capture shows its outcome for a few seconds before the next may start.
    void init() { QVERIFY(m_live->waitForPhase(CapturePhase::idle)); }
    void cleanupTestCase()
    {
        m_keys.reset();
        m_live.reset();
    }

    // Ctrl starts, Ctrl finishes: the trimmed transcript lands after the caret of the other
    // program's line edit, and the history document holds the entry with its phase timings.
    void controlTwiceWritesTheTranscriptIntoAnotherProgram()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line"), QStringLiteral("--text"), QStringLiteral("记录：")});
        QVERIFY(target.ready());
        const std::optional<CapturedContext> context = focusIn(target);
        QVERIFY(context);
        const qsizetype storedBefore = m_live->storedHistory().size();
        const int starts = speech().starts;
        const int stops = speech().stops;
        speech().transcripts = {QStringLiteral(" 会议 moved 🙂\n")};
        tapControl();
        QVERIFY(m_live->waitForPhase(CapturePhase::listening));
        QCOMPARE(speech().starts, starts + 1);
        tapControl();
        QVERIFY(m_live->waitForPhase(CapturePhase::idle, 15000));
        QCOMPARE(speech().stops, stops + 1);
        QCOMPARE(target.value(), QStringLiteral("记录：会议 moved 🙂"));
        QVERIFY2(!s().captureError(), qPrintable(s().captureError().value_or(QString())));

        const QList<HistoryEntry> stored = m_live->storedHistory();
        QCOMPARE(stored.size(), storedBefore + 1);
        const HistoryEntry& entry = stored.first();
        QCOMPARE(entry.finalText, QStringLiteral("会议 moved 🙂"));
        QCOMPARE(entry.status, HistoryStatus::completed);
        QCOMPARE(entry.processingRoute, std::optional(HistoryProcessingRoute::raw));
        QCOMPARE(entry.applicationName, context->applicationName);
        QVERIFY(entry.phaseTimings);
        QCOMPARE(entry.phaseTimings->outcome, std::optional(CaptureTraceOutcome::completed));
        for (const CaptureMilestone milestone : {CaptureMilestone::hotkeyPressed, CaptureMilestone::contextCaptured,
                                                 CaptureMilestone::listening, CaptureMilestone::stopRequested,
                                                 CaptureMilestone::transcriptionFinished, CaptureMilestone::deliveryCommitted})
            QVERIFY2(entry.phaseTimings->milestones.contains(milestone), qPrintable(json::caseName(milestone)));
        // Recording ran from listening to the second tap.
        const QMap<CaptureMilestone, double>& offsets = entry.phaseTimings->milestones;
        QVERIFY(entry.phaseTimings->recording > 0);
        QCOMPARE(entry.phaseTimings->recording,
                 offsets.value(CaptureMilestone::stopRequested) - offsets.value(CaptureMilestone::listening));
        QVERIFY(offsets.value(CaptureMilestone::deliveryCommitted) >= offsets.value(CaptureMilestone::stopRequested));
    }

    // Another program takes the focus while the capture listens: the finishing tap writes nothing,
    // the text goes to the clipboard with the recovery notice, and the entry is stored as failed.
    void focusMovedAwayWhileListeningLeavesTheTextOnTheClipboard()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        QVERIFY(focusIn(target));
        const qsizetype storedBefore = m_live->storedHistory().size();
        const QString spoken = QStringLiteral("留在剪贴板上的话");
        speech().transcripts = {spoken};
        tapControl();
        QVERIFY(m_live->waitForPhase(CapturePhase::listening));

        TargetWindow other({QStringLiteral("--field"), QStringLiteral("line"), QStringLiteral("--heading"), QStringLiteral("Other")});
        QVERIFY(other.ready());
        QVERIFY(focusIn(other));
        QCOMPARE(s().phase(), CapturePhase::listening);
        tapControl();
        QVERIFY(m_live->waitForPhase(CapturePhase::failed, 15000));

        QVERIFY(s().recoveryPresentation());
        QCOMPARE(s().recoveryPresentation()->text, spoken);
        QVERIFY(s().recoveryPresentation()->copied);
        const QByteArray clipboard = other.command("clipboard");
        QVERIFY2(clipboard.contains(plainText(spoken)), clipboard.constData());
        QCOMPARE(target.value(), QString());
        QCOMPARE(other.value(), QString());

        const QList<HistoryEntry> stored = m_live->storedHistory();
        QCOMPARE(stored.size(), storedBefore + 1);
        const auto failed = std::find_if(stored.cbegin(), stored.cend(),
                                         [&](const HistoryEntry& entry) { return entry.finalText == spoken; });
        QVERIFY(failed != stored.cend());
        QCOMPARE(failed->status, HistoryStatus::failed);
        QVERIFY(failed->phaseTimings);
        QCOMPARE(failed->phaseTimings->outcome, std::optional(CaptureTraceOutcome::deliveryFailed));
        QCOMPARE(failed->id, s().recoveryPresentation()->id);
    }

    // Last: the closed password window leaves the focus events of the desktop behind it, which the
    // secure-input probe follows, and a tap right after may still find it secure on a loaded machine.
    // The shortcut stays away from a password field; the panel's button starts there anyway and
    // the capture fails at its context with the secure-field text, before any speech, and nothing
    // reaches the field.
    void aPasswordFieldFailsWithTheSecureFieldText()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("password"), QStringLiteral("--text"), QStringLiteral("hunter2")});
        QVERIFY(target.ready());
        QVERIFY(focusIn(target));
        const int starts = speech().starts;
        const qsizetype storedBefore = m_live->storedHistory().size();
        speech().transcripts = {QStringLiteral("口述的文字")};
        tapControl();
        QTest::qWait(500);
        QCOMPARE(s().phase(), CapturePhase::idle);

        s().toggleCapture(QStringLiteral("dictation"));
        QVERIFY(m_live->waitForPhase(CapturePhase::failed));
        QCOMPARE(s().captureError(), std::optional(SovriError::secureField().errorDescription()));
        QCOMPARE(speech().starts, starts);
        QCOMPARE(target.value(), QStringLiteral("hunter2"));
        QVERIFY(!target.command("clipboard").contains(plainText(QStringLiteral("口述的文字"))));
        QCOMPARE(m_live->storedHistory().size(), storedBefore);
        speech().transcripts.clear();
    }
};

SOVRI_DESKTOP_TEST_MAIN(EndToEndTest, sovri::HeadlessDesktop::Options{.pulseAudio = true, .x11 = true, .windowManager = true,
                                                                      .dbus = true, .atspi = true})
#include "desktop_endtoend.moc"
