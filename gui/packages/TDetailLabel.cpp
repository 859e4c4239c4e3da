#include "gui/packages/TDetailLabel.h"

#include "gui/shell/TShownText.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

TDetailLabel::TDetailLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // The right button copies the value; no menu of the page under it.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TDetailLabel::SetValue(const QString& value, const QString& shown, const QString& tip)
{
    value_ = value;
    tip_ = tip;
    // Drawn cut to what can be seen and without control characters; the
    // value itself is kept whole.
    const QString& text = shown.isNull() ? value : shown;
    setText(wordWrap() ? TShownText::Wrapped(text) : TShownText::Line(text));
    UpdateToolTip();
}

bool TDetailLabel::Elided() const
{
    if (wordWrap())
        return false;
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

void TDetailLabel::UpdateToolTip()
{
    // The exact form when the label shows a reader's form, the whole value
    // when it is cut, else none.
    if (!tip_.isEmpty())
        setToolTip(tip_);
    else
        setToolTip(Elided() || text().size() < value_.size() ? TShownText::ToolTip(value_) : QString());
}

void TDetailLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    UpdateToolTip();
}

void TDetailLabel::paintEvent(QPaintEvent* event)
{
    if (wordWrap() || !Elided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          shown, foregroundRole());
}

void TDetailLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftPressed_ = true;
    emit mouseDown(event->button());
    event->accept();
}

void TDetailLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click =
        leftPressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        leftPressed_ = false;
    event->accept();
    if (click)
        emit clicked();
}
