#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace sovri {

// Which renderer draws the program's windows. Where the only OpenGL is Mesa's software rasteriser
// (no GPU), Qt Quick's own software renderer draws the same views for a fraction of the memory:
// the rasteriser and its compiler keep over a hundred megabytes resident in a program that idles
// all day in the tray. A GPU keeps OpenGL, and a renderer chosen through Qt's own variables is
// left to Qt.
class QuickRendererChoice {
public:
    enum class Renderer {
        qtDefault, // Qt's own choice: OpenGL
        software,  // Qt Quick's software renderer
    };

    // A GPU shows as a DRI render node or an NVIDIA device under `devices`; Mesa's variables can
    // force its software rasteriser even so.
    static Renderer choose(const QProcessEnvironment& environment, const QString& devices = QStringLiteral("/dev"));
    // Sets the choice for this process's windows; before the first. Not through QT_QUICK_BACKEND,
    // which the programs the user opens from here would inherit.
    static void applyBeforeFirstWindow(const QProcessEnvironment& environment);
};

}  // namespace sovri
