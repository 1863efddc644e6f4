#pragma once

#include "core/model/dictionary/DictionaryEntry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <stdexcept>

namespace sovri {

class AppSession;

// Why a CSV file could not be read or written; the description is the user's text (a key of the
// runtime texts, or the system's own reason).
class DictionaryCSVFileError : public std::runtime_error {
public:
    enum class Kind { tooLarge, notRegularFile, invalidUTF8, system };
    DictionaryCSVFileError(Kind kind, QString reason = {});
    Kind kind() const { return m_kind; }
    const QString& reason() const { return m_reason; }

private:
    Kind m_kind;
    QString m_reason;
};

// The dictionary page's CSV import and export. Export writes "phrase,replacement" and one line
// per entry, newlines inside a value turned into spaces, every line ended by a line feed, no
// byte-order mark, atomically. Import reads only regular files of at most 2,000,000 bytes as
// strict UTF-8 and hands the text to the session. Files are read and written off the
// user-interface thread; failures go to the session's currentError. The file to import is chosen
// in the desktop's file chooser where one answers, else in the page's own dialog; either opens in
// the folder of the last import, else in the home folder.
class DictionaryCSVExchange : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    // The lines (empty ones not counted) of the file being imported; 0 while none is.
    Q_PROPERTY(int importingLines READ importingLines NOTIFY importStateChanged)
    // The lines of the last import that succeeded; 0 before one has, and while another runs.
    Q_PROPERTY(int importedLines READ importedLines NOTIFY importStateChanged)
    // While the desktop's file chooser is open for an import.
    Q_PROPERTY(bool isChoosing READ isChoosing NOTIFY isChoosingChanged)

public:
    static constexpr qint64 maximumImportBytes = 2'000'000;

    explicit DictionaryCSVExchange(QObject* parent = nullptr);

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    bool isBusy() const { return m_busy > 0; }
    int importingLines() const { return m_importingLines; }
    int importedLines() const { return m_importedLines; }
    bool isChoosing() const { return m_choosing; }
    // Where the next import's chooser opens.
    QUrl importFolder() const;

    static QString exportText(const QList<DictionaryEntry>& entries);
    // Throws DictionaryCSVFileError; never blocks on a FIFO or a device.
    static QString readImportFile(const QString& path);
    // Replaces the file as a whole or leaves it as it was; throws DictionaryCSVFileError.
    static void writeExportFile(const QString& path, const QString& text);

    // Asks the desktop's file chooser for the file to import, over `window`, and imports it;
    // where no chooser answers, fallbackRequested asks the page for its own dialog.
    Q_INVOKABLE void chooseImportFile(QWindow* window, const QString& title, const QString& filterName);
    Q_INVOKABLE void importFile(const QUrl& url);
    Q_INVOKABLE void exportFile(const QUrl& url);

signals:
    void sessionChanged();
    void isBusyChanged();
    void importStateChanged();
    // Each import or export ended; `ok` is false when it reported a failure.
    void importFinished(bool ok);
    void isChoosingChanged();
    // No chooser of the desktop answered: the page's own dialog, opened in `folder`.
    void fallbackRequested(const QUrl& folder);
    void exportFinished(bool ok);

private:
    void setBusy(int delta);
    QString failureText(const char* pattern, const DictionaryCSVFileError& error) const;

    QPointer<AppSession> m_session;
    int m_busy = 0;
    int m_importingLines = 0;
    int m_importedLines = 0;
    bool m_choosing = false;
};

}  // namespace sovri
