// The package grid moves one package per wheel notch: while the grid has the
// keyboard focus, a wheel turn anywhere in its window becomes one Up (forward
// turn) or Down (backward turn, or no turn at all) key press, which the grid
// handles as it handles the keyboard. The wheel follows the keyboard focus
// here, as it does for the focused window on other desktops; the filter
// watches the application's events for that.
#pragma once

#include <QObject>

class QWidget;

class TWheelToKeyFilter final : public QObject {
    Q_OBJECT
public:
    explicit TWheelToKeyFilter(QWidget& target);

    // The key a wheel turn becomes: Up for a forward turn, Down otherwise.
    [[nodiscard]] static int KeyForRotation(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& target_;
};
