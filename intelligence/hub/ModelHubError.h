#pragma once

#include "core/model/UserFacingError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace sovri {

// A failure of the model hub client. The description is what the user sees as the load's failure.
class ModelHubError : public std::exception, public UserFacingError {
public:
    enum class Kind {
        invalidIdentifier,
        insecureAddress,
        network,
        httpStatus,
        invalidListing,
        unsafePath,
        noMatchingFile,
        checksumMismatch,
        file,
    };

    ModelHubError(Kind kind, QString description);

    Kind kind() const { return m_kind; }
    QString kindName() const;
    const QString &description() const { return m_description; }
    QString errorDescription() const override { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

    static ModelHubError invalidIdentifier(const QString &identifier);

private:
    Kind m_kind;
    QString m_description;
    QByteArray m_what;
};

} // namespace sovri
