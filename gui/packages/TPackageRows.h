// The rows of one package query, read once and kept compactly: the values of
// every row back to back in one buffer with one offset per value, and the
// row's rowid. Nothing is converted for display here; the list converts only
// the rows it paints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drovik {
class Statement;
}

class TPackageRows {
public:
    // The columns of Packages that the page shows.
    enum Field {
        Package,
        Version,
        Section,
        PreDepends,
        Depends,
        Maintainer,
        Filename,
        Size,
        Name,
        Website,
        Description,
        Author,
        Depiction,
        Repo,
        Provides,
        Upd,
        FieldCount
    };

    TPackageRows() { slotOf_.fill(-1); }

    // Steps the statement to its end and keeps every row. Columns are matched
    // by name ("rowid" and the field names); a field the statement lacks
    // reads as empty, a missing rowid as 0. On an error the rows read so far
    // are dropped and the error is thrown.
    void Load(drovik::Statement& statement);
    void Clear();

    [[nodiscard]] std::size_t Count() const { return rowids_.size(); }
    [[nodiscard]] bool Has(Field field) const { return slotOf_[field] >= 0; }
    // NULL reads as empty; an integer as its digits.
    [[nodiscard]] std::string_view Value(std::size_t row, Field field) const
    {
        const int slot = slotOf_[field];
        if (slot < 0)
            return {};
        const std::size_t at = row * slots_ + static_cast<std::size_t>(slot);
        return std::string_view(text_).substr(offsets_[at], offsets_[at + 1] - offsets_[at]);
    }
    [[nodiscard]] std::int64_t RowId(std::size_t row) const { return rowids_[row]; }

    // The column name of a field, as in the Packages table.
    [[nodiscard]] static const char* FieldName(Field field);

private:
    std::string text_;
    // slots_ offsets per row and one end offset.
    std::vector<std::uint32_t> offsets_{0};
    std::vector<std::int64_t> rowids_;
    std::array<int, FieldCount> slotOf_;
    std::size_t slots_ = 0;
};
