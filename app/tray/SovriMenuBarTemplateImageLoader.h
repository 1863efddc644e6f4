#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <optional>
#include <utility>

namespace sovri {

// The tray's template images. A name stands for the pair "<name>.png" (normal resolution) and
// "<name>@2x.png" (double) in the loader's folder, built into one 18 × 18 image with both
// resolutions whatever the files' pixel sizes; the drawing is the alpha channel, for the icon to
// tint. A built pair and a pair that failed to read or decode are kept for the loader's life (the
// failed files are not read again); a missing file is looked up again on every call. Used on the
// user-interface thread only.
class SovriMenuBarTemplateImageLoader {
public:
    static constexpr int pointSize = 18;

    // One template, untinted: 18 × 18 device-independent pixels at device pixel ratios 1 and 2.
    struct TemplateImage {
        QImage base;
        QImage retina;
    };

    explicit SovriMenuBarTemplateImageLoader(QString folder = QStringLiteral(":/tray"));

    const QString& folder() const { return m_folder; }

    // The template of `name`, or nothing when either file is missing or the pair is unusable.
    std::optional<TemplateImage> loadTemplateImage(const QString& name);
    // The template of two files, from the cache or read now.
    std::optional<TemplateImage> cachedTemplateImage(const QString& basePath, const QString& retinaPath);

private:
    QString existingFile(const QString& fileName) const;

    QString m_folder;
    // By the two files' clean absolute paths; nothing for a pair that could not be used.
    QHash<std::pair<QString, QString>, std::optional<TemplateImage>> m_cache;
};

}  // namespace sovri
