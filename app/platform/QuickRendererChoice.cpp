/*
 * Decides whether Qt Quick should draw in software, from an environment and a device directory the
 * caller passes in. Qt's own variables are looked at first, then Mesa's, then the device nodes.
 * Deciding and applying are separate: choose() changes nothing, and the step that applies its
 * answer has to run before the first window exists.
 */
#include "app/platform/QuickRendererChoice.h"

#include <QDir>
#include <QQuickWindow>

namespace sovri {

namespace {

// A variable set to an empty string counts as not set.
bool isSet(const QProcessEnvironment& environment, const char* name)
{
    return !environment.value(QString::fromLatin1(name)).isEmpty();
}

bool forcesSoftwareRasteriser(const QProcessEnvironment& environment)
{
    const QString always = environment.value(QStringLiteral("LIBGL_ALWAYS_SOFTWARE")).trimmed().toLower();
    // Whatever is not empty, 0 or false turns it on: "1", "yes" and " TRUE " all do.
    if (!always.isEmpty() && always != u"0" && always != u"false")
        return true;
    const QString driver = environment.value(QStringLiteral("GALLIUM_DRIVER")).trimmed().toLower();
    return driver == u"llvmpipe" || driver == u"softpipe" || driver == u"swr";
}

bool hasGpu(const QString& devices)
{
    const QDir dri(devices + QStringLiteral("/dri"));
    // Device nodes are neither regular files nor directories; without QDir::System the list would
    // leave them out.
    if (!dri.entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot).isEmpty())
        return true;
    // The proprietary NVIDIA driver renders without a DRI node when its DRM module is not loaded.
    const QStringList nvidia =
        QDir(devices).entryList({QStringLiteral("nvidia[0-9]*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    // The pattern asks for a digit, so nvidia0 counts and nvidiactl does not.
    return !nvidia.isEmpty();
}

}  // namespace

QuickRendererChoice::Renderer QuickRendererChoice::choose(const QProcessEnvironment& environment, const QString& devices)
{
    if (isSet(environment, "QT_QUICK_BACKEND") || isSet(environment, "QSG_RHI_BACKEND"))
        return Renderer::qtDefault;
    if (forcesSoftwareRasteriser(environment) || !hasGpu(devices))
        return Renderer::software;
    return Renderer::qtDefault;
}

void QuickRendererChoice::applyBeforeFirstWindow(const QProcessEnvironment& environment)
{
    if (choose(environment) == Renderer::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace sovri
