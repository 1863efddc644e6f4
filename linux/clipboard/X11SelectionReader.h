#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QDeadlineTimer;
struct xcb_connection_t;

namespace sovri {

// Reads what another client holds on the CLIPBOARD selection over an X connection of its own, so
// that a worker thread can wait on the owner instead of the user-interface thread. It names and
// converts the targets as QClipboard does (the formats of QMimeData, each read from the target Qt
// would ask for, with Qt's text conversions), so that what it reads puts back the same way.
// Targets an owner does not answer within `budgetMs` are left out. Large targets come in pieces
// (the INCR protocol). One thread at a time.
class X11SelectionReader {
public:
    struct Contents {
        // The formats, in the owner's order, X bookkeeping left out.
        QStringList types;
        // The bytes of each format read; a format missing here was refused, not answered or empty.
        QHash<QString, QByteArray> data;
        // Formats whose conversion only Qt's own path does (an X pixmap): read those through it.
        QStringList deferred;
        // Formats the owner did not answer in time.
        QStringList silent;
    };

    explicit X11SelectionReader(int budgetMs) : m_budgetMs(budgetMs) {}
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // What `owner` holds; none when the selection is someone else's by now or the display is gone.
    std::optional<Contents> read(quint32 owner);

    // Whether the owner converts `format` (from any target Qt would ask it for): false when it
    // refuses, none when it does not answer within the budget.
    std::optional<bool> probe(const QString& format);

    // The X bookkeeping targets and Qt's synthetic image type, which are not contents.
    static bool isBookkeeping(const QString& format);
    // The targets Qt asks an owner for when it is asked for `format`, in the order it tries them.
    static QList<QByteArray> targetsFor(const QString& format);

private:
    bool connect();
    void disconnect();
    quint32 atom(const QByteArray& name);
    enum class Answer { data, refused, silent };
    // Converts `target` into our window's property; `type` is the type the owner gave it.
    Answer convert(quint32 target, QByteArray& bytes, quint32& type);
    bool waitFor(const QDeadlineTimer& deadline);

    const int m_budgetMs;
    xcb_connection_t* m_connection = nullptr;
    quint32 m_window = 0;
    int m_propertyIndex = 0;
    QHash<QByteArray, quint32> m_atoms;
};

}  // namespace sovri
