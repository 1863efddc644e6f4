/*
 * Shows a save dialog that returns to the caller at once and reports through a callback. Two
 * dialog signals share that callback, and whichever comes first takes it, leaving the other
 * nothing to call.
 */
#include "app/history/RecordingExportChooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>

namespace sovri {

namespace {

class FileDialogChooser final : public RecordingExportChooser {
public:
    void choose(const QString& proposedName, Answer answer) override
    {
        auto* dialog = new QFileDialog(nullptr, QCoreApplication::translate("Localizable", "导出录音"),
                                       QDir::home().filePath(proposedName));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // The dialog has no parent to delete it, so closing must.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Answers once, whichever way the dialog closes.
        auto shared = std::make_shared<Answer>(std::move(answer));
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [shared](const QString& path) {
            if (*shared)
                std::exchange(*shared, nullptr)(path.isEmpty() ? std::nullopt : std::optional(path));
        });
        // Cancelling arrives here alone. After a choice the callback is already empty; were this
        // signal first, the chosen path would be lost.
        QObject::connect(dialog, &QDialog::finished, dialog, [shared](int) {
            if (*shared)
                std::exchange(*shared, nullptr)(std::nullopt);
        });
        dialog->open();
    }
};

}  // namespace

std::shared_ptr<RecordingExportChooser> RecordingExportChooser::fileDialog()
{
    return std::make_shared<FileDialogChooser>();
}

}  // namespace sovri
