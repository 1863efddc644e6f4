import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri.Kit

// A confirmation of the settings tabs: title, message, the action and "取消". Texts come
// localised; `destructive` colours the action. Dismissing it counts as cancelling.
Dialog {
    id: confirmation

    property string message: ""
    property string actionText: ""
    property string cancelText: ""
    property bool destructive: false

    signal confirmed()
    signal cancelled()

    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 380
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onRejected: confirmation.cancelled()

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }

    background: Rectangle {
        radius: 12
        color: SovriTheme.windowBackground
        border.width: 1
        border.color: SovriTheme.border
    }
    header: Item {}

    contentItem: ColumnLayout {
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: confirmation.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: SovriTheme.headlineFont
            color: SovriTheme.textPrimary
        }
        Text {
            Layout.fillWidth: true
            text: confirmation.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: SovriTheme.bodyFont
            color: SovriTheme.textSecondary
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 8
            Item { Layout.fillWidth: true }
            SovriButton {
                objectName: "confirmationCancel"
                kind: "secondary"
                text: confirmation.cancelText
                onClicked: confirmation.reject()
            }
            SovriButton {
                objectName: "confirmationAction"
                kind: confirmation.destructive ? "destructive" : "primary"
                text: confirmation.actionText
                onClicked: {
                    confirmation.close()
                    confirmation.confirmed()
                }
            }
        }
    }
}
