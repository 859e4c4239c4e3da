// The rows of one package query, read once and kept compactly: every value of
// every row back to back in one buffer, with one offset per value. Nothing is
// converted for display here; the list converts only the rows it paints.
#pragma once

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

    // Steps the statement to its end and keeps every row; columns are matched
    // by name, a field the statement lacks reads as empty. On an error the
    // rows read so far are dropped and the error is thrown.
    void Load(drovik::Statement& statement);
    void Clear();

    [[nodiscard]] std::size_t Count() const { return count_; }
    // NULL reads as empty; an integer as its digits.
    [[nodiscard]] std::string_view Value(std::size_t row, Field field) const
    {
        const std::size_t at = row * FieldCount + field;
        return std::string_view(text_).substr(offsets_[at], offsets_[at + 1] - offsets_[at]);
    }
    // The column name of a field, as in the Packages table.
    [[nodiscard]] static const char* FieldName(Field field);

private:
    std::string text_;
    // FieldCount offsets per row and one end offset.
    std::vector<std::uint32_t> offsets_{0};
    std::size_t count_ = 0;
};
