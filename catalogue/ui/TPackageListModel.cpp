/*
 * Presents the TPackageRows of a query to Qt views as a flat list. SetRows and Clear replace the
 * rows inside a model reset. data maps each role to one field of a row and converts that field's
 * UTF-8 bytes to a QString only when a view asks.
 */
#include "catalogue/ui/TPackageListModel.h"

#include <string_view>
#include <utility>

namespace {

QString FromUtf8(std::string_view text)
{
    // The explicit length matters because views into the rows buffer are not null-terminated.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TPackageListModel::TPackageListModel(QObject* parent) : QAbstractListModel(parent) {}

void TPackageListModel::SetRows(TPackageRows rows)
{
    // The reset brackets the swap so that attached views drop every index and every cached value
    // before the rows change.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void TPackageListModel::Clear()
{
    beginResetModel();
    rows_.Clear();
    endResetModel();
}

QString TPackageListModel::Value(int row, TPackageRows::Field field) const
{
    // Rows outside the list give an empty QString instead of reading past the offsets.
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.Count())
        return {};
    return FromUtf8(rows_.Value(static_cast<std::size_t>(row), field));
}

int TPackageListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.Count());
}

QVariant TPackageListModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid indexes, indexes from another model and indexes with a parent.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return Value(row, TPackageRows::Name);
    case VersionRole:
        return Value(row, TPackageRows::Version);
    case DescriptionLineRole: {
        // The card has room for one line; a stored description is one line
        // already unless an index carried a line break into it.
        std::string_view text = rows_.Value(static_cast<std::size_t>(row), TPackageRows::Description);
        // Keeps the text up to the first CR or LF. For "abc\r\ndef" that is "abc"; with no break,
        // npos keeps the whole text.
        text = text.substr(0, text.find_first_of("\r\n"));
        return FromUtf8(text);
    }
    case UpdRole:
        return Value(row, TPackageRows::Upd);
    default:
        // FieldRole + n reads field n. For example, FieldRole + 10 reads Description, and any role
        // past the last field gives nothing.
        if (role >= FieldRole && role < FieldRole + static_cast<int>(TPackageRows::FieldCount))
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
