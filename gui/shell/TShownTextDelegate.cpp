/*
 * An item delegate that draws each cell's display text in its TShownText one-line form and answers
 * tooltip requests with the escaped TShownText tooltip.
 */
#include "gui/shell/TShownTextDelegate.h"

#include "gui/shell/TShownText.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

void TShownTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Only items that have display text are changed; the model's data is never touched.
    if (option->features & QStyleOptionViewItem::HasDisplay)
        option->text = TShownText::Line(option->text);
}

bool TShownTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = TShownText::ToolTip(index.data(Qt::ToolTipRole).toString());
    // An empty tip hides any tooltip already showing instead of showing a blank one.
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), tip, view->viewport(), view->visualRect(index));
    return true;
}
