#include "core/intelligence/PromptLibrary.h"

#include <QFile>

#include <array>
#include <cstdlib>

// The resources of a static library are linked in only when something calls their initialiser; it
// has to be named outside any namespace.
static void initialisePromptResources()
{
    Q_INIT_RESOURCE(IntelligencePrompts);
}

namespace sovri {

namespace {

constexpr std::array kFileNames = {
    "remote-dictate-system.txt",
    "remote-translate-system.txt",
    "dictionary-learning-system.txt",
    "local-polish-system.txt",
    "local-translate-system.txt",
};

QString load(PromptLibrary::Prompt prompt)
{
    QFile file(PromptLibrary::resourcePath(prompt));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing prompt resource %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

struct LoadedPrompts {
    std::array<QString, kFileNames.size()> texts;

    LoadedPrompts()
    {
        initialisePromptResources();
        for (std::size_t i = 0; i < texts.size(); ++i)
            texts[i] = load(static_cast<PromptLibrary::Prompt>(i));
    }
};

}  // namespace

QString PromptLibrary::resourcePath(Prompt prompt)
{
    return QStringLiteral(":/sovri/prompts/") + QLatin1StringView(kFileNames.at(static_cast<std::size_t>(prompt)));
}

const QString& PromptLibrary::text(Prompt prompt)
{
    static const LoadedPrompts prompts;
    return prompts.texts.at(static_cast<std::size_t>(prompt));
}

}  // namespace sovri
