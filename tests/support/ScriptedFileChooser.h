#pragma once

#include "linux/filechooser/FileChoosing.h"

#include <QList>

namespace sovri {

// The desktop's file chooser as a test scripts it: each request is kept, and answered at once by
// the next scripted choice; with none left, the user cancels.
class ScriptedFileChooser final : public FileChoosing {
public:
    QList<FileOpenRequest> requests;
    QList<FileChoice> answers;

    QCoro::Task<FileChoice> openFile(FileOpenRequest request) override
    {
        requests.append(std::move(request));
        co_return answers.isEmpty() ? FileChoice{FileChoice::Outcome::cancelled, {}} : answers.takeFirst();
    }
};

}  // namespace sovri
