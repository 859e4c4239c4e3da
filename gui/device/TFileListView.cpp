/*
 * Shows one File Manager list as a stack of two views over one TFileListModel: an icon or list
 * view, and a two-column details view. Both views share the icon view's selection model, so a
 * selection survives a change of view style. SetEntries fills the rows, and the other methods read
 * them back by row or by name. Drops and context-menu requests from either view are re-emitted by
 * the widget.
 */
#include "gui/device/TFileListView.h"

#include "gui/shell/TGridLines.h"

#include "gui/device/TFileListModel.h"

#include <QHeaderView>
#include <QListView>
#include <QTreeView>

#include <algorithm>

namespace {

// Holds the exact bytes of the file name, so a name that is not valid UTF-8 still comes back
// unchanged from SelectedNames and Contains.
constexpr int NameRole = Qt::UserRole + 1;
constexpr int PictureRole = Qt::UserRole + 2;

void Configure(QAbstractItemView& view)
{
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setDragEnabled(true);
    view.setAcceptDrops(true);
    // No drop indicator is shown because a drop inserts nothing; the model only reports it.
    view.setDropIndicatorShown(false);
    view.setDragDropMode(QAbstractItemView::DragDrop);
    view.setDefaultDropAction(Qt::CopyAction);
    view.setContextMenuPolicy(Qt::CustomContextMenu);
}

} // namespace

TFileListView::TFileListView(const QString& name, QList<QIcon> small, QList<QIcon> large, QWidget* parent)
    : QStackedWidget(parent),
      model_(new TFileListModel(this)),
      icons_(new QListView(this)),
      details_(new QTreeView(this)),
      small_(std::move(small)),
      large_(std::move(large))
{
    setObjectName(name);
    model_->setObjectName(name);
    icons_->setObjectName(name + "Icons");
    details_->setObjectName(name + "Details");
    icons_->setModel(model_);
    details_->setModel(model_);
    // One selection model for both views means switching views keeps the same rows selected.
    details_->setSelectionModel(icons_->selectionModel());
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(icons_), static_cast<QAbstractItemView*>(details_)}) {
        Configure(*view);
        // The position is mapped from the view's viewport to global coordinates, so the receiver
        // can place a menu at once.
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& pos) { emit ContextMenuRequested(view->viewport()->mapToGlobal(pos)); });
    }
    icons_->setModelColumn(0);
    icons_->setResizeMode(QListView::Adjust);
    icons_->setMovement(QListView::Static);
    details_->setRootIsDecorated(false);
    details_->setItemsExpandable(false);
    details_->setUniformRowHeights(true);
    TGridLines::Apply(*details_);
    details_->header()->setSectionsClickable(false);
    details_->header()->setStretchLastSection(false);
    // Package file names are long; a first start shows them whole. Stored
    // widths (LCol/RCol) replace these.
    details_->header()->resizeSection(0, 280);
    details_->header()->resizeSection(1, 90);
    details_->setAlternatingRowColors(false);
    addWidget(icons_);
    addWidget(details_);
    connect(model_, &TFileListModel::Dropped, this, &TFileListView::Dropped);
    SetViewStyle(vsIcon);
}

void TFileListView::SetEntries(std::vector<drovik::FileEntry> entries)
{
    // Sorted by the byte order of the name, the same order ListLocalPackages uses.
    std::sort(entries.begin(), entries.end(),
              [](const drovik::FileEntry& a, const drovik::FileEntry& b) { return a.name < b.name; });
    Clear();
    for (const drovik::FileEntry& entry : entries) {
        // Picture 1 is for .ipa, 0 for anything else. Every pixmap of that index from both the
        // small and the large list is merged into one icon, and a list too short for the index
        // adds nothing.
        const int picture = entry.IsIpa() ? 1 : 0;
        QIcon icon;
        for (const QList<QIcon>* list : {&small_, &large_})
            if (picture < list->size())
                for (const QSize& size : list->at(picture).availableSizes())
                    icon.addPixmap(list->at(picture).pixmap(size));
        const QByteArray bytes(entry.name.data(), static_cast<qsizetype>(entry.name.size()));
        auto* caption = new QStandardItem(icon, QString::fromUtf8(bytes));
        caption->setData(bytes, NameRole);
        caption->setData(picture, PictureRole);
        auto* size = new QStandardItem(QString::number(entry.size));
        model_->appendRow({caption, size});
    }
}

void TFileListView::Clear()
{
    model_->removeRows(0, model_->rowCount());
}

int TFileListView::Count() const
{
    return model_->rowCount();
}

QString TFileListView::Caption(int row) const
{
    // row must be in range, since item gives null for a missing row.
    return model_->item(row, 0)->text();
}

int TFileListView::PictureOf(int row) const
{
    return model_->item(row, 0)->data(PictureRole).toInt();
}

QString TFileListView::SizeText(int row) const
{
    return model_->item(row, 1)->text();
}

std::vector<std::string> TFileListView::SelectedNames() const
{
    std::vector<std::string> names;
    // Rows are read in model order, so the names come back in the sorted order SetEntries left.
    for (int row = 0; row < model_->rowCount(); ++row)
        if (icons_->selectionModel()->isRowSelected(row, {})) {
            const QByteArray bytes = model_->item(row, 0)->data(NameRole).toByteArray();
            names.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
    return names;
}

bool TFileListView::Contains(const std::string& name) const
{
    const QByteArray wanted(name.data(), static_cast<qsizetype>(name.size()));
    for (int row = 0; row < model_->rowCount(); ++row)
        if (model_->item(row, 0)->data(NameRole).toByteArray() == wanted)
            return true;
    return false;
}

void TFileListView::SelectRows(const std::vector<int>& rows)
{
    QItemSelection selection;
    for (int row : rows)
        selection.select(model_->index(row, 0), model_->index(row, 1));
    // ClearAndSelect replaces any earlier selection, and each row is selected across both columns.
    icons_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TFileListView::SetViewStyle(int style)
{
    // A style outside vsIcon..vsReport is ignored and the current view stays.
    if (style < vsIcon || style > vsReport)
        return;
    style_ = style;
    if (style == vsReport) {
        details_->setIconSize(QSize(16, 16));
        setCurrentWidget(details_);
        return;
    }
    if (style == vsIcon) {
        icons_->setViewMode(QListView::IconMode);
        icons_->setIconSize(QSize(32, 32));
        icons_->setFlow(QListView::LeftToRight);
    } else if (style == vsSmallIcon) {
        icons_->setViewMode(QListView::ListMode);
        icons_->setIconSize(QSize(16, 16));
        icons_->setFlow(QListView::LeftToRight);
    } else {
        icons_->setViewMode(QListView::ListMode);
        icons_->setIconSize(QSize(16, 16));
        icons_->setFlow(QListView::TopToBottom);
    }
    // setViewMode changes movement, and with it drag and drop, to the mode's defaults, so
    // wrapping, static movement and DragDrop are set again after it.
    icons_->setWrapping(true);
    icons_->setMovement(QListView::Static);
    icons_->setDragDropMode(QAbstractItemView::DragDrop);
    setCurrentWidget(icons_);
}

int TFileListView::ColumnWidth(int column) const
{
    return details_->header()->sectionSize(column);
}

void TFileListView::SetColumnWidth(int column, int width)
{
    details_->header()->resizeSection(column, width);
}

QAbstractItemView& TFileListView::CurrentView() const
{
    // The cast relies on the current widget being icons_ or details_, the two widgets the
    // constructor adds.
    return *static_cast<QAbstractItemView*>(currentWidget());
}
