/*
 * Resolves a template name to two existing files, reads them into images of fixed size and keeps
 * the outcome per pair of paths. loadTemplateImage() checks the name and the files, then passes
 * the paths to cachedTemplateImage(), which decodes a pair on its first request and remembers
 * failures as well. Both images must be usable, or there is no template.
 */
#include "app/tray/SovriMenuBarTemplateImageLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(trayImageLog, "app.sovri.mac.tray")

std::optional<QImage> readAt(const QString& path, qreal scale)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImage image;
    if (!image.loadFromData(file.readAll()) || image.isNull())
        return std::nullopt;
    // The side in device pixels: 18 at scale 1 and 36 at scale 2.
    const int pixels = qRound(SovriMenuBarTemplateImageLoader::pointSize * scale);
    // Ensures an alpha channel, which the icon's tinting relies on for the shape.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The aspect ratio is ignored, so a picture that is not square is stretched to fill the
    // square.
    if (image.size() != QSize(pixels, pixels))
        image = image.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // With this ratio, 36 pixels at scale 2 still measure 18 units when drawn.
    image.setDevicePixelRatio(scale);
    return image;
}

}  // namespace

SovriMenuBarTemplateImageLoader::SovriMenuBarTemplateImageLoader(QString folder)
    : m_folder(std::move(folder))
{
}

QString SovriMenuBarTemplateImageLoader::existingFile(const QString& fileName) const
{
    const QFileInfo file(QDir(m_folder), fileName);
    // A directory of that name does not count as a file. An empty string tells the caller that
    // nothing was found.
    return file.isFile() ? QDir::cleanPath(file.absoluteFilePath()) : QString();
}

std::optional<SovriMenuBarTemplateImageLoader::TemplateImage>
SovriMenuBarTemplateImageLoader::loadTemplateImage(const QString& name)
{
    // Names are ours, but only a plain file name may reach the folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return std::nullopt;
    // Existence is tested before the cache is involved, so a file that is merely absent is not
    // remembered as a failure.
    const QString base = existingFile(name + QStringLiteral(".png"));
    if (base.isEmpty())
        return std::nullopt;
    const QString retina = existingFile(name + QStringLiteral("@2x.png"));
    if (retina.isEmpty())
        return std::nullopt;
    return cachedTemplateImage(base, retina);
}

std::optional<SovriMenuBarTemplateImageLoader::TemplateImage>
SovriMenuBarTemplateImageLoader::cachedTemplateImage(const QString& basePath, const QString& retinaPath)
{
    // Normalised because callers may pass paths directly: two spellings of one file then share an
    // entry.
    const std::pair key(QDir::cleanPath(QFileInfo(basePath).absoluteFilePath()),
                        QDir::cleanPath(QFileInfo(retinaPath).absoluteFilePath()));
    if (const auto cached = m_cache.constFind(key); cached != m_cache.constEnd())
        return *cached;
    std::optional<TemplateImage> result;
    if (const auto base = readAt(key.first, 1)) {
        if (const auto retina = readAt(key.second, 2))
            result = TemplateImage{*base, *retina};
    }
    if (!result)
        qCWarning(trayImageLog) << "unusable tray image pair" << key.first << key.second;
    // A failure is stored as an empty optional, so a known bad pair differs from an unknown one,
    // and the warning above appears once per pair.
    m_cache.insert(key, result);
    return result;
}

}  // namespace sovri
