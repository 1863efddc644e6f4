import QtQuick
import Sovri

// The session's error notice. It waits while `waiting` (the consent shows first); closing it by
// any way clears the error.
MainAlert {
    id: errorAlert

    property string uiLocale: Localization.locale
    property bool waiting: false
    readonly property bool hasError: Session.currentError !== null && Session.currentError !== undefined
    readonly property bool wanted: hasError && !waiting

    objectName: "errorAlert"
    title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "Sovri"), uiLocale)
    // The error is a runtime text: composed as the session composes it, shown as it comes back.
    message: hasError ? Localization.text(Session.currentError, uiLocale) : ""
    buttons: [{ objectName: "errorOK", text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "好"), uiLocale),
                run: function () { Session.dismissCurrentError() } }]

    onWantedChanged: wanted ? open() : close()
    Component.onCompleted: if (wanted) open()
    onClosed: {
        if (hasError && !waiting)
            Session.dismissCurrentError()
    }
}
