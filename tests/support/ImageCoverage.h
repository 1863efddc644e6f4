#pragma once

#include <QImage>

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

}  // namespace sovri::test
