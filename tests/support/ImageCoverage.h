#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cstdlib>

namespace sovri::test {

// The pixels of `image` with any coverage: a drawing that rendered is not empty.
inline int coveredPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

// `picture` drawn over a plain `background` of its own size, as a panel shows it.
inline QImage composedOver(const QImage& picture, const QColor& background)
{
    QImage composed(picture.size(), QImage::Format_RGB32);
    composed.fill(background);
    QPainter painter(&composed);
    QImage flat = picture;
    flat.setDevicePixelRatio(1);
    painter.drawImage(0, 0, flat);
    painter.end();
    return composed;
}

// The pixels of a composed picture whose lightness stands at least `contrast` away from the
// background's: what a user can make out on that panel.
inline int pixelsStandingOut(const QImage& composed, const QColor& background, int contrast = 96)
{
    int count = 0;
    for (int y = 0; y < composed.height(); ++y)
        for (int x = 0; x < composed.width(); ++x)
            count += std::abs(QColor(composed.pixel(x, y)).lightness() - background.lightness()) >= contrast;
    return count;
}

}  // namespace sovri::test
