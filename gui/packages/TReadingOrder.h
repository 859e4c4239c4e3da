// The order in which a person reads package names: by the user's locale,
// ignoring case ("Adguard" before "AVCache"), digits by their value. Sorting
// tens of thousands of names with the collator on every filter change would
// take far too long, so each package's place in the whole catalogue is worked
// out once (after every change of the catalogue) from the collator's sort
// keys; a filter's rows are then put in order by those places alone.
#pragma once

#include "gui/packages/TPackageRows.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace drovik {
class CatalogueDb;
}

class TReadingOrder {
public:
    // Reads every package's rowid and name. Throws DatabaseError.
    void Build(drovik::CatalogueDb& db);
    void Clear() { rank_.clear(); }

    // The rows' indices in reading order of their names. A row whose package
    // came (or was renamed) after the last Build is placed by comparing its
    // name; unplaced, when given, counts such rows.
    [[nodiscard]] std::vector<std::uint32_t> Sort(const TPackageRows& rows, std::size_t* unplaced = nullptr) const;

    // Whether a comes before b for a person (the same rule, for short lists
    // such as the Section choices).
    [[nodiscard]] static bool Before(const QString& a, const QString& b);

private:
    // Place of each package by rowid (rowids are small and dense); 0 for none.
    std::vector<std::uint32_t> rank_;
    // The name each rowid had when the places were worked out, to notice a
    // rowid that now holds another package.
    std::vector<std::uint32_t> nameHash_;
};
