#pragma once

// What the whole-dictation tests check alike on every compositor with data-control, once the
// user's second press of the shortcut finished the capture.

#include "tests/support/capture/LiveCaptureSession.h"
#include "tests/wayland/SideChannelChecks.h"

#include <QTest>

#include <algorithm>

namespace sovri {

// The dictation wrote `text` into `target`'s field, the user's clipboard (`plain`, and `rich` as
// application/x-sovri-test) is as it was, and one more history entry names the application `id`.
inline void verifyDictationWritten(const LiveCaptureSession& live, TargetWindow& target, const QString& text,
                                   const QByteArray& plain, const QByteArray& rich, qsizetype storedBefore,
                                   const QString& id)
{
    QVERIFY(live.waitForPhase(CapturePhase::idle, 15000));
    const AppSession& session = *live.session;
    QVERIFY2(!session.captureError(), qPrintable(session.captureError().value_or(QString())));
    QCOMPARE(target.value(), text);
    const auto paste = [](const char* type) {
        return sidechannel::wlPaste({QStringLiteral("-n"), QStringLiteral("-t"), QLatin1String(type)});
    };
    QTRY_COMPARE(paste("text/plain"), plain);
    QCOMPARE(paste("application/x-sovri-test"), rich);
    const QList<HistoryEntry> stored = live.storedHistory();
    QCOMPARE(stored.size(), storedBefore + 1);
    QCOMPARE(stored.first().status, HistoryStatus::completed);
    QCOMPARE(stored.first().bundleIdentifier, std::optional(id));
}

// The focus went from `target` to `other` while the capture listened: neither got `spoken`, which
// waits on the compositor's clipboard, where native windows paste from, and its entry is failed.
inline void verifyDictationLeftOnTheClipboard(const LiveCaptureSession& live, TargetWindow& target,
                                              TargetWindow& other, const QString& spoken)
{
    QVERIFY(live.waitForPhase(CapturePhase::failed, 15000));
    const AppSession& session = *live.session;
    QVERIFY(session.recoveryPresentation() && session.recoveryPresentation()->copied);
    QCOMPARE(target.value(), QString());
    QCOMPARE(other.value(), QString());
    QCOMPARE(sidechannel::wlPaste({QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("text/plain;charset=utf-8")}),
             spoken.toUtf8());
    const QList<HistoryEntry> stored = live.storedHistory();
    const auto failed = std::find_if(stored.cbegin(), stored.cend(),
                                     [&](const HistoryEntry& entry) { return entry.finalText == spoken; });
    QVERIFY(failed != stored.cend());
    QCOMPARE(failed->status, HistoryStatus::failed);
}

}  // namespace sovri
