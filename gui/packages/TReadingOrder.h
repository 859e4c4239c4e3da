// The order in which a person reads package names: by the user's locale,
// ignoring case ("Adguard" before "AVCache"), digits by their value. Sorting
// tens of thousands of names with the collator on every filter change would
// take far too long, so each package's place in the whole catalogue is worked
// out once (after every change of the catalogue) from the collator's sort
// keys; a filter's rows are then put in order by those places alone.
//
// Working the places out for a large catalogue takes longer than a window
// may stand still, so the work is split: ReadNames reads the names (on the
// thread that owns the catalogue), Compute does the collating on any thread
// and Install takes the result.
#pragma once

#include "gui/packages/TPackageRows.h"

#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace drovik {
class CatalogueDb;
}

class TReadingOrder {
public:
    // Every package's rowid and name.
    using Names = std::vector<std::pair<std::int64_t, std::string>>;
    // Each package's place by rowid (0 for none) and a fingerprint of the
    // name it had then.
    struct Places {
        std::vector<std::uint32_t> rank;
        std::vector<std::uint32_t> nameHash;
    };

    // Throws DatabaseError.
    [[nodiscard]] static Names ReadNames(drovik::CatalogueDb& db);
    // The same from rows that hold every package (an unfiltered query).
    [[nodiscard]] static Names NamesOf(const TPackageRows& rows);
    // The collating and sorting; touches nothing shared, so it may run on a
    // worker thread.
    [[nodiscard]] static Places Compute(const Names& names);
    void Install(Places places);

    // ReadNames, Compute and Install in one. Throws DatabaseError.
    void Build(drovik::CatalogueDb& db);
    void Clear()
    {
        rank_.clear();
        nameHash_.clear();
    }
    [[nodiscard]] bool Empty() const { return rank_.empty(); }

    // The rows' indices in reading order of their names. A row whose package
    // came (or was renamed) after the last Build is placed by comparing its
    // name; unplaced, when given, counts such rows. When many rows have no
    // place (the places are still being worked out), comparing each with
    // the collator would hold the window too long: they are then placed by a
    // quicker rule that is nearly the same for package names (letters in
    // any case, digits by value), until the places arrive.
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
