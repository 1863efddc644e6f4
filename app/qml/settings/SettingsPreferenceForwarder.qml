import QtQuick
import Sovri

// Hands every change of the session's preferences to the session, which applies and saves it:
// one save per turn of the event loop, however many fields the turn changed. It exists only
// while the settings window's content does, so changes made while it is closed are not forwarded
// from here.
QtObject {
    id: forwarder

    function save() { Session.savePreferencesFromView() }

    readonly property Connections connection: Connections {
        target: Session.preferences

        function onChanged() { Qt.callLater(forwarder.save) }
    }
}
