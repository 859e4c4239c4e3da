#include "catalogue/PackageChecks.h"

#include "catalogue/CatalogueDb.h"

namespace drovik {

std::string PackageIconUrl(CatalogueDb& db, std::int64_t rowid)
{
    Statement query = db.Prepare("SELECT c.Icon FROM Packages p JOIN PackageChecks c ON c.Package = p.Package AND "
                                 "c.Version = p.Version WHERE p.rowid = ?;",
                                 {rowid});
    return query.Step() ? query.Text(0) : std::string();
}

std::string PackageIconUrl(CatalogueDb& db, const std::string& package)
{
    Statement query = db.Prepare("SELECT c.Icon FROM Packages p JOIN PackageChecks c ON c.Package = p.Package AND "
                                 "c.Version = p.Version WHERE p.Package = ?;",
                                 {package});
    return query.Step() ? query.Text(0) : std::string();
}

FileCheck CataloguePackageCheck(CatalogueDb& db, const std::string& package)
{
    Statement query = db.Prepare("SELECT COALESCE(NULLIF(c.Size, ''), p.Size), c.MD5sum, c.SHA1, c.SHA256 FROM "
                                 "Packages p LEFT JOIN PackageChecks c "
                                 "ON c.Package = p.Package AND c.Version = p.Version WHERE p.Package = ?;",
                                 {package});
    FileCheck check;
    if (query.Step()) {
        check.size = ParseByteCount(query.TextView(0));
        check.hash = StrongestHash(query.TextView(1), query.TextView(2), query.TextView(3));
    }
    return check;
}

} // namespace drovik
