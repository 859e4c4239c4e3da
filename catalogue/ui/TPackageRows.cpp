/*
 * Fills TPackageRows from a statement. Columns are matched to the fixed field names once; then
 * every row's fields are appended to one text buffer, and the end offset of each is recorded.
 * Field f of row r then spans offsets r * FieldCount + f up to the offset after it.
 */
#include "catalogue/ui/TPackageRows.h"

#include "app/core/Error.h"
#include "catalogue/Statement.h"

#include <array>
#include <limits>

namespace {

// Indexed by Field, so the order of these names must match the order of the enum.
constexpr std::array<const char*, TPackageRows::FieldCount> kFieldNames = {
    "Package",  "Version", "Section",     "PreDepends", "Depends",   "Maintainer", "Filename", "Size",
    "Name",     "Website", "Description", "Author",     "Depiction", "Repo",       "Provides", "Upd"};

} // namespace

const char* TPackageRows::FieldName(Field field)
{
    // at() throws std::out_of_range for a value outside the table, such as FieldCount.
    return kFieldNames.at(field);
}

void TPackageRows::Clear()
{
    text_.clear();
    // Goes back to the single start offset 0 that the header's initializer gives.
    offsets_.assign(1, 0);
    count_ = 0;
}

void TPackageRows::Load(drovik::Statement& statement)
{
    Clear();
    // Which column of the statement feeds each field; -1: none.
    std::array<int, FieldCount> columnOf;
    columnOf.fill(-1);
    for (int c = 0; c < statement.ColumnCount(); ++c) {
        const std::string name = statement.ColumnName(c);
        for (int f = 0; f < FieldCount; ++f) {
            // When two columns share a name, the first one wins.
            if (columnOf[f] < 0 && name == kFieldNames[f])
                columnOf[f] = c;
        }
    }
    try {
        while (statement.Step()) {
            for (int f = 0; f < FieldCount; ++f) {
                // A field with no column appends nothing, so its offset repeats and the field
                // reads as empty.
                if (columnOf[f] >= 0)
                    text_ += statement.TextView(columnOf[f]);
                // Offsets are 32-bit, so the buffer is checked after each append, before its size
                // is stored.
                if (text_.size() > std::numeric_limits<std::uint32_t>::max())
                    throw drovik::Error("The package list is too large to show");
                offsets_.push_back(static_cast<std::uint32_t>(text_.size()));
            }
            // A row counts only once all of its FieldCount offsets are in.
            ++count_;
        }
    } catch (...) {
        // Clearing on any exception, including one from Step, restores the empty state that Value
        // relies on.
        Clear();
        throw;
    }
}
