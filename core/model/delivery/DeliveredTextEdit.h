#pragma once

#include <QString>

#include <optional>

namespace sovri {

// One correction the user made to delivered text, as the edit observer saw it. Stored unchanged:
// whoever builds a learning request from it clips what it takes.
struct DeliveredTextEdit {
    QString originalSpan{};   // the changed part, as delivered
    QString correctedSpan{};  // what the user changed it to
    std::optional<QString> contextBefore{};
    std::optional<QString> contextAfter{};
    QString applicationName{};
    std::optional<QString> bundleIdentifier{};

    friend bool operator==(const DeliveredTextEdit&, const DeliveredTextEdit&) = default;
};

}  // namespace sovri
