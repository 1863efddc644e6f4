import QtQuick
import Sovri
import Sovri.Kit

// One usage figure: its value, its unit when it has one, and what it is. To assistive technology
// one element that also names the range.
Column {
    id: stat

    property string rangeTitle: ""
    property string value: ""
    property var unit: undefined
    property string label: ""
    readonly property bool hasUnit: unit !== undefined && unit !== null && unit !== ""

    spacing: 2
    Accessible.role: Accessible.StaticText
    Accessible.name: HomePresentation.figureAccessibleLabel(rangeTitle, value, hasUnit ? unit : null, label)

    Row {
        spacing: 2
        Text {
            id: valueText
            objectName: "statValue"
            text: stat.value
            textFormat: Text.PlainText
            font.family: SovriTheme.statFont.family
            font.pixelSize: SovriTheme.statFont.pixelSize
            font.weight: SovriTheme.statFont.weight
            font.letterSpacing: -0.15
            color: SovriTheme.textPrimary
            Accessible.ignored: true
        }
        Text {
            objectName: "statUnit"
            visible: stat.hasUnit
            anchors.baseline: valueText.baseline
            text: stat.hasUnit ? stat.unit : ""
            textFormat: Text.PlainText
            font.family: SovriTheme.subheadlineFont.family
            font.pixelSize: SovriTheme.subheadlineFont.pixelSize
            font.weight: SovriTheme.subheadlineFont.weight
            font.letterSpacing: -0.15
            color: SovriTheme.textSecondary
            Accessible.ignored: true
        }
    }
    Text {
        objectName: "statLabel"
        text: stat.label
        textFormat: Text.PlainText
        font.family: SovriTheme.footnoteFont.family
        font.pixelSize: SovriTheme.footnoteFont.pixelSize
        font.weight: SovriTheme.footnoteFont.weight
        font.letterSpacing: -0.15
        color: SovriTheme.textSecondary
        Accessible.ignored: true
    }
}
