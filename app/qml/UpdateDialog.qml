import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Sovri

// The answer to an update check the user asked for: the offer of a newer release, the note that
// this build is the newest, or why the check failed. The program makes it for the first answer and
// lets it go once closed; while it is open it follows `updates` (the update controller).
// Plain buttons rather than a DialogButtonBox: with Qt 6.4's box and its standard button, the
// live program crashed at exit, a destroyed item still announcing its visibility.
Window {
    id: dialog

    property QtObject updates: null
    // "offer", "upToDate" or "failed", and the version offered or the reason of the failure.
    property string kind: ""
    property string detail: ""
    readonly property string uiLocale: Localization.locale

    function present(newKind, newDetail) {
        dialog.kind = newKind
        dialog.detail = newDetail
        dialog.show()
        dialog.raise()
        dialog.requestActivate()
    }
    function text(key) { return Localization.text(key, dialog.uiLocale) }

    objectName: "updateDialog"
    title: "Sovri"
    flags: Qt.Dialog
    modality: Qt.NonModal
    width: 420
    height: body.implicitHeight
    minimumWidth: 320
    minimumHeight: height
    visible: false

    WindowTheme {}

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

    Column {
        id: body

        readonly property int padding: 20

        x: padding
        width: dialog.width - 2 * padding
        topPadding: padding
        bottomPadding: padding
        spacing: 12

        Label {
            objectName: "headline"
            visible: dialog.kind === "offer"
            text: dialog.text(QT_TRANSLATE_NOOP("Localizable", "发现新版本"))
            font.bold: true
            font.pixelSize: 16
            textFormat: Text.PlainText
        }

        Label {
            objectName: "message"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: dialog.kind === "offer" ? dialog.text(QT_TRANSLATE_NOOP("Localizable", "Sovri %1 已可下载。")).arg(dialog.detail)
                : dialog.kind === "failed" ? dialog.text(QT_TRANSLATE_NOOP("Localizable", "无法检查更新：%1")).arg(dialog.detail)
                : dialog.text(QT_TRANSLATE_NOOP("Localizable", "Sovri 已是最新版本。"))
        }

        // The affirmative button last, on the right, as the desktop's dialogs place it.
        Row {
            objectName: "offerButtons"
            visible: dialog.kind === "offer"
            anchors.right: parent.right
            spacing: 8

            Button {
                objectName: "laterButton"
                text: dialog.text(QT_TRANSLATE_NOOP("Localizable", "稍后"))
                onClicked: dialog.close()
            }
            Button {
                objectName: "openReleasePageButton"
                text: dialog.text(QT_TRANSLATE_NOOP("Localizable", "打开发布页面"))
                highlighted: true
                onClicked: {
                    dialog.updates.openReleasePage()
                    dialog.close()
                }
            }
        }

        Row {
            objectName: "closeButtons"
            visible: dialog.kind !== "offer"
            anchors.right: parent.right

            Button {
                objectName: "closeButton"
                text: dialog.text(QT_TRANSLATE_NOOP("Localizable", "好"))
                highlighted: true
                onClicked: dialog.close()
            }
        }
    }
}
