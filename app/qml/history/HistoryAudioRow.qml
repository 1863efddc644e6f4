import QtQuick
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The recording's row: play or pause, the progress and the clock, all following the detail
// pane's one player.
Rectangle {
    id: root
    required property var detail
    property url url
    readonly property var player: detail.player
    readonly property bool isPlaying: player.playingURL.toString() !== "" && player.playingURL === url
    readonly property string uiLocale: Localization.locale

    objectName: "historyAudioRow"
    implicitHeight: row.implicitHeight + 20
    radius: 10
    antialiasing: true
    color: SovriTheme.fillSubtle

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 10
        SovriIconButton {
            objectName: "historyPlayButton"
            systemName: root.isPlaying ? "pause.fill" : "play.fill"
            help: root.isPlaying ? Localization.text(QT_TRANSLATE_NOOP("Localizable", "暂停"), root.uiLocale)
                                 : Localization.text(QT_TRANSLATE_NOOP("Localizable", "播放"), root.uiLocale)
            onClicked: root.player.toggle(root.url)
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: 4
            Accessible.role: Accessible.ProgressBar
            Accessible.name: Localization.text(QT_TRANSLATE_NOOP("Localizable", "播放进度"), root.uiLocale)
            Accessible.description: Math.floor(root.player.progress * 100) + "%"
            Rectangle {
                anchors.fill: parent
                radius: 2
                color: Qt.rgba(SovriTheme.textTertiary.r, SovriTheme.textTertiary.g, SovriTheme.textTertiary.b, 0.25)
            }
            Rectangle {
                width: parent.width * root.player.progress
                height: parent.height
                radius: 2
                color: SovriTheme.accent
            }
        }
        Text {
            objectName: "historyPlaybackClock"
            text: root.detail.clockText(root.player.progress, root.player.duration)
            textFormat: Text.PlainText
            font: SovriTheme.captionFont
            color: SovriTheme.textSecondary
        }
    }
}
