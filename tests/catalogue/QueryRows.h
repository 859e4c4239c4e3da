// The rows of a catalogue query read back in the forms the tests compare:
// a table of texts, or one line of "|"-joined columns a row.
#pragma once

#include "catalogue/Statement.h"

#include <string>
#include <vector>

namespace drovik::test {

inline std::vector<std::vector<std::string>> AllRows(Statement statement)
{
    std::vector<std::vector<std::string>> rows;
    while (statement.Step()) {
        std::vector<std::string> row;
        for (int c = 0; c < statement.ColumnCount(); ++c)
            row.push_back(statement.Text(c));
        rows.push_back(row);
    }
    return rows;
}

inline std::string RowsText(Statement statement)
{
    std::string rows;
    while (statement.Step()) {
        for (int c = 0; c < statement.ColumnCount(); ++c)
            rows += (c ? "|" : "") + statement.Text(c);
        rows += "\n";
    }
    return rows;
}

} // namespace drovik::test
