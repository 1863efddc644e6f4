#pragma once

#include "core/model/UserFacingError.h"

#include <QString>

namespace sovri {

// Why an update check gave no answer. A failed check changes nothing the user sees, except the
// answer to a check they asked for.
class AppUpdateCheckError final : public UserFacingError {
public:
    enum class Kind { network, timedOut, httpStatus, tooLarge, redirectRefused, invalidFeed, insecureLink };

    explicit AppUpdateCheckError(Kind kind, int httpStatus = 0) : m_kind(kind), m_httpStatus(httpStatus) {}

    Kind kind() const { return m_kind; }
    int httpStatus() const { return m_httpStatus; }
    // For the log.
    QString kindName() const;
    QString errorDescription() const override;

private:
    Kind m_kind;
    int m_httpStatus;
};

}  // namespace sovri
