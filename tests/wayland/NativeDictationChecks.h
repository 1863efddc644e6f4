#pragma once

// What the whole-dictation tests check alike on every compositor, once the user's second press of
// the shortcut finished the capture; the user's clipboard as data-control reads it where the
// compositor has it (GNOME has not: its test reads it in the native windows).

#include "tests/support/capture/LiveCaptureSession.h"
#include "tests/wayland/SideChannelChecks.h"

#include <QTest>

#include <algorithm>

namespace sovri {

// The built-in shortcuts with dictation on Ctrl+Alt+D, a combination the desktops bind (KDE's
// portal, GNOME's custom keybindings), where the built-in modifier alone is not.
inline QList<HotkeyDefinition> dictationOnCtrlAltD()
{
    constexpr qint64 storedD = 2;  // the stored key code of D (US position)
    QList<HotkeyDefinition> hotkeys = UserPreferences::defaultHotkeys();
    for (HotkeyDefinition& definition : hotkeys) {
        if (definition.action == HotkeyAction::dictate)
            definition = {HotkeyAction::dictate, storedD, ModifierFlag::control | ModifierFlag::option, false,
                          ShortcutActivation::toggle, QStringLiteral("Ctrl+Alt+D")};
    }
    return hotkeys;
}

// The dictation wrote `text` into `target`'s field, and one more history entry, completed, names
// the application `id`.
inline void verifyDictationCompleted(const LiveCaptureSession& live, TargetWindow& target, const QString& text,
                                     qsizetype storedBefore, const QString& id)
{
    QVERIFY(live.waitForPhase(CapturePhase::idle, 15000));
    const AppSession& session = *live.session;
    QVERIFY2(!session.captureError(), qPrintable(session.captureError().value_or(QString())));
    QCOMPARE(target.value(), text);
    const QList<HistoryEntry> stored = live.storedHistory();
    QCOMPARE(stored.size(), storedBefore + 1);
    QCOMPARE(stored.first().status, HistoryStatus::completed);
    QCOMPARE(stored.first().bundleIdentifier, std::optional(id));
}

// The same, and the user's clipboard (`plain`, and `rich` as application/x-sovri-test) is as it
// was.
inline void verifyDictationWritten(const LiveCaptureSession& live, TargetWindow& target, const QString& text,
                                   const QByteArray& plain, const QByteArray& rich, qsizetype storedBefore,
                                   const QString& id)
{
    verifyDictationCompleted(live, target, text, storedBefore, id);
    if (QTest::currentTestFailed())
        return;
    sidechannel::verifyUserClipboard(plain, rich);
}

// The history holds the entry of `spoken`, failed.
inline void verifyStoredAsFailed(const LiveCaptureSession& live, const QString& spoken)
{
    const QList<HistoryEntry> stored = live.storedHistory();
    const auto failed = std::find_if(stored.cbegin(), stored.cend(),
                                     [&](const HistoryEntry& entry) { return entry.finalText == spoken; });
    QVERIFY(failed != stored.cend());
    QCOMPARE(failed->status, HistoryStatus::failed);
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
    verifyStoredAsFailed(live, spoken);
}

}  // namespace sovri
