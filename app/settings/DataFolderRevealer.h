#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace sovri {

class AppSession;

// The privacy tab's "在文件管理器中显示": the data folder of the session's dependency set (none in
// the fixture mode), shown by the desktop's file manager (org.freedesktop.FileManager1), else
// opened as a URL. Nothing happens, and nothing is said, when the folder is not there. The folder
// is looked at off the user-interface thread.
class DataFolderRevealer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(sovri::AppSession* session READ session WRITE setSession NOTIFY availableChanged)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)

public:
    explicit DataFolderRevealer(QObject* parent = nullptr);

    AppSession* session() const { return m_session; }
    void setSession(AppSession* session);
    bool available() const { return !folder().isEmpty(); }
    // Empty when there is none to show.
    QString folder() const;

    Q_INVOKABLE void reveal();

signals:
    void availableChanged();
    // After a reveal: how the folder was shown, or that it was not there.
    void revealFinished(bool shown, bool byFileManager);

private:
    void show(const QString& folder);

    QPointer<AppSession> m_session;
};

}  // namespace sovri
