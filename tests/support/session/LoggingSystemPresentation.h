#pragma once

#include "tests/support/session/Script.h"

#include "app/session/SystemPresentation.h"
#include "core/model/Json.h"

#include <memory>

namespace sovri {

// Records what the session asks of the desktop presentation into the twins' call log; reports
// `scheme` for every appearance.
class LoggingSystemPresentation final : public SystemPresentation {
public:
    explicit LoggingSystemPresentation(std::shared_ptr<CallLog> log);
    ~LoggingSystemPresentation() override;

    QString scheme = QStringLiteral("light");

    QString applyAppearance(AppAppearance appearance) override;
    void setShowsInTaskbar(bool shows) override;

private:
    std::shared_ptr<CallLog> m_log;
};

}  // namespace sovri
