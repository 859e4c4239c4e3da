// A value label of the detail panel. Shows its value as plain text (a value
// from an index never turns into markup), reports a press of any button and
// a left click (press and release over the label), and keeps its own width
// out of the panel's layout so a long value never widens the panel.
#pragma once

#include <QLabel>

class TDetailLabel final : public QLabel {
    Q_OBJECT
public:
    explicit TDetailLabel(QWidget* parent = nullptr);

signals:
    void mouseDown(Qt::MouseButton button);
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool leftPressed_ = false;
};
