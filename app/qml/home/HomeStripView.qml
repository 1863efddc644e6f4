import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Sovri
import Sovri.Kit

// The shortcuts of the main actions, for reading, and the microphone chip with its menu.
RowLayout {
    id: strip

    // [{ action, title }], the page's order; an action without a shortcut shows nothing.
    property var actions: []
    property string uiLocale: Localization.locale
    readonly property var hotkeys: Session.preferences.hotkeys
    readonly property var chosenUID: Session.preferences.microphoneDeviceUID

    objectName: "homeStrip"
    spacing: 18
    Layout.topMargin: 14
    Layout.bottomMargin: 14

    Repeater {
        model: strip.actions
        delegate: RowLayout {
            required property var modelData
            // The first definition of the action, in the preferences' order.
            readonly property var definition: strip.hotkeys.find(h => h.action === modelData.action)

            objectName: "shortcut-" + modelData.action
            visible: definition !== undefined
            spacing: 6
            Accessible.role: Accessible.StaticText
            Accessible.name: visible ? definition.displayName + " " + modelData.title : ""

            SovriShortcutKeys {
                displayName: parent.definition !== undefined ? parent.definition.displayName : ""
                Accessible.ignored: true
            }
            Text {
                text: parent.modelData.title
                textFormat: Text.PlainText
                font.family: SovriTheme.footnoteFont.family
                font.pixelSize: SovriTheme.footnoteFont.pixelSize
                font.weight: SovriTheme.footnoteFont.weight
                font.letterSpacing: -0.15
                color: SovriTheme.textSecondary
                Accessible.ignored: true
            }
        }
    }

    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 12
    }

    T.AbstractButton {
        id: microphone
        objectName: "microphoneButton"
        Layout.preferredWidth: implicitWidth
        Layout.preferredHeight: implicitHeight
        implicitWidth: chip.implicitWidth
        implicitHeight: chip.implicitHeight
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: Localization.text(QT_TRANSLATE_NOOP("Localizable", "麦克风"), strip.uiLocale)
        Accessible.description: Session.currentMicrophoneName
        onClicked: menu.popup(microphone, 0, microphone.height + 4)

        contentItem: SovriChip {
            id: chip
            SovriStatusDot { color: SovriTheme.success }
            Text {
                objectName: "microphoneName"
                text: Session.currentMicrophoneName
                textFormat: Text.PlainText
                maximumLineCount: 1
                font.family: SovriTheme.captionFont.family
                font.pixelSize: SovriTheme.captionFont.pixelSize
                font.weight: SovriTheme.captionFont.weight
                font.letterSpacing: -0.15
                color: SovriTheme.textPrimary
                Accessible.ignored: true
            }
        }

        Menu {
            id: menu
            objectName: "microphoneMenu"

            SovriChoiceMenuItem {
                objectName: "microphone-system"
                label: Localization.text(QT_TRANSLATE_NOOP("Localizable", "跟随系统"), strip.uiLocale)
                current: strip.chosenUID === null || strip.chosenUID === undefined
                onTriggered: Session.selectMicrophoneFromView(null)
            }
            MenuSeparator {
                visible: devices.count > 0
                height: visible ? implicitHeight : 0
            }
            Instantiator {
                id: devices
                model: Session.audioInputDevices
                delegate: SovriChoiceMenuItem {
                    required property string uid
                    required property string name

                    objectName: "microphone-" + uid
                    label: name
                    current: strip.chosenUID !== null && strip.chosenUID !== undefined && strip.chosenUID === uid
                    onTriggered: Session.selectMicrophoneFromView(uid)
                }
                onObjectAdded: (index, object) => menu.insertItem(index + 2, object)
                onObjectRemoved: (index, object) => menu.removeItem(object)
            }
        }
    }
}
