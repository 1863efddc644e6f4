import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// A modal alert of the main window: a title, a plain-text message and a row of buttons, the last
// of which Escape chooses. The window's commands keep working while it shows: Qt Quick lets only
// a modal popup's own shortcuts fire, so it carries a copy of them while open.
Dialog {
    id: alert

    property string message: ""
    // [{ objectName, text, run }], in order; Escape runs the last one.
    property var buttons: []
    // The buttons as the alert opened with them: a button's action may change what `buttons`
    // would be, and must not rebuild the row under its own click.
    property var shownButtons: []

    onAboutToShow: shownButtons = buttons

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    // Wide enough for its buttons in either language.
    width: Math.min(Math.max(420, buttonRow.implicitWidth), parent ? parent.width - 80 : 420)
    padding: 20
    topPadding: 18

    onRejected: {
        if (alert.shownButtons.length > 0)
            alert.shownButtons[alert.shownButtons.length - 1].run()
    }

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, SovriTheme.dark ? 0.45 : 0.2)
    }

    background: Rectangle {
        radius: 12
        color: SovriTheme.cardBackground
        border.color: SovriTheme.border
    }

    header: Text {
        objectName: "alertTitle"
        leftPadding: 20
        rightPadding: 20
        topPadding: 20
        text: alert.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: SovriTheme.headlineFont.family
        font.pixelSize: SovriTheme.headlineFont.pixelSize
        font.weight: SovriTheme.headlineFont.weight
        font.letterSpacing: -0.15
        color: SovriTheme.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    contentItem: Text {
        objectName: "alertMessage"
        text: alert.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: SovriTheme.bodyFont.family
        font.pixelSize: SovriTheme.bodyFont.pixelSize
        font.weight: SovriTheme.bodyFont.weight
        font.letterSpacing: -0.15
        color: SovriTheme.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text

        SovriCommands {
            active: alert.opened
        }
    }

    footer: RowLayout {
        id: buttonRow
        spacing: 8

        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 20
        }
        Repeater {
            model: alert.shownButtons
            delegate: SovriButton {
                required property var modelData
                required property int index

                Layout.bottomMargin: 20
                Layout.rightMargin: index === alert.shownButtons.length - 1 ? 20 : 0
                objectName: modelData.objectName
                text: modelData.text
                kind: index === 0 ? "primary" : "secondary"
                onClicked: {
                    modelData.run()
                    alert.close()
                }
            }
        }
    }
}
