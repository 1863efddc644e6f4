import QtQuick
import Sovri
import Sovri.Kit

// The floating capture HUD: one dark capsule card at the bottom of the 560 × 120 panel, 18 px above
// its lower edge, 40 high (taller when its row has more lines) and as wide as its row. The row
// follows the model's content kind (the live rows here, the outcome rows in their own files); a new
// kind cross-fades in, and the card eases to the new row's width. Every decision is the model's; the view draws, and its buttons and
// gestures call the session's operations. Only the HUD palette and literal pixel sizes: the card
// looks the same in light and dark.
Item {
    id: root
    required property var session
    // The panel it is shown in (CaptureHUDPanel): the flags in force and the window's shapes.
    // Absent, only the fixture's flags count.
    property var panel: null
    // Milliseconds since 1970 at which the cursors, the shimmer and the waveform are held, for
    // pictures that must compare; NaN: they run.
    property real pinnedTime: NaN

    width: 560
    height: 120

    CaptureHUDModel {
        id: hud
        session: root.session
    }

    readonly property bool reducesMotion: panel ? panel.reducesMotion : session.visualFixtureReduceMotion
    readonly property bool increasesContrast: panel ? panel.increasesContrast : session.visualFixtureIncreaseContrast
    readonly property bool reducesTransparency: panel ? panel.reducesTransparency : session.visualFixtureReduceTransparency
    // The model's case names; the row of each kind below.
    readonly property string content: hud.content
    // Set while the hidden panel renders one frame offscreen at start-up: the card shows the
    // listening row, so that the first real show finds its shaders and glyphs made.
    property bool rehearsing: false

    Binding {
        target: HUDClock
        property: "pinnedTime"
        value: root.pinnedTime
    }

    // Session operations; some arrive with the capture controller.
    function call(name, argument) {
        const session = root.session
        if (!session || typeof session[name] !== "function")
            return
        if (argument === undefined)
            session[name]()
        else
            session[name](argument)
    }
    function enterHandsFree() {
        if (hud.acceptsHandsFreeAction)
            root.call("enterHandsFreeMode", root.session.activeMode)
    }

    // An animation's length: the short ease of reduced motion, or none at all while the clock is
    // pinned (a picture shows where the animation ends).
    function motion(reduced, full) {
        return HUDClock.pinned ? 0 : root.reducesMotion ? reduced : full
    }

    function localized(key) {
        return Localization.text(key, Localization.locale)
    }

    // ---- The card

    Item {
        id: card
        objectName: "hudCard"

        readonly property Item currentRow: rows.current ? rows.current.item : null
        readonly property real rowWidth: currentRow ? currentRow.implicitWidth : 0
        readonly property real rowHeight: currentRow ? currentRow.implicitHeight : 0
        // Eases only while shown: a card that appears takes its row's width at once.
        property bool animatesSize: false
        property real scaleValue: 1
        property real sink: 0

        width: Math.ceil(rowWidth) + 32
        // One line of text or a button keeps 40; more lines grow the card upwards.
        height: Math.max(40, Math.ceil(rowHeight) + 14)
        x: Math.round((root.width - width) / 2)
        y: root.height - 18 - height
        transform: [
            Scale {
                origin.x: card.width / 2
                origin.y: card.height
                xScale: card.scaleValue
                yScale: card.scaleValue
            },
            Translate { y: card.sink }
        ]

        Behavior on width {
            enabled: card.animatesSize
            NumberAnimation {
                duration: root.motion(150, 400)
                easing.type: root.reducesMotion ? Easing.InOutQuad : Easing.BezierSpline
                // A spring of response 0.35 s, damping 0.8: fast, with a faint overshoot.
                easing.bezierCurve: [0.1, 0.25, 0.2, 0.85, 0.5, 0.97, 0.6, 1.01, 0.75, 1.015, 1, 1]
            }
        }

        // The card is where the panel takes clicks (and, without a compositor, all it draws).
        function report() {
            if (root.panel)
                root.panel.setCardRectangle(x, y, width, height)
        }
        onWidthChanged: report()
        onHeightChanged: report()
        onXChanged: report()
        onYChanged: report()

        // The whole HUD is one accessibility element, named by the spoken summary.
        Accessible.role: Accessible.Grouping
        Accessible.name: hud.accessibilitySummary
        Accessible.ignored: !hud.isShown

        states: [
            State {
                name: "shown"
                when: hud.isShown
                PropertyChanges { target: card; opacity: 1; scaleValue: 1; sink: 0 }
            },
            State {
                name: "rehearsing"
                when: root.rehearsing && !hud.isShown
                PropertyChanges { target: card; opacity: 1; scaleValue: 1; sink: 0 }
            },
            State {
                name: "hidden"
                when: !hud.isShown
                PropertyChanges {
                    target: card
                    opacity: 0
                    scaleValue: root.reducesMotion ? 1 : 0.92
                    sink: root.reducesMotion ? 0 : 6
                }
            }
        ]
        transitions: [
            // In: fade and grow from 0.92 at the bottom centre (a plain fade with reduced motion).
            Transition {
                to: "shown"
                SequentialAnimation {
                    PropertyAction { target: card; property: "sink"; value: 0 }
                    NumberAnimation {
                        target: card
                        properties: "opacity,scaleValue"
                        duration: root.motion(150, 180)
                        easing.type: root.reducesMotion ? Easing.InOutQuad : Easing.OutQuad
                    }
                }
            },
            // Out: shrink, fade and sink by 6.
            Transition {
                to: "hidden"
                NumberAnimation {
                    target: card
                    properties: "opacity,scaleValue,sink"
                    duration: root.motion(150, 200)
                    easing.type: root.reducesMotion ? Easing.InOutQuad : Easing.OutQuad
                }
            }
        ]

        HUDSurface {
            anchors.fill: parent
            reduceTransparency: root.reducesTransparency
            increaseContrast: root.increasesContrast
        }

        // Double click while listening in hold mode: hands-free. Hovering the learning toast
        // holds it.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            onDoubleClicked: root.enterHandsFree()
        }
        HoverHandler {
            id: hover
            onHoveredChanged: {
                if (hud.tracksHover)
                    root.call("setDictionaryLearningToastHovering", hover.hovered)
            }
        }

        // Two places for rows: the current one and the one fading out.
        QtObject {
            id: rows
            property Loader current: null
            property string kind: ""

            function componentFor(kind) {
                switch (kind) {
                case "flat": return flatRow
                case "preparingSpeech": return preparingRow
                case "listening": return listeningRow
                case "liveText": return liveTextRow
                case "silence": return silenceRow
                case "polishing": return polishingRow
                case "deliveredRawFallback": return rawFallbackRow
                case "error": return errorRow
                case "recovery": return recoveryRow
                case "dictionaryLearned": return learningRow
                }
                return flatRow
            }
            // A change of kind while shown cross-fades; a card that appears shows its row at once.
            function show(kind, fade) {
                if (kind === rows.kind && rows.current)
                    return
                const incoming = rows.current === first ? second : first
                const outgoing = rows.current
                rows.kind = kind
                incoming.fade.stop()
                incoming.sourceComponent = rows.componentFor(kind)
                rows.current = incoming
                if (fade) {
                    incoming.opacity = 0
                    incoming.fade.to = 1
                    incoming.fade.start()
                } else {
                    incoming.opacity = 1
                }
                if (!outgoing)
                    return
                outgoing.fade.stop()
                if (fade) {
                    outgoing.fade.to = 0
                    outgoing.fade.start()
                } else {
                    outgoing.sourceComponent = undefined
                }
            }
            function follow() {
                if (!hud.isShown)
                    return
                rows.show(root.content, card.animatesSize)
            }
        }

        component RowPlace: Loader {
            id: place
            property alias fade: fadeAnimation
            anchors.centerIn: parent
            NumberAnimation on opacity {
                id: fadeAnimation
                running: false
                duration: root.motion(150, 200)
                easing.type: Easing.InOutQuad
                // A row faded out is unloaded, so that its waveform, cursor and shimmer stop.
                onFinished: {
                    if (to === 0)
                        place.sourceComponent = undefined
                }
            }
        }
        RowPlace { id: first }
        RowPlace { id: second }

        Connections {
            target: hud
            function onContentChanged() { rows.follow() }
            function onIsShownChanged() {
                if (hud.isShown) {
                    card.animatesSize = false
                    rows.show(root.content, false)
                    Qt.callLater(() => card.animatesSize = hud.isShown)
                } else {
                    card.animatesSize = false
                }
            }
        }
        Connections {
            target: root
            function onRehearsingChanged() {
                if (hud.isShown)
                    return
                if (root.rehearsing) {
                    rows.show("listening", false)
                } else {
                    first.sourceComponent = undefined
                    second.sourceComponent = undefined
                    rows.current = null
                    rows.kind = ""
                }
            }
        }
        Component.onCompleted: {
            report()
            if (hud.isShown) {
                rows.show(root.content, false)
                card.animatesSize = true
            }
        }

        // The named action of the HUD, while listening in hold mode: a button only assistive
        // technologies see.
        Item {
            anchors.fill: parent
            visible: hud.acceptsHandsFreeAction
            opacity: 0
            Accessible.role: Accessible.Button
            Accessible.name: root.localized(QT_TRANSLATE_NOOP("Localizable", "进入免按住模式"))
            Accessible.onPressAction: root.enterHandsFree()
        }
    }

    // Announcements: the kit's alert, shown afresh with each text.
    SovriAlertMessage {
        id: announcement
        objectName: "hudAnnouncement"
        Connections {
            target: hud.announcer
            function onAnnounced(text) { announcement.announce(text) }
        }
    }

    // ---- Pieces of the live rows

    component LanguagePairBadge: Item {
        visible: hud.languagePairText !== null && hud.languagePairText !== undefined && hud.languagePairText !== ""
        implicitWidth: pair.implicitWidth + 14
        implicitHeight: 20
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            antialiasing: true
            color: SovriTheme.hudText
            opacity: root.increasesContrast ? 0.24 : 0.14
        }
        Text {
            id: pair
            anchors.centerIn: parent
            text: parent.visible ? hud.languagePairText : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            color: SovriTheme.hudText
            opacity: 0.8
        }
    }

    component StillCursor: HUDCursor {
        height: 18
        blinks: false
        reduceMotion: root.reducesMotion
    }

    component Status: HUDStatusText {
        width: Math.min(implicitWidth, 260)
        increaseContrast: root.increasesContrast
    }

    // The timer readout and the hands-free key-cap hint, each fading in when it appears.
    component StatusAccessories: Row {
        spacing: 10
        Text {
            id: timer
            anchors.verticalCenter: parent.verticalCenter
            visible: opacity > 0
            opacity: hud.showsTimer ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: root.motion(150, 180) } }
            text: hud.timerText
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Normal
            color: hud.timerWarning ? SovriTheme.hudWarning
                 : root.increasesContrast ? Qt.rgba(SovriTheme.hudText.r, SovriTheme.hudText.g, SovriTheme.hudText.b, 0.85)
                 : SovriTheme.hudTextSecondary
        }
        Item {
            anchors.verticalCenter: parent.verticalCenter
            visible: opacity > 0
            opacity: hud.showsHint ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: root.motion(150, 180) } }
            implicitWidth: Math.max(18, keyName.implicitWidth + 6)
            implicitHeight: 18
            Accessible.ignored: true
            Rectangle {
                anchors.fill: parent
                radius: 5
                antialiasing: true
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(SovriTheme.hudText.r, SovriTheme.hudText.g, SovriTheme.hudText.b, 0.3)
            }
            Text {
                id: keyName
                anchors.centerIn: parent
                text: hud.hintText
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Normal
                color: SovriTheme.hudText
                opacity: 0.7
            }
        }
    }

    component TargetIcon: HUDApplicationIconView {
        source: hud.targetApplicationIconSource
    }

    // ---- The rows

    Component {
        id: flatRow
        Row {
            spacing: 10
            LanguagePairBadge { anchors.verticalCenter: parent.verticalCenter }
            StillCursor { anchors.verticalCenter: parent.verticalCenter }
            HUDFlatWaveform {
                anchors.verticalCenter: parent.verticalCenter
                increaseContrast: root.increasesContrast
            }
        }
    }
    Component {
        id: preparingRow
        Row {
            spacing: 10
            LanguagePairBadge { anchors.verticalCenter: parent.verticalCenter }
            StillCursor { anchors.verticalCenter: parent.verticalCenter }
            HUDFlatWaveform {
                anchors.verticalCenter: parent.verticalCenter
                increaseContrast: root.increasesContrast
            }
            Status {
                anchors.verticalCenter: parent.verticalCenter
                text: root.localized(QT_TRANSLATE_NOOP("Localizable", "正在准备语音资源"))
            }
        }
    }
    Component {
        id: listeningRow
        Row {
            spacing: 10
            LanguagePairBadge { anchors.verticalCenter: parent.verticalCenter }
            HUDCursor {
                anchors.verticalCenter: parent.verticalCenter
                height: 18
                blinks: true
                reduceMotion: root.reducesMotion
            }
            HUDWaveform {
                anchors.verticalCenter: parent.verticalCenter
                level: root.session ? root.session.audioLevel : 0
                reduceMotion: root.reducesMotion
                increaseContrast: root.increasesContrast
            }
            StatusAccessories { anchors.verticalCenter: parent.verticalCenter }
        }
    }
    Component {
        id: liveTextRow
        Row {
            spacing: 10
            TargetIcon { anchors.verticalCenter: parent.verticalCenter }
            HUDLiveText {
                objectName: "hudLiveText"
                anchors.verticalCenter: parent.verticalCenter
                text: hud.liveText
                isStable: root.session ? root.session.partialTranscriptIsStable : true
                maximumWidth: hud.liveTextMaximumWidth
                reduceMotion: root.reducesMotion
            }
            StatusAccessories { anchors.verticalCenter: parent.verticalCenter }
        }
    }
    Component {
        id: silenceRow
        Row {
            spacing: 10
            StillCursor { anchors.verticalCenter: parent.verticalCenter }
            HUDFlatWaveform {
                anchors.verticalCenter: parent.verticalCenter
                increaseContrast: root.increasesContrast
            }
            Status {
                anchors.verticalCenter: parent.verticalCenter
                text: hud.silenceMessage
            }
            StatusAccessories { anchors.verticalCenter: parent.verticalCenter }
        }
    }
    Component {
        id: polishingRow
        Row {
            spacing: 10
            TargetIcon { anchors.verticalCenter: parent.verticalCenter }
            HUDShimmerText {
                anchors.verticalCenter: parent.verticalCenter
                text: hud.shimmerText
                reduceMotion: root.reducesMotion
            }
            HUDCircleButton {
                objectName: "hudCancelButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: hud.showsCancel
                systemName: "xmark"
                label: root.localized(QT_TRANSLATE_NOOP("Localizable", "取消处理"))
                increaseContrast: root.increasesContrast
                onClicked: root.call("cancelCapture", true)
            }
        }
    }
    Component {
        id: rawFallbackRow
        HUDRawFallbackRow { increaseContrast: root.increasesContrast }
    }
    Component {
        id: errorRow
        HUDErrorRow {
            message: hud.errorMessage
            increaseContrast: root.increasesContrast
            onRetry: root.call("toggleCapture", root.session.activeMode)
        }
    }
    Component {
        id: recoveryRow
        HUDRecoveryRow {
            message: hud.recoveryMessage
            increaseContrast: root.increasesContrast
            onCopyAgain: root.call("copyRecoveryTextAgain")
            onClose: root.call("dismissRecoveryPresentation")
        }
    }
    Component {
        id: learningRow
        HUDLearningToastRow {
            countText: hud.learnedCountText
            phrase: hud.learnedPhrase
            replacement: hud.learnedReplacement
            increaseContrast: root.increasesContrast
            onUndo: root.call("undoDictionaryLearning")
        }
    }
}
