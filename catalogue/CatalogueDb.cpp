#include "catalogue/CatalogueDb.h"

#include "base/Error.h"
#include "catalogue/DebianVersion.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace drovik {

namespace {

// The index's checks and relations of each package version beside Packages,
// whose sixteen columns stay as older files have them.
constexpr const char* kCreatePackageChecks =
    "CREATE TABLE PackageChecks (Package VARCHAR, Version VARCHAR, Size INTEGER, MD5sum VARCHAR, SHA1 VARCHAR, "
    "SHA256 VARCHAR, Conflicts VARCHAR, Breaks VARCHAR, Icon VARCHAR, PRIMARY KEY (Package, Version));";
constexpr const char* kCreateFilePackageChecks =
    "CREATE TABLE basedb.PackageChecks (Package VARCHAR, Version VARCHAR, Size INTEGER, MD5sum VARCHAR, "
    "SHA1 VARCHAR, SHA256 VARCHAR, Conflicts VARCHAR, Breaks VARCHAR, Icon VARCHAR, PRIMARY KEY (Package, "
    "Version));";
// Columns of Downloads that older files lack: copied in when present.
constexpr const char* kNewDownloadColumns[] = {"Hash", "Failure", "Checked"};

constexpr const char* kCreateMemoryTables[] = {
    ("CREATE TABLE Packages (Package VARCHAR UNIQUE, Version VARCHAR, Section VARCHAR, PreDepends VARCHAR, "
     "Depends VARCHAR, Maintainer VARCHAR, Filename VARCHAR, Size INTEGER, Name VARCHAR, Website VARCHAR, "
     "Description VARCHAR, Author VARCHAR, Depiction VARCHAR, Repo VARCHAR, Provides VARCHAR, Upd VARCHAR);"),
    "CREATE TABLE Sections (Section VARCHAR UNIQUE ON CONFLICT IGNORE);",
    "CREATE TABLE Repos (Repo VARCHAR UNIQUE ON CONFLICT IGNORE, Ext VARCHAR);",
    ("CREATE TABLE Downloads (Package VARCHAR UNIQUE ON CONFLICT REPLACE, Version VARCHAR, Filename VARCHAR, "
     "Size INTEGER, Name VARCHAR, Hash VARCHAR, Failure VARCHAR, Checked VARCHAR);"),
    kCreatePackageChecks,
    // Only in memory: the packages that provide something, in name order,
    // so the dependency resolver reads those rows and not the whole table.
    "CREATE INDEX PackagesProviding ON Packages (Package) WHERE Provides <> '';",
};

constexpr const char* kCreateFileTablesIfMissing[] = {
    ("CREATE TABLE IF NOT EXISTS basedb.Packages (Package VARCHAR UNIQUE, Version VARCHAR, Section VARCHAR, "
     "PreDepends VARCHAR, Depends VARCHAR, Maintainer VARCHAR, Filename VARCHAR, Size INTEGER, Name VARCHAR, "
     "Website VARCHAR, Description VARCHAR, Author VARCHAR, Depiction VARCHAR, Repo VARCHAR, Provides VARCHAR, "
     "Upd VARCHAR);"),
    "CREATE TABLE IF NOT EXISTS basedb.Sections (Section VARCHAR UNIQUE ON CONFLICT IGNORE);",
    "CREATE TABLE IF NOT EXISTS basedb.Repos (Repo VARCHAR UNIQUE ON CONFLICT REPLACE, Ext VARCHAR);",
    ("CREATE TABLE IF NOT EXISTS basedb.Downloads (Package VARCHAR UNIQUE ON CONFLICT REPLACE, Version VARCHAR, "
     "Filename VARCHAR, Size INTEGER, Name VARCHAR, Hash VARCHAR, Failure VARCHAR, Checked VARCHAR);"),
    ("CREATE TABLE IF NOT EXISTS basedb.PackageChecks (Package VARCHAR, Version VARCHAR, Size INTEGER, "
     "MD5sum VARCHAR, SHA1 VARCHAR, SHA256 VARCHAR, Conflicts VARCHAR, Breaks VARCHAR, Icon VARCHAR, "
     "PRIMARY KEY (Package, Version));"),
};

constexpr const char* kCopyIn[] = {
    ("INSERT INTO Packages (Package, Version, Section, PreDepends, Depends, Maintainer, Filename, Size, Name, "
     "Website, Description, Author, Depiction, Repo, Provides, Upd) SELECT Packages.Package, Packages.Version, "
     "Packages.Section, Packages.PreDepends, Packages.Depends, Packages.Maintainer, Packages.Filename, "
     "Packages.Size, Packages.Name, Packages.Website, Packages.Description, Packages.Author, Packages.Depiction, "
     "Packages.Repo, Packages.Provides, Packages.Upd FROM basedb.Packages;"),
    "INSERT INTO Sections (Section) SELECT Sections.Section FROM basedb.Sections;",
    "INSERT INTO Repos (Repo, Ext) SELECT Repos.Repo, Repos.Ext FROM basedb.Repos;",
    ("INSERT INTO PackageChecks (Package, Version, Size, MD5sum, SHA1, SHA256, Conflicts, Breaks, Icon) "
     "SELECT Package, Version, Size, MD5sum, SHA1, SHA256, Conflicts, Breaks, Icon FROM basedb.PackageChecks;"),
};

constexpr const char* kDropFileTables[] = {
    "DROP TABLE IF EXISTS basedb.Packages;",      "DROP TABLE IF EXISTS basedb.Repos;",
    "DROP TABLE IF EXISTS basedb.Sections;",      "DROP TABLE IF EXISTS basedb.Downloads;",
    "DROP TABLE IF EXISTS basedb.PackageChecks;",
};

constexpr const char* kCreateFileTables[] = {
    ("CREATE TABLE basedb.Packages (Package VARCHAR UNIQUE, Version VARCHAR, Section VARCHAR, PreDepends VARCHAR, "
     "Depends VARCHAR, Maintainer VARCHAR, Filename VARCHAR, Size INTEGER, Name VARCHAR, Website VARCHAR, "
     "Description VARCHAR, Author VARCHAR, Depiction VARCHAR, Repo VARCHAR, Provides VARCHAR, Upd VARCHAR);"),
    "CREATE TABLE basedb.Sections (Section VARCHAR UNIQUE ON CONFLICT IGNORE);",
    "CREATE TABLE basedb.Repos (Repo VARCHAR UNIQUE ON CONFLICT REPLACE, Ext VARCHAR);",
    ("CREATE TABLE basedb.Downloads (Package VARCHAR UNIQUE ON CONFLICT REPLACE, Version VARCHAR, "
     "Filename VARCHAR, Size INTEGER, Name VARCHAR, Hash VARCHAR, Failure VARCHAR, Checked VARCHAR);"),
    kCreateFilePackageChecks,
};

constexpr const char* kCopyOut[] = {
    ("INSERT INTO basedb.Packages (Package, Version, Section, PreDepends, Depends, Maintainer, Filename, Size, "
     "Name, Website, Description, Author, Depiction, Repo, Provides, Upd) SELECT Packages.Package, "
     "Packages.Version, Packages.Section, Packages.PreDepends, Packages.Depends, Packages.Maintainer, "
     "Packages.Filename, Packages.Size, Packages.Name, Packages.Website, Packages.Description, Packages.Author, "
     "Packages.Depiction, Packages.Repo, Packages.Provides, Packages.Upd FROM Packages;"),
    "INSERT INTO basedb.Sections (Section) SELECT Sections.Section FROM Sections;",
    "INSERT INTO basedb.Repos (Repo, Ext) SELECT Repos.Repo, Repos.Ext FROM Repos;",
    ("INSERT INTO basedb.Downloads (Package, Version, Filename, Size, Name, Hash, Failure, Checked) SELECT "
     "Downloads.Package, Downloads.Version, Downloads.Filename, Downloads.Size, Downloads.Name, Downloads.Hash, "
     "Downloads.Failure, Downloads.Checked FROM Downloads;"),
    // Only the checks of versions the catalogue still holds are kept, so
    // versions that left every index do not pile up from save to save.
    ("INSERT INTO basedb.PackageChecks (Package, Version, Size, MD5sum, SHA1, SHA256, Conflicts, Breaks, Icon) "
     "SELECT c.Package, c.Version, c.Size, c.MD5sum, c.SHA1, c.SHA256, c.Conflicts, c.Breaks, c.Icon "
     "FROM PackageChecks c JOIN Packages p ON p.Package = c.Package AND p.Version = c.Version;"),
};

constexpr const char* kAttach = "ATTACH DATABASE ? AS basedb;";
constexpr const char* kDetach = "DETACH DATABASE basedb;";

// The trigger tests the same two versions once per column, fifteen times a
// row: the last answer is kept. The connection is used by one thread only.
struct VersionCache {
    std::string a;
    std::string b;
    int result = 0;
};

int CollateDebianVersion(void* context, int lengthA, const void* a, int lengthB, const void* b)
{
    auto& cache = *static_cast<VersionCache*>(context);
    std::string_view va(static_cast<const char*>(a), static_cast<std::size_t>(lengthA));
    std::string_view vb(static_cast<const char*>(b), static_cast<std::size_t>(lengthB));
    if (va != cache.a || vb != cache.b) {
        cache.result = CompareDebianVersions(va, vb);
        cache.a.assign(va);
        cache.b.assign(vb);
    }
    return cache.result;
}

void DeleteVersionCache(void* context)
{
    delete static_cast<VersionCache*>(context);
}

// Flushes a file or folder to the disk; rename is only durable after both.
void SyncPath(const std::filesystem::path& path, bool folder)
{
    int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        throw IoError("Unable to open " + path.string() + ": " + std::strerror(errno));
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0)
        throw IoError("Unable to write " + path.string() + ": " + std::strerror(err));
}

