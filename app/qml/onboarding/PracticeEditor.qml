import QtQuick
import QtQuick.Controls
import Sovri.Kit

// The practice pages' multi-line editor. Its keyboard focus follows the controller's
// `editorFocused` both ways; dictated text arrives by the ordinary paste at the insertion point,
// and every change is handed back through `edited`.
Rectangle {
    id: editor
    property var controller
    property string text
    property string accessibleName
    signal edited(string text)

    readonly property bool focused: controller ? controller.editorFocused : area.activeFocus

    // The caret at the end, so that a dictation adds to the text.
    function focusAtEnd() {
        area.forceActiveFocus()
        area.cursorPosition = area.length
    }

    implicitHeight: Math.max(150, area.implicitHeight)
    implicitWidth: 400
    radius: 8
    color: SovriTheme.cardBackground
    clip: true

    ScrollView {
        anchors.fill: parent
        TextArea {
            id: area
            objectName: "practiceEditor"
            text: editor.text
            padding: 12
            wrapMode: TextEdit.Wrap
            font: SovriTheme.bodyFont
            color: SovriTheme.textPrimary
            selectionColor: SovriTheme.accent
            selectedTextColor: SovriTheme.textOnAccent
            background: null
            Accessible.name: editor.accessibleName
            onTextChanged: if (text !== editor.text) editor.edited(text)
            onActiveFocusChanged: {
                if (editor.controller && editor.controller.editorFocused !== activeFocus)
                    editor.controller.editorFocused = activeFocus
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: editor.focused ? SovriTheme.accent : SovriTheme.border
    }

    Connections {
        target: editor.controller
        ignoreUnknownSignals: true
        function onEditorFocusedChanged() {
            if (editor.controller.editorFocused && !area.activeFocus)
                editor.focusAtEnd()
        }
    }
    // The frame hands the controller over after the page is made.
    onControllerChanged: if (controller && controller.editorFocused) Qt.callLater(focusAtEnd)
    Component.onCompleted: if (controller && controller.editorFocused) focusAtEnd()
}
