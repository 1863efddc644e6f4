/*
 * Decides, from plain values alone, what the status capsule, the permission rows and the
 * quick-action tiles show. The functions keep no state and call no session, so the same arguments
 * give the same answer. The panel model passes in the session's phase, mode and permissions, and
 * hands the results to the views as case names.
 */
#include "app/panel/MenuBarPanelPresentation.h"

#include <cmath>

namespace sovri::MenuBarPanelPresentation {

QList<MissingPermission> missingPermissions(bool microphoneGranted, bool accessibilityGranted)
{
    QList<MissingPermission> missing;
    if (!microphoneGranted)
        missing.append(MissingPermission::microphone);
    if (!accessibilityGranted)
        missing.append(MissingPermission::accessibility);
    return missing;
}

QString elapsedText(double seconds)
{
    // Fractions are dropped, not rounded: 75.9 becomes 75 and reads 1:15, and 3600 reads 60:00.
    // The finite check comes before the cast because converting an infinity or NaN to an integer
    // is undefined.
    const double whole = std::trunc(seconds);
    // Callers pass a finite time; anything else reads as the start.
    const long long total = std::isfinite(whole) && whole > 0 ? static_cast<long long>(whole) : 0;
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

Status status(CapturePhase phase, bool microphoneGranted, bool accessibilityGranted)
{
    // A missing permission outranks every phase, including a running capture.
    if (!microphoneGranted || !accessibilityGranted)
        return Status::needsPermission;
    switch (phase) {
    case CapturePhase::listening:
        return Status::listening;
    case CapturePhase::transcribing:
    case CapturePhase::enhancing:
    case CapturePhase::inserting:
        return Status::processing;
    case CapturePhase::failed:
        return Status::needsAttention;
    // A finished or cancelled capture reads as ready again; only a failed one keeps asking for
    // attention.
    case CapturePhase::idle:
    case CapturePhase::success:
    case CapturePhase::cancelled:
        break;
    }
    return Status::ready;
}

Tile tileKind(CaptureMode tile, CapturePhase phase, CaptureMode activeMode, bool permissionMissing)
{
    switch (phase) {
    case CapturePhase::transcribing:
    case CapturePhase::enhancing:
    case CapturePhase::inserting:
        return Tile::disabled;
    case CapturePhase::listening: {
        // While a translation is being captured, the translation tile finishes it and the
        // dictation tile cancels it. Any other active mode counts as dictation, with the roles
        // swapped.
        const bool translating = activeMode == CaptureMode::translation;
        const bool ownKind = translating ? tile == CaptureMode::translation : tile == CaptureMode::dictation;
        return ownKind ? Tile::finish : Tile::cancel;
    }
    case CapturePhase::idle:
    case CapturePhase::success:
    case CapturePhase::failed:
    case CapturePhase::cancelled:
        break;
    }
    // Permissions matter only for starting. The phases above return earlier, so a capture already
    // listening can still be finished or cancelled when a permission is gone.
    return permissionMissing ? Tile::disabled : Tile::start;
}

// These strings reach the views as the tile's kind, so changing one means changing whatever
// compares against it. With no default label, the compiler can warn when a new case is left out.
QString caseName(Tile tile)
{
    switch (tile) {
    case Tile::start: return QStringLiteral("start");
    case Tile::finish: return QStringLiteral("finish");
    case Tile::cancel: return QStringLiteral("cancel");
    case Tile::disabled: break;
    }
    return QStringLiteral("disabled");
}

QString caseName(MissingPermission permission)
{
    return permission == MissingPermission::microphone ? QStringLiteral("microphone") : QStringLiteral("accessibility");
}

QString caseName(Status status)
{
    switch (status) {
    case Status::ready: return QStringLiteral("ready");
    case Status::listening: return QStringLiteral("listening");
    case Status::processing: return QStringLiteral("processing");
    case Status::needsAttention: return QStringLiteral("needsAttention");
    case Status::needsPermission: break;
    }
    return QStringLiteral("needsPermission");
}

}  // namespace sovri::MenuBarPanelPresentation
