/*
 * Reads every row of a statement into one string with an offset table, keeping a slot only for
 * each column whose name matches a field. Value() then finds a value from its row and slot without
 * converting it.
 */
#include "gui/packages/TPackageRows.h"

#include "base/Error.h"
#include "catalogue/Statement.h"

#include <limits>
#include <utility>

namespace {

// The names follow the order of TPackageRows::Field, since a field's number indexes this array.
// at() throws for a number outside it.
constexpr std::array<const char*, TPackageRows::FieldCount> kFieldNames = {
    "Package", "Version", "Section",     "PreDepends", "Depends",   "Maintainer", "Filename", "Size",
    "Name",    "Website", "Description", "Author",     "Depiction", "Repo",       "Provides", "Upd"};

} // namespace

const char* TPackageRows::FieldName(Field field)
{
    return kFieldNames.at(field);
}

void TPackageRows::Clear()
{
    text_.clear();
    // The leading 0 gives the start offset of the first value, which Value() pairs with the next
    // offset.
    offsets_.assign(1, 0);
    rowids_.clear();
    slotOf_.fill(-1);
    slots_ = 0;
}

void TPackageRows::Load(drovik::Statement& statement)
{
    Clear();
    // The statement's columns that are kept, in slot order, and its rowid.
    std::vector<int> columns;
    int rowidColumn = -1;
    for (int c = 0; c < statement.ColumnCount(); ++c) {
        const std::string name = statement.ColumnName(c);
        if (name == "rowid") {
            rowidColumn = c;
            continue;
        }
        for (int f = 0; f < FieldCount; ++f) {
            // Only the first column with a given name gets the slot, so a later duplicate is
            // skipped.
            if (slotOf_[f] < 0 && name == kFieldNames[f]) {
                slotOf_[f] = static_cast<int>(columns.size());
                columns.push_back(c);
            }
        }
    }
    slots_ = columns.size();
    try {
        while (statement.Step()) {
            for (int column : columns) {
                text_ += statement.TextView(column);
                offsets_.push_back(static_cast<std::uint32_t>(text_.size()));
            }
            // Offsets are 32-bit, so reading stops once the text outgrows them.
            if (text_.size() > std::numeric_limits<std::uint32_t>::max())
                throw drovik::Error("The package list is too large to show");
            rowids_.push_back(rowidColumn >= 0 ? statement.Int(rowidColumn) : 0);
        }
    } catch (...) {
        // Clearing before rethrowing leaves the object empty and consistent, not half loaded.
        Clear();
        throw;
    }
}
