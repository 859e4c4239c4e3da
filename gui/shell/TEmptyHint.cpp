#include "gui/shell/TEmptyHint.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>

#include <utility>

TEmptyHint::TEmptyHint(QAbstractItemView& view, QString text)
    : QObject(&view), view_(view), viewport_(view.viewport()), text_(std::move(text))
{
    setObjectName("emptyHint");
    viewport_->installEventFilter(this);
}

void TEmptyHint::SetText(const QString& text)
{
    text_ = text;
    view_.viewport()->update();
}

bool TEmptyHint::Showing() const
{
    const QAbstractItemModel* model = view_.model();
    return !text_.isEmpty() && (!model || model->rowCount(view_.rootIndex()) == 0);
}

bool TEmptyHint::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the view is destroyed its viewport still sends
    // events here, and the view must not be asked anything then.
    if (event->type() == QEvent::Paint && watched == viewport_ && Showing()) {
        // The view paints its (empty) background first, the hint over it.
        view_.viewport()->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        view_.viewport()->installEventFilter(this);
        QPainter painter(view_.viewport());
        painter.setPen(view_.palette().color(QPalette::Disabled, QPalette::Text));
        const QRect area = view_.viewport()->rect().adjusted(12, 12, -12, -12);
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text_);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
