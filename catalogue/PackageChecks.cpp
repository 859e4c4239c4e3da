/*
 * Reads the icon and the file checks of packages from the catalogue by joining each Packages row
 * to the PackageChecks row of the same name and version. CataloguePackageCheck turns one package's
 * stored columns into a FileCheck. ArchiveChecks collects one FileCheck per local file name from
 * the download queue and later checks files on disk against them.
 */
#include "catalogue/PackageChecks.h"

#include "catalogue/CatalogueDb.h"
#include "catalogue/DownloadUrl.h"

namespace drovik {

std::string PackageIconUrl(CatalogueDb& db, std::int64_t rowid)
{
    Statement query = db.Prepare("SELECT c.Icon FROM Packages p JOIN PackageChecks c ON c.Package = p.Package AND "
                                 "c.Version = p.Version WHERE p.rowid = ?;",
                                 {rowid});
    // The inner join gives no row for a package whose held version has no checks row, so such a
    // package yields the empty text, as does an unknown rowid.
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
    // NULLIF turns an empty check Size into NULL so COALESCE falls back to the row's Size; the
    // LEFT JOIN keeps a package that has no checks row, so its size still comes from Packages.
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

ArchiveChecks ArchiveChecks::FromQueue(CatalogueDb& db)
{
    ArchiveChecks checks;
    Statement query = db.Prepare("SELECT Filename, Size, Hash FROM Downloads;");
    while (query.Step()) {
        const std::string name = DownloadLocalName(query.TextView(0));
        // A URL that yields no local name can never match a file in archives/, so its row is
        // skipped.
        if (name.empty())
            continue;
        checks.Add(name, FileCheck{ParseByteCount(query.TextView(1)), ParseStoredHash(query.TextView(2))});
    }
    return checks;
}

void ArchiveChecks::Add(const std::string& localName, FileCheck check)
{
    // A later row with the same local name replaces the earlier row's check rather than being
    // ignored.
    checks_.insert_or_assign(localName, std::move(check));
}

std::string ArchiveChecks::Verify(const std::filesystem::path& file) const
{
    const auto found = checks_.find(file.filename().string());
    // A file the queue never named, or named with neither size nor hash, passes without being
    // opened.
    if (found == checks_.end() || found->second.Empty())
        return {};
    return CheckFile(file, found->second.size, found->second.hash);
}

} // namespace drovik
