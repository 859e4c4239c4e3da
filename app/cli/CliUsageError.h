// Wrong arguments on the command line.
#pragma once

#include "app/core/Error.h"

namespace drovik {

class CliUsageError : public Error {
public:
    using Error::Error;
};

} // namespace drovik
