import QtQuick
import Sovri.Kit

// Another application's icon by its desktop-file id, or a coloured square with its initial.
Item {
    id: root
    property string bundleIdentifier: ""
    property string name: ""
    property real size: 40
    // Looked up again when the catalogue arrives (a lookup before it is not remembered).
    readonly property bool hasIcon: AppIconCatalog.revision >= 0 && AppIconCatalog.hasIcon(bundleIdentifier)

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Image {
        anchors.fill: parent
        visible: root.hasIcon
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        sourceSize: Qt.size(root.size * Screen.devicePixelRatio, root.size * Screen.devicePixelRatio)
        source: root.hasIcon ? "image://sovri-app-icon/" + encodeURIComponent(root.bundleIdentifier)
                               + "?r=" + AppIconCatalog.revision : ""
    }
    Rectangle {
        anchors.fill: parent
        visible: !root.hasIcon
        radius: root.size * 0.225
        antialiasing: true
        color: AppIconPlaceholder.color(root.name)
        Text {
            anchors.centerIn: parent
            text: AppIconPlaceholder.initial(root.name)
            textFormat: Text.PlainText
            color: "#FFFFFF"
            font.family: SovriTheme.fontFamily
            font.pixelSize: root.size * 0.5
            font.weight: Font.DemiBold
        }
    }
}
