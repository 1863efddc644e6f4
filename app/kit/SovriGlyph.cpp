/*
 * Maps glyph values to their raw names, and those to image names, through one table indexed by the
 * enumeration. `templateImage` passes the image name on to `GlyphImageProvider` to build an icon.
 */
#include "app/kit/SovriGlyph.h"

#include "app/kit/GlyphImageProvider.h"

#include <QPixmap>

#include <array>

namespace sovri {
namespace {

// The order must match `Value`, since the enumerator is the index; a swapped entry would silently
// show another glyph.
constexpr std::array<const char*, 15> kRawValues = {
    "dictate", "polish", "translate", "mic", "home", "history", "dictionary", "tones",
    "all-apps", "usage", "general", "shortcuts", "privacy", "about", "update"};

}  // namespace

QList<SovriGlyph::Value> SovriGlyph::allCases()
{
    QList<Value> all;
    for (int i = 0; i < int(kRawValues.size()); ++i)
        all << Value(i);
    return all;
}

QString SovriGlyph::rawValue(Value glyph)
{
    // `at` checks the range; the QML-facing methods test `valid` before they get here.
    return QString::fromLatin1(kRawValues.at(std::size_t(glyph)));
}

std::optional<SovriGlyph::Value> SovriGlyph::fromRawValue(QStringView raw)
{
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (raw == QLatin1String(kRawValues[i]))
            return Value(i);
    }
    return std::nullopt;
}

bool SovriGlyph::hasCursorLayer(Value glyph)
{
    return glyph == dictate || glyph == polish || glyph == home || glyph == dictionary || glyph == about;
}

QString SovriGlyph::imageName(Value glyph)
{
    return QStringLiteral("glyph-") + rawValue(glyph);
}

QString SovriGlyph::cursorLayerName(Value glyph)
{
    return imageName(glyph) + QStringLiteral("-cursor");
}

QIcon SovriGlyph::templateImage(Value glyph, qreal size)
{
    QIcon icon;
    // A size of 16 renders 16 and 32 pixels; the pixel ratio makes both 16 logical pixels wide.
    for (const qreal scale : {1.0, 2.0}) {
        QImage image = GlyphImageProvider::render(imageName(glyph), QSize(qRound(size * scale), qRound(size * scale)), Qt::black);
        if (image.isNull())
            return {};
        image.setDevicePixelRatio(scale);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    icon.setIsMask(true);
    return icon;
}

}  // namespace sovri
