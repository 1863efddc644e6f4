#pragma once

// Everything an object's properties read as, gadgets, lists and maps opened up, as one text to
// search (for a secret that must not be there).

#include <QMetaProperty>
#include <QObject>
#include <QStringList>
#include <QVariant>

namespace sovri {

inline QString flattened(const QVariant& value)
{
    // Our own gadgets are opened; Qt's value types (anchors, fonts…) are read as text.
    if (const QMetaObject* gadget = value.metaType().metaObject();
        gadget && !(value.metaType().flags() & (QMetaType::PointerToQObject | QMetaType::IsPointer))
        && value.constData() && QByteArrayView(gadget->className()).startsWith("sovri::")) {
        QStringList parts;
        for (int i = 0; i < gadget->propertyCount(); ++i)
            parts.append(flattened(gadget->property(i).readOnGadget(value.constData())));
        return parts.join(u'|');
    }
    if (value.canConvert<QVariantList>() && value.metaType() != QMetaType::fromType<QString>()) {
        QStringList parts;
        for (const QVariant& element : value.toList())
            parts.append(flattened(element));
        return parts.join(u'|');
    }
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (const QVariant& element : map)
            parts.append(flattened(element));
        return parts.join(u'|');
    }
    return value.toString();
}

// The object's own properties, or with `inherited` those of its base classes too.
inline QString readAllProperties(const QObject& object, bool inherited = false)
{
    QStringList parts;
    const QMetaObject* meta = object.metaObject();
    for (int i = inherited ? 0 : meta->propertyOffset(); i < meta->propertyCount(); ++i)
        parts.append(flattened(meta->property(i).read(&object)));
    return parts.join(u'|');
}

}  // namespace sovri
