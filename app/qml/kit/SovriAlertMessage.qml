import QtQuick

// A screen reader's announcement: a hidden alert item shown afresh with each text. Qt's AT-SPI
// bridge sends its showing change, and a screen reader reads the alert's name then, so the name is
// set first. The text comes localised.
Item {
    id: alert

    property string spoken: ""

    function announce(text) {
        if (text === "")
            return
        alert.spoken = text
        alert.visible = false
        alert.visible = true
    }

    width: 1
    height: 1
    opacity: 0
    visible: false
    Accessible.role: Accessible.AlertMessage
    Accessible.name: spoken
}
