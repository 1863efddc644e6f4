import QtQuick

// The 20-px icon of the application that receives the dictation. `source` is the model's image
// URL of it ("" for none), drawn at twice its size for dense screens and already rounded; an
// application without an icon shows nothing and takes no space.
Image {
    id: icon

    readonly property bool hasIcon: source != "" && status === Image.Ready && implicitWidth > 0
    visible: hasIcon
    width: 20
    height: 20
    sourceSize: Qt.size(40, 40)
    fillMode: Image.Stretch
    smooth: true
    // The lookup runs on this thread, once per load: found icons are cached, misses asked again.
    asynchronous: false
    cache: false
    Accessible.ignored: true
}
