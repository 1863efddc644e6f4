#pragma once

#include "core/model/UserFacingError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace sovri {

// The shared failure of speech, context capture, delivery, the pipeline, local data and the
// session. Each case has a fixed Chinese text for the user; the capture trace labels it by case
// name (kindName).
class SovriError : public std::exception, public UserFacingError {
public:
    enum class Kind {
        permissionRequired,
        speechUnavailable,
        insertionFailed,
        localData,
        modelUnavailable,
        remoteUnavailable,
        translationUnavailable,
        selectionTooLong,
        emptyTranscription,
        secureField,
        cancelled,
    };

    // The reason is a short Chinese text of the thrower's (for permissionRequired, the
    // permission's name, such as "麦克风").
    static SovriError permissionRequired(QString permission);
    static SovriError speechUnavailable(QString reason);
    static SovriError insertionFailed(QString reason);
    static SovriError localData(QString reason);
    static SovriError modelUnavailable(QString reason);
    static SovriError remoteUnavailable(QString reason);
    static SovriError translationUnavailable(QString reason);
    // `limit`: the longest selection supported, in characters.
    static SovriError selectionTooLong(qint64 limit);
    static SovriError emptyTranscription();
    static SovriError secureField();
    static SovriError cancelled();

    Kind kind() const { return m_kind; }
    // The text payload; empty for the cases without one.
    const QString& reason() const { return m_reason; }
    // The payload of selectionTooLong; 0 otherwise.
    qint64 limit() const { return m_limit; }

    // The user-facing text, shown as it stands.
    QString errorDescription() const override;
    // The case name, for example "modelUnavailable".
    QString kindName() const;
    static QString kindName(Kind kind);

    const char* what() const noexcept override { return m_what.constData(); }

private:
    SovriError(Kind kind, QString reason, qint64 limit);

    Kind m_kind;
    QString m_reason;
    qint64 m_limit = 0;
    QByteArray m_what;
};

// How a failure reads to the user: a SovriError by its own text alone; any other error as the
// caller's prefix, a full-width colon "：" and the error's own text (errorDescription for ours,
// what() for anyone else's).
QString userFacingErrorText(const QString& prefix, const std::exception_ptr& error);

}  // namespace sovri
