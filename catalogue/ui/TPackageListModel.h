// The rows of the package grid: a read-only list model over the rows of the
// current package query. Texts are converted only when a view asks for them,
// so a list of tens of thousands of packages costs one read of the query.
#pragma once

#include "catalogue/ui/TPackageRows.h"

#include <QAbstractListModel>

class TPackageListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    // Qt::DisplayRole gives the name; RoleOf(field) any value of the row.
    enum Role { VersionRole = Qt::UserRole, DescriptionLineRole, UpdRole, FieldRole = Qt::UserRole + 100 };

    explicit TPackageListModel(QObject* parent = nullptr);

    [[nodiscard]] static constexpr int RoleOf(TPackageRows::Field field) { return FieldRole + static_cast<int>(field); }

    // Takes the rows of a newly run query; the views start over.
    void SetRows(TPackageRows rows);
    void Clear();
    [[nodiscard]] const TPackageRows& Rows() const { return rows_; }
    [[nodiscard]] QString Value(int row, TPackageRows::Field field) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TPackageRows rows_;
};
