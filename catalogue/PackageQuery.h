// The package query of the Packages page, shared by the window and the
// command line: the same conditions, in the same order, over the same rows,
// with every value bound. A double quote in the search text is searched for
// like any other character; "%" and "_" stay LIKE wildcards.
#pragma once

#include "base/ProgramFolder.h"
#include "catalogue/PackageFilter.h"
#include "catalogue/SqlQuery.h"

#include <string>
#include <vector>

namespace drovik {

// "SELECT * FROM Packages" with the filter's conditions and " ORDER BY Name;".
// "Installed" ignores source, section and search; with no installed line it
// shows every package.
[[nodiscard]] SqlQuery BuildPackageQuery(const PackageFilter& filter);

// The lines of packages.txt, taken whole (lines end with CR LF, LF or CR); a
// missing or unreadable file gives no lines.
[[nodiscard]] std::vector<std::string> ReadInstalledPackages(const ProgramFolder& folder);

} // namespace drovik
