#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace sovri {

// One kind of file a chooser offers: its name and its glob patterns ("*.csv").
struct FileChooserFilter {
    QString name;
    QStringList patterns;
    friend bool operator==(const FileChooserFilter&, const FileChooserFilter&) = default;
};

// What the chooser is asked to show.
struct FileOpenRequest {
    QString title;
    QList<FileChooserFilter> filters;
    // The folder it opens in.
    QString folder;
    // The window it belongs to, as the desktop names it ("x11:1c00007"); empty for none.
    QString parentWindow;
    friend bool operator==(const FileOpenRequest&, const FileOpenRequest&) = default;
};

struct FileChoice {
    // `unavailable`: no chooser of the desktop answered; the caller shows its own.
    enum class Outcome { chosen, cancelled, unavailable };
    Outcome outcome = Outcome::unavailable;
    // The local file chosen.
    QString path;
    friend bool operator==(const FileChoice&, const FileChoice&) = default;
};

// The desktop's own file chooser. Called on the user-interface thread, which it never blocks; the
// task ends when the user has chosen or given up, however long that takes.
class FileChoosing {
public:
    virtual ~FileChoosing() = default;
    virtual QCoro::Task<FileChoice> openFile(FileOpenRequest request) = 0;
};

}  // namespace sovri
