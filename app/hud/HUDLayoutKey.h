#pragma once

#include "app/hud/HUDContent.h"

#include <QObject>
#include <QString>

namespace sovri {

// What the card's size animation follows: it animates whenever any field changes.
struct HUDLayoutKey {
    Q_GADGET
    Q_PROPERTY(QString content READ qmlContent CONSTANT)
    Q_PROPERTY(bool showsTimer MEMBER showsTimer CONSTANT)
    Q_PROPERTY(bool showsHint MEMBER showsHint CONSTANT)
    Q_PROPERTY(bool showsCancel MEMBER showsCancel CONSTANT)
    Q_PROPERTY(QString liveText MEMBER liveText CONSTANT)

public:
    HUDContent content = HUDContent::flat;
    bool showsTimer = false;
    bool showsHint = false;
    bool showsCancel = false;
    QString liveText;  // the trimmed transcript in the live-text row, else empty

    QString qmlContent() const { return json::caseName(content); }

    friend bool operator==(const HUDLayoutKey&, const HUDLayoutKey&) = default;
};

}  // namespace sovri
