// A short hint painted in the middle of an empty list ("No sources yet: press
// Insert, or right-click and choose Add"), so a new user sees what to do
// instead of a blank area. It watches the view's model and paints only while
// the model has no rows; the view itself is left as it is.
#pragma once

#include <QObject>
#include <QString>

class QAbstractItemView;
class QWidget;

class TEmptyHint final : public QObject {
    Q_OBJECT
public:
    // Owned by the view.
    TEmptyHint(QAbstractItemView& view, QString text);

    void SetText(const QString& text);
    [[nodiscard]] const QString& Text() const { return text_; }
    // True when the view shows the hint now (its model has no rows).
    [[nodiscard]] bool Showing() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView& view_;
    QWidget* viewport_;
    QString text_;
};
