// Wrong arguments on the command line.
#pragma once

#include "base/Error.h"

namespace drovik {

class CliUsageError : public Error {
public:
    using Error::Error;
};

} // namespace drovik
