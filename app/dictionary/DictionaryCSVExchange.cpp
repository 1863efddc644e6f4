/*
 * Moves the dictionary between the session and CSV files. An import takes a path from the
 * desktop's chooser or from the page, reads and checks the file on a worker thread, then hands its
 * text to the session. An export turns the session's entries into text on the calling thread and
 * lets a worker write it. Both run as detached coroutines that hold a QPointer to this object and
 * test it after an await, and both report through the busy count, the session's current error and
 * a finished signal.
 */
#include "app/dictionary/DictionaryCSVExchange.h"

#include "app/session/AppSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QFuture>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sovri {

namespace {

// Matches line feed, vertical tab, form feed and carriage return (U+000A to U+000D), next line,
// and the Unicode line and paragraph separators. Export and line counting share this test, so they
// agree on what ends a line.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Works on its own copy and swaps one character for one, so the length stays the same: "a\r\nb"
// becomes "a", two spaces, "b".
QString flattened(QString value)
{
    for (QChar& c : value)
        if (isLineBreak(c))
            c = QLatin1Char(' ');
    return value;
}

// Closes the descriptor however the read ends.
struct Descriptor {
    // -1 stands for no descriptor, so a failed open leaves the destructor nothing to close.
    int fd = -1;
    // Also runs when readImportFile throws. The reason text is built from errno before the stack
    // unwinds, so this close cannot change it.
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// What a worker hands back: a value or an error. The error travels as data because QtConcurrent
// would turn an exception of a foreign type into a QUnhandledException, and its kind and reason
// would be lost.
template<typename T> struct FileOutcome {
    std::optional<T> value;
    std::optional<DictionaryCSVFileError> error;
    int lines = 0;
};

// Counts at the first character after a break, so runs of breaks add nothing: "a\r\n\nb" gives 2.
// A line of spaces still counts, since a space is not a break.
int nonEmptyLineCount(const QString& text)
{
    int lines = 0;
    bool inLine = false;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            inLine = false;
        } else if (!inLine) {
            inLine = true;
            ++lines;
        }
    }
    return lines;
}

}  // namespace

// what() is a fixed text for logs at most; the parts meant for the user are the kind and the
// reason, which failureText turns into a message.
DictionaryCSVFileError::DictionaryCSVFileError(Kind kind, QString reason)
    : std::runtime_error("dictionary CSV file"), m_kind(kind), m_reason(std::move(reason))
{
}

DictionaryCSVExchange::DictionaryCSVExchange(QObject* parent) : QObject(parent) {}

QObject* DictionaryCSVExchange::sessionObject() const
{
    return m_session.data();
}

// An object that is not an AppSession casts to null and so clears the session, just as null does.
void DictionaryCSVExchange::setSessionObject(QObject* session)
{
    AppSession* typed = qobject_cast<AppSession*>(session);
    if (typed == m_session)
        return;
    m_session = typed;
    emit sessionChanged();
}

// The header line is written even for an empty list. Breaks are flattened so that one entry stays
// on one line: phrase "a\nb" with replacement "c" gives "a b,c".
QString DictionaryCSVExchange::exportText(const QList<DictionaryEntry>& entries)
{
    QString text = QStringLiteral("phrase,replacement\n");
    for (const DictionaryEntry& entry : entries) {
        text += flattened(entry.phrase);
        text += QLatin1Char(',');
        text += flattened(entry.replacement);
        text += QLatin1Char('\n');
    }
    return text;
}

// Opens first and examines the open descriptor instead of the path, so the type and size checked
// belong to the very file that is read, even if the path is replaced meanwhile.
QString DictionaryCSVExchange::readImportFile(const QString& path)
{
    // Non-blocking, so that opening a FIFO returns at once and fstat refuses it.
    Descriptor file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0)
        throw DictionaryCSVFileError(DictionaryCSVFileError::Kind::system, qt_error_string(errno));
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        throw DictionaryCSVFileError(DictionaryCSVFileError::Kind::system, qt_error_string(errno));
    if (!S_ISREG(status.st_mode))
        throw DictionaryCSVFileError(DictionaryCSVFileError::Kind::notRegularFile);
    // Refuses a large file before the buffer is filled. Exactly 2,000,000 bytes pass, 2,000,001 do
    // not.
    if (status.st_size > maximumImportBytes)
        throw DictionaryCSVFileError(DictionaryCSVFileError::Kind::tooLarge);
    // The size can change under us: never more than one byte past the limit is read.
    QByteArray bytes(maximumImportBytes + 1, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < bytes.size()) {
        // A read may return less than was asked for, so each pass continues at `filled` until the
        // end of the file or a full buffer.
        const ssize_t got = ::read(file.fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            // A signal interrupted the call before any data came, which is no failure of the file.
            if (errno == EINTR)
                continue;
            throw DictionaryCSVFileError(DictionaryCSVFileError::Kind::system, qt_error_string(errno));
        }
        if (got == 0)
            break;
        filled += got;
    }
    // The spare byte was filled, so the file grew past the limit after fstat looked at it.
    if (filled > maximumImportBytes)
        throw DictionaryCSVFileError(DictionaryCSVFileError::Kind::tooLarge);
    // Drops the tail of the buffer, which was allocated uninitialized and never written.
    bytes.truncate(filled);
    // fromUtf8 would replace bad bytes silently.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() converts lazily, when its result is assigned to a QString. With `auto` here,
    // hasError() would be asked before any byte had been decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw DictionaryCSVFileError(DictionaryCSVFileError::Kind::invalidUTF8);
    return text;
}

