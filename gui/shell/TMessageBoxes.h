// The one place where the program asks the user something or shows a message
// box. Everything else goes through drovik::Questions, which tests answer.
#pragma once

#include "base/Questions.h"

class QWidget;

class TMessageBoxes final : public drovik::Questions {
public:
    // parent: the window the boxes belong to (may be set later).
    explicit TMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    // A Yes/No box titled "Confirmation".
    bool AskYesNo(const std::string& question) override;
    void ShowError(const std::string& text) override;

private:
    QWidget* parent_;
};
