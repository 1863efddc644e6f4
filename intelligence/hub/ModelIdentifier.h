#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sovri {

// A local model identifier: a hub repository "namespace/name", optionally followed by ":" and the
// quantisation that selects the repository's GGUF file ("unsloth/Qwen3.5-4B-GGUF:Q4_K_M").
struct ModelIdentifier {
    QString repositoryNamespace;
    QString name;
    QString quantisation; // empty: the repository's only GGUF file

    // Each part is letters, digits, ".", "_" or "-" and never "." or ".."; nullopt otherwise.
    static std::optional<ModelIdentifier> parse(const QString &text);

    QString repository() const { return repositoryNamespace + QLatin1Char('/') + name; }
    // The repository's folder name inside the models folder.
    QString cacheFolderName() const { return QStringLiteral("models--") + repositoryNamespace + QStringLiteral("--") + name; }
    // Whether a repository file is the model file this identifier selects.
    bool selects(const QString &filePath) const;
    // The model file among a repository's file paths: of those it selects, the first by path (the
    // same on the hub and in the cache, so that a restart loads the file that was downloaded), or
    // an empty text.
    QString selectFile(QStringList filePaths) const;

    bool operator==(const ModelIdentifier &) const = default;
};

} // namespace sovri
