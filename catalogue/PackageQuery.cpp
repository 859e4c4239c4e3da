/*
 * Builds the Packages page's SQL text together with its bound values, appending one "?" for each
 * value in the order the values are pushed, and reads the installed names from packages.txt. The
 * Installed choice matches names only; otherwise the section, source, update mark and search
 * conditions are joined with AND in that order.
 */
#include "catalogue/PackageQuery.h"

#include "base/TextLines.h"

namespace drovik {

namespace {

constexpr std::size_t kMaxOrChain = 1000;

} // namespace

SqlQuery BuildPackageQuery(const PackageFilter& filter)
{
    SqlQuery query;
    std::string& sql = query.sql;
    sql = "SELECT * FROM Packages";
    if (filter.show == ShowFilter::Installed) {
        // SQLite refuses a chain of 1,000 ORs (its expression depth limit), so
        // a longer list is one IN list with the same meaning.
        const bool inList = filter.installed.size() >= kMaxOrChain;
        bool first = true;
        for (const std::string& line : filter.installed) {
            if (inList)
                sql += first ? " WHERE Package IN (?" : ", ?";
            else
                sql += first ? " WHERE Package = ?" : " OR Package = ?";
            query.params.emplace_back(line);
            first = false;
        }
        // An empty installed list adds no WHERE at all, so every package is listed.
        if (inList)
            sql += ")";
    } else {
        bool where = false;
        if (filter.section) {
            sql += " WHERE Section = ?";
            query.params.emplace_back(*filter.section);
            where = true;
        }
        if (filter.source) {
            sql += where ? " AND (Repo = ?)" : " WHERE (Repo = ?)";
            query.params.emplace_back(*filter.source);
            where = true;
        }
        if (filter.show == ShowFilter::UpdatedAndNew) {
            // Rows whose Upd is empty, or NULL, are left out.
            sql += where ? " AND (Upd <> '')" : " WHERE (Upd <> '')";
            where = true;
        }
        if (!filter.search.empty()) {
            sql += where ? " AND ((Name LIKE ?) OR (Description LIKE ?))"
                         : " WHERE ((Name LIKE ?) OR (Description LIKE ?))";
            // The search text goes into the pattern unescaped: "vim" becomes "%vim%", bound once
            // for Name and once for Description, and any "%" or "_" typed by the user still acts
            // as a wildcard.
            std::string pattern = "%" + filter.search + "%";
            query.params.emplace_back(pattern);
            query.params.emplace_back(std::move(pattern));
        }
    }
    sql += " ORDER BY Name;";
    return query;
}

std::vector<std::string> ReadInstalledPackages(const ProgramFolder& folder)
{
    return ReadTextLines(folder.PackagesTxt());
}

} // namespace drovik
