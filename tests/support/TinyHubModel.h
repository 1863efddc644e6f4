#pragma once

// The tiny generated language model as a loopback hub serves it to the local runtime, and the files
// the runtime leaves in its folder.
#include "TestLanguageModel.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>

namespace sovri {

struct TinyHubModel {
    static inline const QString identifier = QStringLiteral("sovri-test/tiny-GGUF:Q4_K_M");
    static inline const QString file = QStringLiteral("tiny-Q4_K_M.gguf");
    static inline const QString checkpoint = QStringLiteral(".sovri-model-download.json");

    static QByteArray bytes()
    {
        QTemporaryDir scratch;
        const QString path = scratch.filePath(QStringLiteral("model.gguf"));
        TestLanguageModel::write(path.toStdString());
        QFile model(path);
        return model.open(QIODevice::ReadOnly) ? model.readAll() : QByteArray();
    }

    // Names of the files below `folder`, each followed by its size.
    static QStringList filesUnder(const QString& folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            files.append(it.fileName() + QLatin1Char(' ') + QString::number(it.fileInfo().size()));
        }
        return files;
    }

    static bool anyNamed(const QStringList& files, const QString& name)
    {
        return std::any_of(files.cbegin(), files.cend(), [&](const QString& f) { return f.startsWith(name + u' '); });
    }
};

}  // namespace sovri
