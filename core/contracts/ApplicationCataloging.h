#pragma once

#include "core/model/ApplicationDescriptor.h"

#include <QList>

#include <qcoro/qcorotask.h>

namespace sovri {

// The installed and running applications (held as `applicationCatalog`). Never fails.
class ApplicationCataloging {
public:
    virtual ~ApplicationCataloging() = default;

    virtual QCoro::Task<QList<ApplicationDescriptor>> applications() = 0;
};

}  // namespace sovri
