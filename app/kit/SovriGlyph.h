#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace sovri {

// The application's own icon set. Each glyph is the one-colour image :/images/glyph-<raw value>.svg;
// five have a cursor layer (glyph-<raw value>-cursor.svg) that views tint with the accent colour.
// In QML a singleton: the enumeration (SovriGlyph.dictate) and the names of its images.
class SovriGlyph : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum Value { dictate, polish, translate, mic, home, history, dictionary, tones, allApps, usage, general,
                 shortcuts, privacy, about, update };
    Q_ENUM(Value)

    static QList<Value> allCases();
    static QString rawValue(Value glyph);
    static std::optional<Value> fromRawValue(QStringView raw);
    static bool hasCursorLayer(Value glyph);
    static QString imageName(Value glyph);        // "glyph-" + raw value
    static QString cursorLayerName(Value glyph);  // imageName + "-cursor"

    // A mask icon of size × size logical pixels (at 1× and 2×), whatever the artwork's own size; the
    // desktop tints masks with its text colour. Null when the artwork is missing.
    static QIcon templateImage(Value glyph, qreal size);

    Q_INVOKABLE static QString imageNameOf(int glyph) { return valid(glyph) ? imageName(Value(glyph)) : QString(); }
    Q_INVOKABLE static QString cursorLayerNameOf(int glyph)
    {
        return valid(glyph) && hasCursorLayer(Value(glyph)) ? cursorLayerName(Value(glyph)) : QString();
    }

private:
    static bool valid(int glyph) { return glyph >= dictate && glyph <= update; }
};

}  // namespace sovri
