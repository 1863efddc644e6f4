import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Sovri.Kit

// One entry of the list: the application's icon, the main text (two lines at most) and the
// secondary line, with the failure badge in front for a failed entry. Anywhere inside selects it;
// the right button opens the entry menu.
T.AbstractButton {
    id: row
    required property string entryID
    required property string displayText
    required property string metaLine
    required property bool isFailed
    required property string badgeText
    required property bool isDimmed
    required property string bundleIdentifier
    required property string applicationName
    property bool isSelected: false
    signal menuRequested(point at)

    objectName: "historyRow"
    hoverEnabled: true
    implicitHeight: content.implicitHeight + 18
    // A button, so that assistive technology can press it (Qt 6.4 gives a list item no action).
    Accessible.role: Accessible.Button
    Accessible.name: displayText + (metaLine !== "" ? ", " + metaLine : "")
    Accessible.selected: isSelected
    Accessible.onPressAction: row.clicked()

    background: Rectangle {
        radius: 8
        antialiasing: true
        color: row.isSelected ? SovriTheme.accentTint : row.hovered ? SovriTheme.hoverBackground : "transparent"
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }

    contentItem: Item {
        implicitHeight: content.implicitHeight
        RowLayout {
            id: content
            x: 10
            y: 9
            width: row.width - 20
            spacing: 10
            SovriAppIcon {
                Layout.alignment: Qt.AlignTop
                size: 22
                bundleIdentifier: row.bundleIdentifier
                name: row.applicationName
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: row.displayText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font: SovriTheme.bodyFont
                    color: row.isDimmed ? SovriTheme.textSecondary : SovriTheme.textPrimary
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    RowLayout {
                        visible: row.isFailed
                        spacing: 4
                        SovriStatusDot { color: SovriTheme.warning }
                        Text {
                            text: row.badgeText
                            textFormat: Text.PlainText
                            font: SovriTheme.makeFont(11, Font.DemiBold)
                            color: SovriTheme.warning
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.metaLine
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: SovriTheme.footnoteFont
                        color: SovriTheme.textMuted
                    }
                }
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: function (point) { row.menuRequested(point.position) }
    }
}
