#include "TStatusReporter.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

void TStatusReporter::SetStatus(const std::string& text)
{
    text_.setText(QString::fromStdString(text));
    // Callers set the text and then block the GUI thread, so paint it now.
    if (text_.isVisible())
        text_.repaint();
}

void TStatusReporter::SetProgress(int percent)
{
    const int value = std::clamp(percent, 0, 100);
    // The bar shows while a transfer reports progress and goes with its 0.
    progress_.setVisible(value > 0);
    if (value == progress_.value())
        return;
    progress_.setValue(value);
    if (progress_.isVisible())
        progress_.repaint();
}
