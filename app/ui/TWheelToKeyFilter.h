// The package grid moves one package per wheel notch: a wheel turn over the
// grid while it has the keyboard focus becomes one Up (forward turn) or Down
// (backward turn, or no turn at all) key press, which the grid handles as it
// handles the keyboard. Attach it to any widget; a scroll area's viewport is
// covered too, since that is where the wheel arrives.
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
