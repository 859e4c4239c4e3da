#include "gui/device/TFileListModel.h"

#include <QMimeData>

TFileListModel::TFileListModel(QObject* parent) : QStandardItemModel(parent)
{
    setHorizontalHeaderLabels({"Filename", "Size"});
}

QStringList TFileListModel::mimeTypes() const
{
    return {MimeType};
}

QMimeData* TFileListModel::mimeData(const QModelIndexList& indexes) const
{
    (void)indexes;
    // The drop handlers act on the source list's selection, so the drag
    // only needs to say which list it left.
    auto* data = new QMimeData;
    data->setData(MimeType, objectName().toUtf8());
    return data;
}

bool TFileListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const
{
    // Any list view's drag is accepted, this list's own included; the drop
    // handler ignores a drop onto the list it came from.
    return data && data->hasFormat(MimeType);
}

bool TFileListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    emit Dropped(QString::fromUtf8(data->data(MimeType)));
    // Nothing is inserted here: the page copies and lists again.
    return false;
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QStandardItemModel::flags(index) & ~Qt::ItemIsEditable;
    if (index.isValid())
        f |= Qt::ItemIsDragEnabled;
    return f | Qt::ItemIsDropEnabled;
}
