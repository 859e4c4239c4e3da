// Questions answered by the test instead of a user: every question and every
// error shown is kept in order, and each Yes/No gets the answer set.
#pragma once

#include "base/Questions.h"

#include <string>
#include <vector>

namespace drovik::test {

class ScriptedQuestions final : public Questions {
public:
    bool AskYesNo(const std::string& question) override
    {
        asked.push_back(question);
        return answer;
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }

    bool answer = true;
    std::vector<std::string> asked;
    std::vector<std::string> errors;
};

} // namespace drovik::test
