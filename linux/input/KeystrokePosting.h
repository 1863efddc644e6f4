#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace sovri {

// One shortcut to press: Ctrl, optionally Shift, and the key that types `letter` in the current
// layout (else the key at `fallbackKeycode`, the letter's place on a US keyboard).
struct KeyChord {
    QChar letter;
    quint8 fallbackKeycode = 0;
    bool shift = false;

    static KeyChord paste(bool terminal) { return {QLatin1Char('v'), 55, terminal}; }
    static KeyChord undo() { return {QLatin1Char('z'), 52, false}; }

    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// Posts synthetic shortcuts into the focused window. Main thread only.
class KeystrokePosting {
public:
    virtual ~KeystrokePosting() = default;

    // Whether posting keys is possible and allowed now (the accessibility preflight).
    virtual bool postingAllowed() = 0;
    // What posting needs first that may take its time (a desktop's consent dialog), awaited before
    // the clipboard is touched.
    enum class Preparation { ready, readyAfterDialog, refused };
    virtual QCoro::Task<Preparation> prepare() { co_return Preparation::ready; }
    // Resolves every key of `chords` first; false when one cannot be built, and then nothing is
    // posted. Otherwise posts them in order, each fully pressed and released, and returns true.
    virtual bool post(const QList<KeyChord>& chords) = 0;
};

}  // namespace sovri
