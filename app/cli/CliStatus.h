// The command line's status reporter: it shows nothing while a command runs
// (standard output carries only results) and remembers the last status
// text, so a core's own error text ("File not found") becomes the command's
// error.
#pragma once

#include "base/StatusReporter.h"

#include <string>

namespace drovik {

class CliStatus final : public StatusReporter {
public:
    void SetStatus(const std::string& text) override { last_ = text; }
    void SetProgress(int) override {}

    // The error texts the cores leave in the status when a command fails.
    [[nodiscard]] bool LastIsError() const
    {
        return last_ == "File not found" || last_ == "Source not found" || last_ == "iPhone/iPod connection error"
               || last_ == "File error";
    }
    [[nodiscard]] const std::string& Last() const { return last_; }

private:
    std::string last_;
};

} // namespace drovik