void RemoveQuietly(const std::filesystem::path& path) noexcept
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

} // namespace

CatalogueDb::CatalogueDb(const ProgramFolder& folder, StatusReporter& reporter) : folder_(folder), reporter_(reporter)
{}

CatalogueDb::~CatalogueDb()
{
    Close();
}

std::string CatalogueDb::TriggerSql()
{
    // The version test keeps the text comparison's shape; the collation
    // makes it follow Debian's order instead of byte order.
    static const char* const kTest = "WHEN (old.Version < new.Version COLLATE DEBVERSION)";
    std::string sql = "CREATE TRIGGER tUpd AFTER UPDATE OF Version ON Packages\nBEGIN\nUPDATE Packages SET\n";
    sql += "Version = \nCASE\n";
    sql += kTest;
    sql += "\nTHEN new.Version\nELSE old.Version\nEND,\n";
    sql += "Upd = \nCASE\n";
    sql += kTest;
    sql += "\nTHEN 'New'\nELSE\nCASE\nWHEN (old.Upd = 'Add')\nTHEN 'New'\nELSE ''\nEND\nEND,\n";
    static const char* const kColumns[] = {"Section",   "PreDepends", "Depends", "Maintainer",  "Filename",
                                           "Size",      "Name",       "Website", "Description", "Author",
                                           "Depiction", "Repo",       "Provides"};
    for (const char* column : kColumns) {
        bool last = std::strcmp(column, "Provides") == 0;
        sql += column;
        sql += " = \nCASE\n";
        sql += kTest;
        sql += "\nTHEN new.";
        sql += column;
        sql += "\nELSE old.";
        sql += column;
        sql += last ? "\nEND\n" : "\nEND,\n";
    }
    sql += "WHERE Package = old.Package;\nEND;";
    return sql;
}

