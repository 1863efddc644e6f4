#pragma once

#include "core/model/capture/CaptureMode.h"

#include <QList>
#include <QString>

namespace sovri {

// The tray panel's pure decisions: what the status capsule says, which permission rows it shows
// and what each quick-action tile offers.
namespace MenuBarPanelPresentation {

// What one quick-action tile offers now.
enum class Tile { start, finish, cancel, disabled };
enum class MissingPermission { microphone, accessibility };
enum class Status { ready, listening, processing, needsAttention, needsPermission };

// The permissions not granted, the microphone first.
QList<MissingPermission> missingPermissions(bool microphoneGranted, bool accessibilityGranted);
// A running capture's clock, "%d:%02d" in whole seconds (a negative time reads 0:00); minutes are
// not folded into hours.
QString elapsedText(double seconds);
Status status(CapturePhase phase, bool microphoneGranted, bool accessibilityGranted);
// The tile of capture mode `tile` (the left one dictates, the right one translates).
Tile tileKind(CaptureMode tile, CapturePhase phase, CaptureMode activeMode, bool permissionMissing);

QString caseName(Tile tile);
QString caseName(MissingPermission permission);
QString caseName(Status status);

}  // namespace MenuBarPanelPresentation

}  // namespace sovri
