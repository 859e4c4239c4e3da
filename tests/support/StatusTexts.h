// A status reporter for tests that check only the status texts: every text
// is kept in order; the progress bar is ignored.
#pragma once

#include "base/StatusReporter.h"

#include <string>
#include <vector>

namespace drovik::test {

class StatusTexts final : public StatusReporter {
public:
    void SetStatus(const std::string& text) override { texts.push_back(text); }
    void SetProgress(int) override {}

    std::vector<std::string> texts;
};

} // namespace drovik::test