std::filesystem::path CatalogueDb::SavingPath() const
{
    return folder_.BaseDb().string() + ".saving";
}

void CatalogueDb::Open()
{
    if (db_)
        throw Error("The catalogue is already open");
    // The engine's global memory statistics cost a mutex per allocation and
    // nothing here reads them. This can only be set before the engine's
    // first use in the process; later the call fails and changes nothing.
    static const int memoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)memoryStatistics;
    // One thread uses the connection (the GUI thread), so it needs no mutex.
    int rc =
        sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        Close();
        throw DatabaseError(":memory:", message);
    }
    rc = sqlite3_create_collation_v2(db_, "DEBVERSION", SQLITE_UTF8, new VersionCache, CollateDebianVersion,
                                     DeleteVersionCache);
    if (rc != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db_);
        Close();
        throw DatabaseError("DEBVERSION", message);
    }
}

void CatalogueDb::Close() noexcept
{
    if (db_) {
        // close_v2 also succeeds while a caller still holds a statement; the
        // engine then frees the connection with the last statement.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void CatalogueDb::Attach()
{
    Exec(kAttach, {folder_.BaseDb().string()});
}

void CatalogueDb::DetachQuietly() noexcept
{
    if (db_)
        sqlite3_exec(db_, kDetach, nullptr, nullptr, nullptr);
}

std::string CatalogueDb::CopyInDownloadsSql()
{
    std::vector<std::string> present;
    {
        Statement columns = Prepare("PRAGMA basedb.table_info(Downloads);");
        while (columns.Step())
            present.push_back(columns.Text(1));
    }
    std::string sql = "INSERT INTO Downloads (Package, Version, Filename, Size, Name";
    std::string select = "SELECT Package, Version, Filename, Size, Name";
    for (const char* column : kNewDownloadColumns) {
        // A file from before the column gives NULL: nothing known yet.
        const bool has = std::find(present.begin(), present.end(), column) != present.end();
        sql += std::string(", ") + column;
        select += has ? std::string(", ") + column : std::string(", NULL");
    }
    return sql + ") " + select + " FROM basedb.Downloads;";
}

void CatalogueDb::LoadDatabase(const std::function<void()>& fillNew)
{
    Open();
    try {
        for (const char* sql : kCreateMemoryTables)
            Exec(sql);
        std::error_code ec;
        bool fileExisted = std::filesystem::exists(folder_.BaseDb(), ec);
        if (!fileExisted && fillNew)
            fillNew();
        try {
            Attach();
            // One commit for the four tables: a new file gets all or none.
            Exec("BEGIN;");
            for (const char* sql : kCreateFileTablesIfMissing)
                Exec(sql);
            Exec("COMMIT;");
            for (const char* sql : kCopyIn)
                Exec(sql);
            Exec(CopyInDownloadsSql());
            Exec(kDetach);
        } catch (...) {
            if (InTransaction())
                sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
            DetachQuietly();
            throw;
        }
        Exec(TriggerSql());
        changesAtLoad_ = fileExisted ? TotalChanges() : 0;
    } catch (...) {
        Close();
        throw;
    }
}

void CatalogueDb::SaveDatabase()
{
    if (!db_)
        return;
    const std::filesystem::path saving = SavingPath();
    // Left over from a save that was cut short; never part of the catalogue.
    RemoveQuietly(saving);
    RemoveQuietly(saving.string() + "-journal");
    bool inTransaction = false;
    try {
        Exec(kAttach, {saving.string()});
        // The file is private until the rename and is flushed below, so the
        // engine need not journal or sync it.
        Exec("PRAGMA basedb.journal_mode = OFF;");
        Exec("PRAGMA basedb.synchronous = OFF;");
        for (const char* sql : kDropFileTables)
            Exec(sql);
        for (const char* sql : kCreateFileTables)
            Exec(sql);
        Exec("BEGIN;");
        inTransaction = true;
        for (const char* sql : kCopyOut)
            Exec(sql);
        Exec("COMMIT;");
        inTransaction = false;
        Exec(kDetach);
        SyncPath(saving, false);
        std::error_code ec;
        std::filesystem::rename(saving, folder_.BaseDb(), ec);
        if (ec)
            throw IoError("Unable to replace " + folder_.BaseDb().string() + ": " + ec.message());
        SyncPath(folder_.Root(), true);
    } catch (...) {
        if (inTransaction)
            sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        DetachQuietly();
        RemoveQuietly(saving);
        throw;
    }
    Close();
}

Statement CatalogueDb::Prepare(std::string_view sql, const SqlParams& params)
{
    Statement statement(db_, sql);
    // Without values the caller binds them itself, statement by statement.
    if (!params.empty())
        statement.BindAll(params);
    return statement;
}

void CatalogueDb::Exec(std::string_view sql, const SqlParams& params)
{
    if (!db_)
        throw Error("The catalogue is not open");
    if (!params.empty()) {
        Prepare(sql, params).Run();
        return;
    }
    // Without values a text may hold several statements; they run in order.
    std::string_view rest = sql;
    while (!rest.empty()) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &raw, &tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(raw);
            throw DatabaseError(std::string(sql), sqlite3_errmsg(db_));
        }
        std::size_t used = static_cast<std::size_t>(tail - rest.data());
        if (raw) {
            int parameters = sqlite3_bind_parameter_count(raw);
            sqlite3_finalize(raw);
            // An unbound parameter would silently be NULL.
            if (parameters > 0)
                throw DatabaseError(std::string(sql), "expected " + std::to_string(parameters) + " values, got 0");
            Prepare(rest.substr(0, used)).Run();
        }
        rest.remove_prefix(used);
    }
}

bool CatalogueDb::InTransaction() const
{
    return db_ && !sqlite3_get_autocommit(db_);
}

void CatalogueDb::CommitQuietly() noexcept
{
    if (InTransaction())
        sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
}

std::int64_t CatalogueDb::Changes() const
{
    return db_ ? sqlite3_changes64(db_) : 0;
}

std::int64_t CatalogueDb::TotalChanges() const
{
    return db_ ? sqlite3_total_changes64(db_) : 0;
}

bool CatalogueDb::ChangedSinceLoad() const
{
    return db_ && TotalChanges() != changesAtLoad_;
}

} // namespace drovik
