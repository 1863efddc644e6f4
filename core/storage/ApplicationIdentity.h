#pragma once

#include <QString>

namespace sovri {

// The identities the program knows: its own, which names the live data folder, and the previous
// product's, whose data folder is migrated once.
struct ApplicationIdentity final {
    ApplicationIdentity() = delete;

    static inline const QString bundleIdentifier = QStringLiteral("app.sovri.mac");
    static inline const QString displayName = QStringLiteral("Sovri");
    static inline const QString legacyBundleIdentifier = QStringLiteral("com.dolvane.quorrel");
};

}  // namespace sovri
