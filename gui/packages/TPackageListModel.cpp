/*
 * Presents a TPackageRows query result as a flat Qt list, mapping each list row through an
 * optional permutation (order_) to its index in rows_. Fields the query kept are read straight
 * from rows_; any other field comes from a whole row fetched through reader_ by rowid and kept in
 * cache_, which is keyed by list row. Because of that key, SetRows and SetOrder both empty cache_.
 * SetRows resets the views, while SetOrder moves their persistent indexes to the new rows.
 */
#include "gui/packages/TPackageListModel.h"

#include <string_view>
#include <utility>

namespace {

constexpr std::size_t kCachedRecords = 256;

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TPackageListModel::TPackageListModel(QObject* parent) : QAbstractListModel(parent) {}

void TPackageListModel::SetRows(TPackageRows rows, std::vector<std::uint32_t> order)
{
    beginResetModel();
    rows_ = std::move(rows);
    // An order whose length differs from the row count is dropped, and the rows then show in the
    // order they were read.
    order_ = order.size() == rows_.Count() ? std::move(order) : std::vector<std::uint32_t>();
    cache_.clear();
    endResetModel();
}

void TPackageListModel::SetOrder(std::vector<std::uint32_t> order)
{
    // A mismatched order is ignored outright, so the views keep the current layout.
    if (order.size() != rows_.Count())
        return;
    emit layoutAboutToBeChanged();
    // rowOf maps an index in rows_ to its new list row. For example, with no order yet and the new
    // order {2,0,1}, rowOf becomes {1,2,0}.
    std::vector<int> rowOf(rows_.Count());
    for (std::size_t row = 0; row < order.size(); ++row)
        rowOf[order[row]] = static_cast<int>(row);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.append(index.isValid() ? createIndex(rowOf[At(index.row())], 0) : QModelIndex());
    order_ = std::move(order);
    cache_.clear();
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void TPackageListModel::Clear()
{
    SetRows(TPackageRows());
}

TPackageRows TPackageListModel::ReadRecord(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.Count() || !reader_)
        return {};
    const std::size_t at = At(row);
    TPackageRows record = reader_(rows_.RowId(at));
    // A rowid freed by a deletion can be given to a new package.
    if (record.Count() != 1
        || (rows_.Has(TPackageRows::Name)
            && record.Value(0, TPackageRows::Name) != rows_.Value(at, TPackageRows::Name)))
        return {};
    return record;
}

const TPackageRows& TPackageListModel::CachedRecord(int row) const
{
    auto found = cache_.find(row);
    if (found != cache_.end())
        return found->second;
    // The cache is emptied whole once it holds 256 rows. An empty result is cached too, so a
    // failed read is not retried until then.
    if (cache_.size() >= kCachedRecords)
        cache_.clear();
    return cache_.emplace(row, ReadRecord(row)).first->second;
}

QString TPackageListModel::Value(int row, TPackageRows::Field field) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.Count())
        return {};
    if (rows_.Has(field))
        return FromUtf8(rows_.Value(At(row), field));
    const TPackageRows& record = CachedRecord(row);
    return record.Count() == 1 ? FromUtf8(record.Value(0, field)) : QString();
}

int TPackageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.Count());
}

QVariant TPackageListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole: return Value(row, TPackageRows::Name);
    case VersionRole: return Value(row, TPackageRows::Version);
    case DescriptionLineRole: {
        // The card has room for one line; a stored description is one line
        // already unless an index carried a line break into it.
        QString text = Value(row, TPackageRows::Description);
        qsizetype end = 0;
        // "Tool\r\nmore" is cut to "Tool" at the first CR or LF.
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        text.truncate(end);
        return text;
    }
    case UpdRole: return Value(row, TPackageRows::Upd);
    case IconRole: {
        if (!icons_)
            return QImage();
        return icons_(Value(row, TPackageRows::Repo));
    }
    default:
        // A role from FieldRole up to RoleOf(FieldCount) minus one selects the field whose number
        // is the role minus FieldRole.
        if (role >= FieldRole && role < RoleOf(TPackageRows::FieldCount))
            return Value(row, static_cast<TPackageRows::Field>(role - FieldRole));
        return {};
    }
}

Qt::ItemFlags TPackageListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
