#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sovri {

// Where the user wants a copy of a recording: asks without blocking (no nested event loop under
// a menu) and answers once, with the chosen path or none when the user cancelled.
// User-interface thread only.
class RecordingExportChooser {
public:
    using Answer = std::function<void(std::optional<QString> path)>;

    virtual ~RecordingExportChooser() = default;

    // `proposedName` is the file name offered in the user's home folder.
    virtual void choose(const QString& proposedName, Answer answer) = 0;

    // The desktop's save dialog (QFileDialog::open), folders may be created there.
    static std::shared_ptr<RecordingExportChooser> fileDialog();
};

}  // namespace sovri
