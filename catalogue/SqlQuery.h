// A statement text with the values for its "?" parameters, in order.
#pragma once

#include "catalogue/SqlValue.h"

#include <string>

namespace drovik {

struct SqlQuery {
    std::string sql;
    SqlParams params;
};

} // namespace drovik
