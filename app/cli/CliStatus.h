// The command line's status reporter: it shows nothing while a command runs
// (standard output carries only results). Failures come back as outcomes,
// never read from here.
#pragma once

#include "base/StatusReporter.h"

#include <string>

namespace drovik {

class CliStatus final : public StatusReporter {
public:
    void SetStatus(const std::string&) override {}
    void SetProgress(int) override {}

};

} // namespace drovik
