#pragma once

#include "core/model/UserFacingError.h"

#include <QString>

#include <stdexcept>

namespace sovri {

// Why an imported CSV text gave no dictionary entries. The description is the whole user-facing
// text; callers put it after their own failure prefix.
class DictionaryCSVError : public std::runtime_error, public UserFacingError {
public:
    enum class Kind { emptyFile, noEntries };

    explicit DictionaryCSVError(Kind kind);

    Kind kind() const { return m_kind; }
    QString kindName() const;
    QString description() const;
    QString errorDescription() const override { return description(); }

    friend bool operator==(const DictionaryCSVError &a, const DictionaryCSVError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

size_t qHash(const DictionaryCSVError &error, size_t seed = 0);

} // namespace sovri
