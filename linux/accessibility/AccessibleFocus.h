#pragma once

#include "core/model/capture/ScreenRect.h"
#include "core/model/capture/UTF16TextRange.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace sovri {

// Names one accessible object: its application's bus name and its object path. "The same element"
// compares the pair; the fingerprint is a hash of it.
struct AccessibleElementIdentity {
    QString busName;
    QString path;

    qint64 fingerprint() const;
    friend bool operator==(const AccessibleElementIdentity&, const AccessibleElementIdentity&) = default;
};

// What the accessibility bus says about the keyboard focus at one moment. Text fields are filled
// only when text was asked for and the element is not a password field; offsets are UTF-16 units.
struct AccessibleFocus {
    bool applicationFound = false;            // an accessible application for the focused process
    std::optional<qint32> processIdentifier;  // of that application
    std::optional<QString> applicationName;
    std::optional<QString> windowTitle;       // the element's top-level window
    std::optional<ScreenRect> windowFrame;    // top-left origin
    std::optional<AccessibleElementIdentity> element;
    std::optional<QString> role;              // the AT-SPI role name ("text", "password text", …)
    bool secure = false;                      // a password field: its text is never read
    bool terminal = false;
    bool hasText = false;                     // the element has a text interface
    std::optional<QString> value;             // the whole text
    std::optional<QString> selectedText;      // the text of the selection, "" for a bare caret
    std::optional<UTF16TextRange> selectedRange;
    std::optional<ScreenRect> frame;          // top-left origin

    bool operator==(const AccessibleFocus&) const = default;
};

}  // namespace sovri