// QSaveFile writes to a temporary file and puts it in place of the target at commit. Leaving by an
// exception before that discards the temporary file and keeps the old one.
void DictionaryCSVExchange::writeExportFile(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DictionaryCSVFileError(DictionaryCSVFileError::Kind::system, file.errorString());
    const QByteArray bytes = text.toUtf8();
    // The order matters: after a short write the commit is skipped, so a partial file does not
    // replace the target.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw DictionaryCSVFileError(DictionaryCSVFileError::Kind::system, file.errorString());
}

// `pattern` is a text key with a %1 for the reason. It is looked up before the reason is filled
// in, since the lookup needs the bare key. Without a session the key itself is shown.
QString DictionaryCSVExchange::failureText(const char* pattern, const DictionaryCSVFileError& error) const
{
    const auto text = [this](const char* key) {
        return m_session ? m_session->localizedText(QString::fromUtf8(key)) : QString::fromUtf8(key);
    };
    switch (error.kind()) {
    // This text is a whole sentence about importing, so `pattern` goes unused; the kind is thrown
    // by readImportFile alone.
    case DictionaryCSVFileError::Kind::tooLarge:
        return text(QT_TRANSLATE_NOOP("Localizable", "词典导入失败：CSV 文件不能超过 2 MB"));
    case DictionaryCSVFileError::Kind::notRegularFile:
        return text(pattern).arg(text(QT_TRANSLATE_NOOP("Localizable", "所选项目不是普通文件")));
    case DictionaryCSVFileError::Kind::invalidUTF8:
        return text(pattern).arg(text(QT_TRANSLATE_NOOP("Localizable", "文件不是有效的 UTF-8 文本")));
    // The system's reason is already readable text and goes into the pattern without a lookup.
    case DictionaryCSVFileError::Kind::system:
        break;
    }
    return text(pattern).arg(error.reason());
}

// A count, not a flag, because an import and an export may overlap. The signal fires on crossing
// zero: 0 to 1 emits, 1 to 2 does not. Each +1 needs its -1 once the work ends.
void DictionaryCSVExchange::setBusy(int delta)
{
    const bool was = isBusy();
    m_busy += delta;
    if (was != isBusy())
        emit isBusyChanged();
}

QUrl DictionaryCSVExchange::importFolder() const
{
    // Not looked at here (this is the user-interface thread): a folder gone since, the chooser
    // passes over.
    const QString last = m_session ? m_session->lastDictionaryImportFolder() : QString();
    return QUrl::fromLocalFile(!last.isEmpty() ? last : QDir::homePath());
}

// Results come back later through importFile or fallbackRequested; the call itself does not wait
// for the user. Without a session, or while a chooser is already open, it does nothing.
void DictionaryCSVExchange::chooseImportFile(QWindow* window, const QString& title, const QString& filterName)
{
    if (m_choosing || !m_session)
        return;
    const std::shared_ptr<FileChoosing> chooser = m_session->dependencies().fileChooser;
    if (!chooser) {
        emit fallbackRequested(importFolder());
        return;
    }
    FileOpenRequest request{.title = title,
                            .filters = {FileChooserFilter{filterName, {QStringLiteral("*.csv"), QStringLiteral("*.txt")}}},
                            .folder = importFolder().toLocalFile(),
                            .parentWindow = {}};
    // The portal names an X11 window by its id in hexadecimal.
    if (window && QGuiApplication::platformName() == u"xcb")
        request.parentWindow = QStringLiteral("x11:%1").arg(quintptr(window->winId()), 0, 16);
    // Set before the coroutine starts, because it runs at once up to its first suspension. If the
    // chooser answered without suspending, setting the flag afterwards would leave it true for
    // good.
    m_choosing = true;
    emit isChoosingChanged();
    // The lambda captures nothing and takes its state as parameters: those are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    [](QPointer<DictionaryCSVExchange> self, std::shared_ptr<FileChoosing> chooser,
       FileOpenRequest request) -> QCoro::Task<> {
        const FileChoice choice = co_await chooser->openFile(std::move(request));
        // The page, and this object with it, may be gone by the time the user answers.
        if (!self)
            co_return;
        self->m_choosing = false;
        emit self->isChoosingChanged();
        switch (choice.outcome) {
        case FileChoice::Outcome::chosen:
            self->importFile(QUrl::fromLocalFile(choice.path));
            break;
        case FileChoice::Outcome::cancelled:
            break;
        case FileChoice::Outcome::unavailable:
            emit self->fallbackRequested(self->importFolder());
            break;
        }
    }(QPointer<DictionaryCSVExchange>(this), chooser, std::move(request));
}

