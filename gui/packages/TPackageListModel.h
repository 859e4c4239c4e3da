// The rows of the package grid: a read-only list model over the current
// package query. The query keeps, per package, only its rowid, name and
// update mark, read once; the other texts of a card are read from the
// catalogue when a view first asks for that row (a few dozen rows are kept),
// and every text is converted for display only then. So a list of tens of
// thousands of packages costs one narrow sorted read.
#pragma once

#include "gui/packages/TPackageRows.h"

#include <QAbstractListModel>
#include <QImage>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

class TPackageListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    // Qt::DisplayRole gives the name; RoleOf(field) any value of the row.
    // IconRole: the picture of the row's repository (a QImage; null for none).
    enum Role { VersionRole = Qt::UserRole, DescriptionLineRole, UpdRole, IconRole, FieldRole = Qt::UserRole + 100 };
    // The icon of a source's repository when it is at hand (never waits).
    using IconSource = std::function<QImage(const QString& sourceUrl)>;
    // The whole row of Packages with that rowid; no row when there is none.
    using RowReader = std::function<TPackageRows(std::int64_t rowid)>;

    explicit TPackageListModel(QObject* parent = nullptr);

    [[nodiscard]] static constexpr int RoleOf(TPackageRows::Field field) { return FieldRole + static_cast<int>(field); }

    void SetRowReader(RowReader reader) { reader_ = std::move(reader); }
    void SetIconSource(IconSource icons) { icons_ = std::move(icons); }
    // Takes the rows of a newly run query, shown in the given order of their
    // indices (the order they were read in when empty); the views start over.
    void SetRows(TPackageRows rows, std::vector<std::uint32_t> order = {});
    // Shows the same rows in another order; the views keep their current
    // and selected packages.
    void SetOrder(std::vector<std::uint32_t> order);
    void Clear();
    [[nodiscard]] const TPackageRows& Rows() const { return rows_; }
    // The whole row behind a list row as the catalogue holds it now; no row
    // when it went (or its rowid now holds another package).
    [[nodiscard]] TPackageRows ReadRecord(int row) const;
    [[nodiscard]] QString Value(int row, TPackageRows::Field field) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const TPackageRows& CachedRecord(int row) const;
    // The index in rows_ of a list row.
    [[nodiscard]] std::size_t At(int row) const
    {
        return order_.empty() ? static_cast<std::size_t>(row) : order_[static_cast<std::size_t>(row)];
    }

    TPackageRows rows_;
    std::vector<std::uint32_t> order_;
    RowReader reader_;
    IconSource icons_;
    // Whole rows read for painting, by list row; emptied when it grows past
    // a few screens, and with every new query.
    mutable std::unordered_map<int, TPackageRows> cache_;
};
