#pragma once

#include "app/kit/SovriKit.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Sovri_KitPlugin)

namespace sovri::test {

// An engine that finds the statically linked Sovri.Kit module.
inline std::unique_ptr<QQmlEngine> makeKitEngine()
{
    auto engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    sovri::installKitImageProviders(engine.get());
    return engine;
}

// Creates an object from QML source that imports Sovri.Kit; null (with the errors printed) on failure.
inline std::unique_ptr<QObject> createQml(QQmlEngine& engine, const QByteArray& body)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Sovri.Kit\n" + body, QUrl(QStringLiteral("qrc:/kittest.qml")));
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        qWarning().noquote() << component.errorString();
    return object;
}

}  // namespace sovri::test
