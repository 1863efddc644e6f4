#pragma once

// The live delivery of a Wayland desktop as the program builds it (its route, the compositor's
// windows, the capture), for the tests that deliver into native windows.

#include "tests/delivery/TargetWindow.h"
#include "tests/support/Settle.h"
#include "tests/wayland/SideChannelChecks.h"

#include "linux/SovriLinux.h"
#include "linux/accessibility/AtSpiWorker.h"
#include "linux/accessibility/DesktopFocus.h"
#include "linux/wayland/WaylandDelivery.h"

#include <QTest>

#include <memory>

namespace sovri {

// Rows of a Qt target and a GTK one, with the desktop-file id and name their native window has.
inline void addNamedTargetRows(const char* qtRow, const char* gtkRow)
{
    QTest::addColumn<TargetWindow::Toolkit>("toolkit");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow(qtRow) << TargetWindow::Toolkit::qt << QStringLiteral("app.sovri.testtarget")
                         << QStringLiteral("Sovri Target");
    QTest::newRow(gtkRow) << TargetWindow::Toolkit::gtk << QStringLiteral("app.sovri.testgtk")
                          << QStringLiteral("Sovri GTK Target");
}

// The capture and the desktop's focus name `target`'s native window by its desktop file.
inline void verifyNativeWindowNamed(const TargetWindow& target, const CapturedContext& context, const QString& id,
                                    const QString& name)
{
    QCOMPARE(context.processIdentifier, target.pid());
    QCOMPARE(context.bundleIdentifier, id);
    auto read = [] { return DesktopFocus::read(false); };
    const DesktopFocus focus = settle(AtSpiWorker::shared().run(std::move(read))).value.value();
    QVERIFY(focus.nativeWayland);
    QCOMPARE(focus.frontmostEntryName, name);
}

// Column toolkit: a row for each target window's toolkit.
inline void toolkitRows()
{
    QTest::addColumn<TargetWindow::Toolkit>("toolkit");
    QTest::newRow("Qt") << TargetWindow::Toolkit::qt;
    QTest::newRow("GTK") << TargetWindow::Toolkit::gtk;
}

struct LiveNativeDelivery {
    WaylandDelivery wayland;
    std::unique_ptr<AccessibilityContextService> capture;
    std::unique_ptr<AccessibilityTextDeliverer> deliverer;

    // Once the accessibility bus answers; the reason when the desktop's route cannot be had.
    QString start(DesktopShortcutKind kind, WaylandSideChannel::Notices notices = {})
    {
        if (!QTest::qWaitFor([] { return AccessibilityPreflight::authorized(); }, 5000))
            return QStringLiteral("the accessibility bus is off");
        if (!AtSpiWorker::shared().connected())
            return QStringLiteral("no accessibility bus connection");
        AtSpiFocusReader::follow();
        wayland = WaylandDelivery::forDesktop(kind, std::move(notices));
        // GNOME shows no client its windows, and X11's clipboard serves its recovery copies.
        const bool gnome = kind == DesktopShortcutKind::gnome;
        if (!wayland.route || (!gnome && (!wayland.windows || !wayland.recovery)))
            return QStringLiteral("no native route for this desktop");
        wayland.install();
        const auto notSecure = [] { return false; };
        capture = std::make_unique<AccessibilityContextService>(notSecure);
        deliverer = std::make_unique<AccessibilityTextDeliverer>(
            AccessibilityTextDeliverer::Platform::live(notSecure, wayland.route, wayland.windows));
        return {};
    }
    void stop()
    {
        deliverer.reset();
        capture.reset();
        wayland = {};
    }

    Settled<TextDeliveryReceipt> deliver(const QString& text, const CapturedContext& context,
                                         TextDeliveryTargetPolicy policy = TextDeliveryTargetPolicy::requireCurrent)
    {
        return settle(deliverer->deliver(text, context, false, policy, [] {}));
    }

    // A password field gets nothing: `target`, focused, shows one; the deliverer refuses it, the
    // field stays empty and the user's clipboard (`plain`, and `rich` as application/x-sovri-test)
    // is untouched, as native clients read it through data-control.
    void verifySecureFieldGetsNothing(TargetWindow& target, const QByteArray& plain, const QByteArray& rich)
    {
        const CapturedContext context = captureSecureFocusIn(*capture, target);
        QCOMPARE(context.processIdentifier, target.pid());
        QVERIFY(context.isSecureField);
        const auto result = deliver(QStringLiteral("secret words"), context);
        QCOMPARE(deliveryFailureText(result.error), QStringLiteral("secureField"));
        QCOMPARE(target.value(), QString());
        sidechannel::verifyUserClipboard(plain, rich);
    }

    // The current-focus route brings the captured window back before its paste: `first` was
    // captured, `second` has the focus now.
    void verifyCapturedWindowIsBroughtBack(TargetWindow& first, const CapturedContext& context, TargetWindow& second)
    {
        const auto result = deliver(QStringLiteral("back here"), context, TextDeliveryTargetPolicy::reactivateCaptured);
        QVERIFY2(result.value, qPrintable(deliveryFailureText(result.error)));
        QCOMPARE(first.value(), QStringLiteral("back here"));
        QCOMPARE(second.value(), QString());
        QCOMPARE(wayland.windows->active()->processIdentifier, first.pid());
    }
};

}  // namespace sovri
