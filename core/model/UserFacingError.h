#pragma once

#include <QString>

namespace sovri {

// Every error type of ours derives from this beside std::exception: errorDescription is the text a
// user reads, in their language, complete with whatever the error carries (a path, a detail). what()
// is only a byte text for generic handlers and may lack parts of it.
class UserFacingError {
public:
    virtual ~UserFacingError() = default;

    virtual QString errorDescription() const = 0;
};

}  // namespace sovri
