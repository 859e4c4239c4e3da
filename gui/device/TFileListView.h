// One File Manager list (lstLocalFiles, lstRemoteFiles) in the four view
// styles a user knows from desktop file lists: Icons, Small Icons, List and
// Details (columns "Filename" and "Size"). One model and one selection serve
// every style, so switching keeps the selection. Rows stay sorted by
// caption; names keep the bytes they came with.
#pragma once

#include "device/FileEntry.h"

#include <QIcon>
#include <QList>
#include <QStackedWidget>

#include <string>
#include <vector>

class QAbstractItemView;
class QListView;
class QTreeView;
class TFileListModel;

class TFileListView final : public QStackedWidget {
    Q_OBJECT
public:
    enum ViewStyle { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };

    // name: the object name; drags from this list carry it.
    TFileListView(const QString& name, QList<QIcon> small, QList<QIcon> large, QWidget* parent = nullptr);

    void SetEntries(std::vector<drovik::FileEntry> entries);
    void Clear();
    [[nodiscard]] int Count() const;
    // The caption of row i (as shown).
    [[nodiscard]] QString Caption(int row) const;
    [[nodiscard]] int PictureOf(int row) const;
    [[nodiscard]] QString SizeText(int row) const;
    // The selected names, first to last, as bytes.
    [[nodiscard]] std::vector<std::string> SelectedNames() const;
    // True when a row of that name (as bytes) is listed.
    [[nodiscard]] bool Contains(const std::string& name) const;
    void SelectRows(const std::vector<int>& rows);

    [[nodiscard]] int ViewStyleValue() const { return style_; }
    void SetViewStyle(int style);
    [[nodiscard]] int ColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);

    QAbstractItemView& CurrentView() const;
    TFileListModel& Model() const { return *model_; }

signals:
    void ContextMenuRequested(const QPoint& globalPos);
    void Dropped(const QString& source);

private:
    TFileListModel* model_;
    QListView* icons_;
    QTreeView* details_;
    QList<QIcon> small_;
    QList<QIcon> large_;
    int style_ = vsIcon;
};
