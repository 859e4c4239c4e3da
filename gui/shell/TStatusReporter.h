// The status text (first panel of the status bar) and the progress bar, as
// the cores report through drovik::StatusReporter.
#pragma once

#include "base/StatusReporter.h"

class QLabel;
class QProgressBar;

class TStatusReporter final : public drovik::StatusReporter {
public:
    TStatusReporter(QLabel& text, QProgressBar& progress) : text_(text), progress_(progress) {}
    void SetStatus(const std::string& text) override;
    // Clamped to 0 to 100.
    void SetProgress(int percent) override;

private:
    QLabel& text_;
    QProgressBar& progress_;
};
