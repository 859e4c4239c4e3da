// Questions and messages a core needs answered. The window shows message
// boxes (Yes/No boxes are titled "Confirmation"); tests script the answers.
#pragma once

#include <string>

namespace drovik {

class Questions {
public:
    virtual ~Questions() = default;
    // A Yes/No question titled "Confirmation"; true for Yes.
    virtual bool AskYesNo(const std::string& question) = 0;
    virtual void ShowError(const std::string& text) = 0;
};

// Answers every question the same way; shows nothing.
class FixedQuestions final : public Questions {
public:
    explicit FixedQuestions(bool answer) : answer_(answer) {}
    bool AskYesNo(const std::string&) override { return answer_; }
    void ShowError(const std::string&) override {}

private:
    bool answer_;
};

} // namespace drovik
