// A value label of the detail panel. Shows its value as plain text (a value
// from an index never turns into markup), reports a press of any button and
// a left click (press and release over the label), and keeps its own width
// out of the panel's layout so a long value never widens the panel. A value
// too long for one line is cut with "…" and shown in the tooltip (as text,
// never markup); a label that wraps words is left to wrap. What is drawn is
// the value's TShownText form: control characters replaced, an enormous
// value cut to what can be seen.
//
// What the label shows may be a reader's form of its value (a size in KB);
// Value() is the value itself, which is what a right click copies and what
// other pages read.
#pragma once

#include <QLabel>

class TDetailLabel final : public QLabel {
    Q_OBJECT
public:
    explicit TDetailLabel(QWidget* parent = nullptr);

    // Shows the value; shown, when given, is what the label shows instead and
    // tip what its tooltip says.
    void SetValue(const QString& value, const QString& shown = QString(), const QString& tip = QString());
    [[nodiscard]] const QString& Value() const { return value_; }
    // True when the value does not fit and is shown cut.
    [[nodiscard]] bool Elided() const;

signals:
    void mouseDown(Qt::MouseButton button);
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateToolTip();

    bool leftPressed_ = false;
    QString value_;
    QString tip_;
};
