// The rows of one File Manager list (caption = file name, second column =
// size) and its side of drag and drop: a drag carries the name of the list
// it came from; a drop is not inserted but reported, and the page decides.
#pragma once

#include <QStandardItemModel>

class TFileListModel final : public QStandardItemModel {
    Q_OBJECT
public:
    static constexpr const char* MimeType = "application/x-drovik-file-list";

    explicit TFileListModel(QObject* parent = nullptr);

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // Something from the list named source was dropped here.
    void Dropped(const QString& source);
};
