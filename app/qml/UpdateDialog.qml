import QtQuick
import QtQuick.Controls
import QtQuick.Window

// The answer to an update check the user asked for: the offer of a newer release, the note that
// this build is the newest, or why the check failed. It follows `updates` (the update controller)
// and shows itself when a check ends.
Window {
    id: dialog

    property QtObject updates: null
    // "offer", "upToDate" or "failed", and the version offered or the reason of the failure.
    property string kind: ""
    property string detail: ""

    function present(newKind, newDetail) {
        dialog.kind = newKind
        dialog.detail = newDetail
        dialog.show()
        dialog.raise()
        dialog.requestActivate()
    }

    title: "Sovri"
    flags: Qt.Dialog
    width: 420
    height: body.implicitHeight + 2 * body.padding
    minimumWidth: 320
    minimumHeight: height

    Connections {
        target: dialog.updates
        function onUpdateOffered(version) { dialog.present("offer", version) }
        function onUpToDate() { dialog.present("upToDate", "") }
        function onCheckFailed(reason) { dialog.present("failed", reason) }
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: dialog.close()
    }

    Pane {
        id: body

        anchors.fill: parent
        padding: 20

        Column {
            width: parent.width
            spacing: 12

            Label {
                objectName: "headline"
                visible: dialog.kind === "offer"
                text: qsTranslate("Localizable", "发现新版本")
                font.bold: true
                font.pixelSize: 16
                textFormat: Text.PlainText
            }

            Label {
                objectName: "message"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: dialog.kind === "offer" ? qsTranslate("Localizable", "Sovri %1 已可下载。").arg(dialog.detail)
                    : dialog.kind === "failed" ? qsTranslate("Localizable", "无法检查更新：%1").arg(dialog.detail)
                    : qsTranslate("Localizable", "Sovri 已是最新版本。")
            }

            DialogButtonBox {
                objectName: "offerButtons"
                visible: dialog.kind === "offer"
                anchors.right: parent.right
                padding: 0

                Button {
                    objectName: "laterButton"
                    text: qsTranslate("Localizable", "稍后")
                    DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                }
                Button {
                    objectName: "openReleasePageButton"
                    text: qsTranslate("Localizable", "打开发布页面")
                    highlighted: true
                    DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                }

                onAccepted: {
                    dialog.updates.openReleasePage()
                    dialog.close()
                }
                onRejected: dialog.close()
            }

            DialogButtonBox {
                objectName: "closeButtons"
                visible: dialog.kind !== "offer"
                anchors.right: parent.right
                padding: 0
                standardButtons: DialogButtonBox.Ok
                onAccepted: dialog.close()
            }
        }
    }
}
