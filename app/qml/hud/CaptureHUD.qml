import QtQuick

// Stand-in for the capture HUD until its views exist: a dark card with the phase, so that the
// panel has something to show. The session sets `session`.
Item {
    id: root
    required property var session

    width: 560
    height: 120

    Rectangle {
        anchors.centerIn: parent
        width: 240
        height: 40
        radius: 20
        color: "#E6202020"

        Text {
            anchors.centerIn: parent
            color: "white"
            textFormat: Text.PlainText
            text: root.session ? root.session.hudVisualState : ""
        }
    }
}