// A URL that is not a local file is ignored without importFinished. In the other cases the signal
// follows, unless this object is destroyed first.
void DictionaryCSVExchange::importFile(const QUrl& url)
{
    if (!url.isLocalFile())
        return;
    // Remembered before the file is read, so an import that fails still moves the folder for the
    // next one.
    if (m_session)
        m_session->setLastDictionaryImportFolder(QFileInfo(url.toLocalFile()).absolutePath());
    setBusy(1);
    [](QPointer<DictionaryCSVExchange> self, QString path) -> QCoro::Task<> {
        // The worker gets the path and calls functions that use no members, so it does not touch
        // this object, which lives on another thread.
        QFuture<FileOutcome<QString>> reading = QtConcurrent::run([path] {
            FileOutcome<QString> outcome;
            try {
                outcome.value = readImportFile(path);
                outcome.lines = nonEmptyLineCount(*outcome.value);
            } catch (const DictionaryCSVFileError& error) {
                outcome.error = error;
            }
            return outcome;
        });
        FileOutcome<QString> read = co_await reading;
        if (!self)
            co_return;
        bool ok = false;
        if (read.error) {
            if (self->m_session)
                self->m_session->setCurrentError(self->failureText(QT_TRANSLATE_NOOP("Localizable", "词典导入失败：%1"),
                                                                   *read.error));
        } else if (self->m_session) {
            // The session reports its own failures.
            const QPointer<AppSession> session = self->m_session;
            // importingLines of 0 means that no import runs, so a file without any line still
            // shows as 1 while it is handed over.
            self->m_importingLines = std::max(read.lines, 1);
            self->m_importedLines = 0;
            emit self->importStateChanged();
            ok = co_await session->importDictionaryCSV(std::move(*read.value));
            // Storing the entries is a second wait, so this object must be tested again before its
            // members are written.
            if (!self)
                co_return;
            self->m_importingLines = 0;
            // The real count, not the raised one: an empty file that the session accepts leaves 0.
            // Only read.value was moved from, so read.lines still holds.
            self->m_importedLines = ok ? read.lines : 0;
            emit self->importStateChanged();
        }
        if (!self)
            co_return;
        // Lowered before the signal, so a handler of importFinished already finds this import
        // taken off the busy count.
        self->setBusy(-1);
        emit self->importFinished(ok);
    }(QPointer<DictionaryCSVExchange>(this), url.toLocalFile());
}

// Needs a session, since the entries come from it. The text is built here, before the worker
// starts, so later edits to the dictionary do not reach the file.
void DictionaryCSVExchange::exportFile(const QUrl& url)
{
    if (!url.isLocalFile() || !m_session)
        return;
    setBusy(1);
    [](QPointer<DictionaryCSVExchange> self, QString path, QString text) -> QCoro::Task<> {
        QFuture<std::optional<DictionaryCSVFileError>> writing =
            QtConcurrent::run([path, text]() -> std::optional<DictionaryCSVFileError> {
                try {
                    writeExportFile(path, text);
                } catch (const DictionaryCSVFileError& error) {
                    return error;
                }
                return std::nullopt;
            });
        const std::optional<DictionaryCSVFileError> failure = co_await writing;
        if (!self)
            co_return;
        // If the session went away meanwhile there is nowhere to show the reason, but
        // exportFinished(false) is still sent.
        if (failure && self->m_session)
            self->m_session->setCurrentError(
                self->failureText(QT_TRANSLATE_NOOP("Localizable", "词典导出失败：%1"), *failure));
        self->setBusy(-1);
        emit self->exportFinished(!failure);
    }(QPointer<DictionaryCSVExchange>(this), url.toLocalFile(), exportText(m_session->dictionaryEntries()));
}

}  // namespace sovri
