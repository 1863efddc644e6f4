import QtQuick
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// One recent result: the application's icon, the text on one line, and the time (with a warning
// dot for a failed one), which the copy button replaces while the pointer is over the row. A
// click elsewhere on the row opens the history page.
HomeRecentRowItem {
    id: row

    required property string finalText
    required property string rawText
    required property var createdAt
    required property string status
    required property string applicationName
    required property var bundleIdentifier
    property string uiLocale: Localization.locale
    readonly property bool isHovering: pointer.containsMouse || copyButton.hovered
    readonly property string displayText: HomePresentation.recentDisplayText(finalText, rawText)
    // Today's time follows the day the session counts.
    readonly property string timeText: Session.usageStatisticsDay, HomePresentation.recentTimeText(Session, createdAt, uiLocale)

    objectName: "recentRow"
    implicitHeight: 40
    height: 40
    accessibleName: displayText + "，" + timeText
    copyActionName: Localization.text(QT_TRANSLATE_NOOP("Localizable", "复制"), uiLocale)
    // Makes the row an element of the tree; its interface is the C++ one.
    Accessible.role: Accessible.Button
    onCopy: row.copyToClipboard(finalText)

    // The highlight reaches 10 beyond the column on either side; the hit area does not.
    Rectangle {
        x: -10
        width: row.width + 20
        height: row.height
        radius: 8
        color: row.isHovering ? SovriTheme.hoverBackground : "transparent"
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.open()
    }
    RowLayout {
        anchors.fill: parent
        spacing: 12

        SovriAppIcon {
            bundleIdentifier: row.bundleIdentifier === null || row.bundleIdentifier === undefined ? "" : row.bundleIdentifier
            name: row.applicationName
            size: 22
        }
        Text {
            objectName: "recentText"
            Layout.fillWidth: true
            text: row.displayText
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            font.family: SovriTheme.bodyFont.family
            font.pixelSize: SovriTheme.bodyFont.pixelSize
            font.weight: SovriTheme.bodyFont.weight
            font.letterSpacing: -0.15
            color: SovriTheme.textPrimary
        }
        Item {
            Layout.minimumWidth: 44
            Layout.preferredWidth: Math.max(44, accessory.implicitWidth)
            Layout.fillHeight: true

            RowLayout {
                id: accessory
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                visible: !row.isHovering

                SovriStatusDot {
                    objectName: "recentWarning"
                    visible: row.status === "failed"
                    color: SovriTheme.warning
                }
                Text {
                    objectName: "recentTime"
                    text: row.timeText
                    textFormat: Text.PlainText
                    font.family: SovriTheme.captionFont.family
                    font.pixelSize: SovriTheme.captionFont.pixelSize
                    font.weight: SovriTheme.captionFont.weight
                    font.letterSpacing: -0.15
                            color: SovriTheme.textTertiary
                }
            }
            SovriIconButton {
                id: copyButton
                objectName: "recentCopy"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                // Kept under the pointer once shown, so that moving onto it does not hide it.
                visible: row.isHovering
                systemName: "doc.on.doc"
                help: row.copyActionName
                onClicked: row.copy()
            }
        }
    }
}
