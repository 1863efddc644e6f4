#pragma once

// The delivery tests' target windows as native Wayland clients of a headless gnome-shell, and the
// user's copy in one, for the tests that deliver into native windows under GNOME. This process is
// an X client of the shell's XWayland: its clipboard is the X11 one mutter bridges.

#include "HeadlessGnomeShell.h"
#include "tests/delivery/TargetWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMap>
#include <QMimeData>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

namespace sovri {

inline bool gnomeTargetActive(TargetWindow& target)
{
    return target.command("active") == "yes";
}

// What came while something ran that may ask for the portal's keyboard: whether its dialog took
// `target`'s focus before `ended`, and whether the dialog was then answered (shared or declined, as
// `share` says) once it had the focus, so that keys sent after reach the target's field.
struct PortalDialogWatch {
    bool dialog = false;
    bool answered = false;
    QString answerError;
};
inline PortalDialogWatch watchPortalDialog(HeadlessGnomeShell& shell, TargetWindow& target,
                                           const std::function<bool()>& ended, bool share,
                                           std::chrono::milliseconds deadline)
{
    PortalDialogWatch watch;
    watch.dialog = spinUntil([&] { return ended() || !gnomeTargetActive(target); }, int(deadline.count())) && !ended();
    if (watch.dialog)
        watch.answered = shell.answerPortalDialog(
            share, [&] { return !gnomeTargetActive(target); }, [&] { return gnomeTargetActive(target); }, deadline,
            &watch.answerError);
    return watch;
}

// A target on the shell's socket; a new window takes the focus, unless the shell's overview came
// back and holds it.
inline std::unique_ptr<TargetWindow> startGnomeTarget(HeadlessGnomeShell& shell, const QStringList& arguments,
                                                      TargetWindow::Toolkit toolkit = TargetWindow::Toolkit::qt)
{
    auto target = startWaylandTarget(arguments, toolkit);
    if (!target || !spinUntil([&] { return shell.hideOverview() && gnomeTargetActive(*target); }, 15000))
        return nullptr;
    return target;
}

// The user copies `plain` and `rich` (application/x-sovri-test) in the Qt `target`; this process
// sees it on X11's clipboard.
inline bool userCopiesInGnomeTarget(TargetWindow& target, const QByteArray& plain, const QByteArray& rich)
{
    return target.command("copy " + plain.toHex() + ' ' + rich.toHex()) == "ok"
        && spinUntil(
               [&] {
                   const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
                   return mime && mime->data(QStringLiteral("text/plain")) == plain;
               },
               15000);
}

// What a native target reads from the clipboard, format by format (the GTK one: its text alone).
// Mutter hands the selection to the focused window alone.
inline QMap<QString, QByteArray> nativeClipboard(TargetWindow& target)
{
    QMap<QString, QByteArray> formats;
    const QList<QByteArray> fields = target.command("clipboard").split(' ');
    for (const QByteArray& field : fields.mid(1)) {
        const qsizetype equals = field.lastIndexOf('=');
        formats.insert(QString::fromUtf8(field.left(equals)), QByteArray::fromHex(field.mid(equals + 1)));
    }
    return formats;
}

// The user's clipboard (`plain`, and `rich` as application/x-sovri-test) as native windows read
// it: the target's text, and both types in a Qt window with the focus (mutter hands the selection
// to that window alone): the target, or the Qt `copier` once the target has gone (it is reset)
// and given it the focus back.
inline void verifyGnomeUserClipboard(HeadlessGnomeShell& shell, std::unique_ptr<TargetWindow>& target,
                                     TargetWindow* copier, const QByteArray& plain, const QByteArray& rich)
{
    QTRY_COMPARE(nativeClipboard(*target).value(QStringLiteral("text/plain")), plain);
    if (copier) {
        target.reset();
        QVERIFY(spinUntil([&] { return shell.hideOverview() && gnomeTargetActive(*copier); }, 15000));
    }
    TargetWindow& reader = copier ? *copier : *target;
    QTRY_COMPARE(nativeClipboard(reader).value(QStringLiteral("text/plain")), plain);
    QCOMPARE(nativeClipboard(reader).value(QStringLiteral("application/x-sovri-test")), rich);
}

}  // namespace sovri
