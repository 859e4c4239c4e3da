/*
 * Page callbacks drive in-place editing: the editing check runs before an editor is made, and the
 * edited callback turns the confirmed line-edit text into the value stored under the edit role; an
 * empty callback leaves that step to QStyledItemDelegate.
 */
#include "gui/sources/TSourceEditDelegate.h"

#include <QLineEdit>

TSourceEditDelegate::TSourceEditDelegate(Editing editing, Edited edited, QObject* parent)
    : TShownTextDelegate(parent),
      editing_(std::move(editing)),
      edited_(std::move(edited))
{}

QWidget* TSourceEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    // Returning no editor keeps the view out of edit mode for that cell.
    if (editing_ && !editing_(index))
        return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void TSourceEditDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || !edited_) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    model->setData(index, edited_(index, line->text()), Qt::EditRole);
}
