#include "catalogue/CatalogueDb.h"

#include "base/Error.h"
#include "catalogue/DebianVersion.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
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

// Only in memory, and only once the dependency resolver asks for it: the
// packages that provide something, in name order, so the resolver reads
// those rows and not the whole table. A start that never resolves does not
// pay for walking every row to make it.
constexpr const char* kCreateProvidingIndex =
    "CREATE INDEX IF NOT EXISTS PackagesProviding ON Packages (Package) WHERE Provides <> '';";
constexpr const char* kDropProvidingIndex = "DROP INDEX IF EXISTS PackagesProviding;";

// Only in memory, and only once the package list asks for it: every
// package's name beside its rowid, a small fraction of the table's pages, so
// the list of every package reads these instead of walking every row.
constexpr const char* kCreateNameIndex = "CREATE INDEX IF NOT EXISTS PackagesNames ON Packages (Name);";
constexpr const char* kDropNameIndex = "DROP INDEX IF EXISTS PackagesNames;";

constexpr const char* kCreateMemoryTables[] = {
    ("CREATE TABLE Packages (Package VARCHAR UNIQUE, Version VARCHAR, Section VARCHAR, PreDepends VARCHAR, "
     "Depends VARCHAR, Maintainer VARCHAR, Filename VARCHAR, Size INTEGER, Name VARCHAR, Website VARCHAR, "
     "Description VARCHAR, Author VARCHAR, Depiction VARCHAR, Repo VARCHAR, Provides VARCHAR, Upd VARCHAR);"),
    "CREATE TABLE Sections (Section VARCHAR UNIQUE ON CONFLICT IGNORE);",
    "CREATE TABLE Repos (Repo VARCHAR UNIQUE ON CONFLICT IGNORE, Ext VARCHAR);",
    ("CREATE TABLE Downloads (Package VARCHAR UNIQUE ON CONFLICT REPLACE, Version VARCHAR, Filename VARCHAR, "
     "Size INTEGER, Name VARCHAR, Hash VARCHAR, Failure VARCHAR, Checked VARCHAR);"),
    kCreatePackageChecks,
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
    // The checks of versions that left the catalogue went with them
    // (kChecksLeaveWithRows and the parser).
    ("INSERT INTO basedb.PackageChecks (Package, Version, Size, MD5sum, SHA1, SHA256, Conflicts, Breaks, Icon) "
     "SELECT Package, Version, Size, MD5sum, SHA1, SHA256, Conflicts, Breaks, Icon FROM PackageChecks;"),
};

// PackageChecks holds only the checks of the versions Packages holds, so
// versions that left every index do not pile up from save to save. A row
// that leaves takes its checks along (this trigger, in the connection's temp
// schema, so it never reaches base.db or the schema checks); a version that
// another replaces has its checks dropped by the parser, which alone changes
// versions. Only rows copied in from a file that was not saved as pages are
// checked as a whole (kPruneChecks).
constexpr const char* kChecksLeaveWithRows =
    "CREATE TEMP TRIGGER tChecksLeave AFTER DELETE ON main.Packages BEGIN DELETE FROM PackageChecks WHERE "
    "Package = old.Package AND Version = old.Version; END;";
constexpr const char* kPruneChecks =
    "DELETE FROM PackageChecks WHERE NOT EXISTS (SELECT 1 FROM Packages p WHERE p.Package = PackageChecks.Package "
    "AND p.Version = PackageChecks.Version);";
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

// The engine's global memory statistics cost a mutex per allocation and
// nothing here reads them. This can only be set before the engine's first
// use in the process (any connection); later the call fails and changes
// nothing.
void ConfigureEngine()
{
    static const int memoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)memoryStatistics;
}

// A second connection, to base.db or to the file a save builds.
struct CloseConnection {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

Connection OpenFile(const std::filesystem::path& path, int flags)
{
    ConfigureEngine();
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK)
        throw DatabaseError(path.string(), raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    return db;
}

void ExecOn(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw DatabaseError(sql, text);
    }
}

// Every object of a database's main schema, one line each (type, name,
// table, statement text), in the order the engine keeps them.
std::vector<std::string> SchemaOf(sqlite3* db)
{
    std::vector<std::string> rows;
    Statement query(db, "SELECT type, name, tbl_name, ifnull(sql, '') FROM main.sqlite_master ORDER BY rowid;");
    while (query.Step()) {
        std::string row;
        for (int column = 0; column < 4; ++column) {
            row += query.TextView(column);
            row += '\n';
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The statement text the engine keeps for a CREATE TABLE: without the
// schema name and the closing semicolon.
std::string StoredText(std::string_view create)
{
    std::string text(create);
    if (const auto at = text.find("basedb."); at != std::string::npos)
        text.erase(at, 7);
    while (!text.empty() && text.back() == ';')
        text.pop_back();
    return text;
}

// Repos is the one table whose text differs between memory (IGNORE) and
// file (REPLACE); the conflict clause lives in the text only, the stored
// pages are the same.
const std::string& MemoryReposText()
{
    static const std::string text = StoredText(kCreateMemoryTables[2]);
    return text;
}

const std::string& FileReposText()
{
    static const std::string text = StoredText(kCreateFileTables[2]);
    return text;
}

// The schema of the memory tables as LoadDatabase creates them, read once
// from a scratch database.
const std::vector<std::string>& MemorySchema()
{
    static const std::vector<std::string> schema = [] {
        Connection scratch = OpenFile(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        for (const char* sql : kCreateMemoryTables)
            ExecOn(scratch.get(), sql);
        return SchemaOf(scratch.get());
    }();
    return schema;
}

// The same schema with the file's text of Repos, as base.db holds it.
const std::vector<std::string>& FileSchema()
{
    static const std::vector<std::string> schema = [] {
        std::vector<std::string> rows = MemorySchema();
        for (std::string& row : rows) {
            if (const auto at = row.find(MemoryReposText()); at != std::string::npos)
                row.replace(at, MemoryReposText().size(), FileReposText());
        }
        return rows;
    }();
    return schema;
}

// Rewrites the stored text of Repos from one conflict clause to the other
// (only the text changes; the pages stay as they are) and bumps the schema
// version, so that every connection reads the schema again.
void SetReposText(sqlite3* db, const std::string& from, const std::string& to)
{
    ExecOn(db, "BEGIN;");
    try {
        std::int64_t version = 0;
        {
            Statement read(db, "PRAGMA main.schema_version;");
            if (read.Step())
                version = read.Int(0);
        }
        ExecOn(db, "PRAGMA writable_schema = ON;");
        {
            Statement update(
                db, "UPDATE main.sqlite_master SET sql = ?1 WHERE type = 'table' AND name = 'Repos' AND sql = ?2;");
            update.BindTextView(1, to);
            update.BindTextView(2, from);
            update.Run();
        }
        // A pragma takes no bound value; the number is the engine's own.
        ExecOn(db, ("PRAGMA main.schema_version = " + std::to_string(version + 1) + ";").c_str());
        ExecOn(db, "PRAGMA writable_schema = OFF;");
        ExecOn(db, "COMMIT;");
    } catch (...) {
        sqlite3_exec(db, "PRAGMA writable_schema = OFF;", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
}

// Copies every page of source's main database over target's, a few
// megabytes at a time. When target is the file at written, the disk starts
// writing each part after it is copied, so the flush that follows a save
// waits only for the last part.
void CopyPages(sqlite3* target, sqlite3* source, const std::string& what,
               const std::filesystem::path* written = nullptr)
{
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup)
        throw DatabaseError(what, sqlite3_errmsg(target));
    const int fd = written ? ::open(written->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    constexpr int kPagesPerPart = 2048;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_backup_step(backup, kPagesPerPart)) == SQLITE_OK) {
        if (fd >= 0)
            (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    if (fd >= 0)
        ::close(fd);
    // Finishing hands the step's error to the target connection.
    if (sqlite3_backup_finish(backup) != SQLITE_OK || rc != SQLITE_DONE)
        throw DatabaseError(what, sqlite3_errmsg(target));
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
    ConfigureEngine();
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

bool CatalogueDb::LoadPages()
{
    try {
        Connection file = OpenFile(folder_.BaseDb(), SQLITE_OPEN_READONLY);
        if (SchemaOf(file.get()) != FileSchema())
            return false;
        // Texts stay UTF-8 in memory, as a copy row by row would make them.
        {
            Statement encoding(file.get(), "PRAGMA main.encoding;");
            if (!encoding.Step() || encoding.TextView(0) != "UTF-8")
                return false;
        }
        Open();
        CopyPages(db_, file.get(), folder_.BaseDb().string());
        SetReposText(db_, FileReposText(), MemoryReposText());
        if (SchemaOf(db_) != MemorySchema()) {
            Close();
            return false;
        }
        Exec(TriggerSql());
        Exec(kChecksLeaveWithRows);
        return true;
    } catch (const Error&) {
        Close();
        return false;
    }
}

void CatalogueDb::LoadDatabase(const std::function<void()>& fillNew)
{
    std::error_code ec;
    const bool fileExisted = std::filesystem::exists(folder_.BaseDb(), ec);
    loadedPages_ = false;
    if (fileExisted && LoadPages()) {
        loadedPages_ = true;
        changesAtLoad_ = TotalChanges();
        return;
    }
    Open();
    try {
        for (const char* sql : kCreateMemoryTables)
            Exec(sql);
        Exec(kChecksLeaveWithRows);
        if (!fileExisted && fillNew)
            fillNew();
        try {
            Attach();
            // One commit for the tables: a new file gets all or none.
            Exec("BEGIN;");
            for (const char* sql : kCreateFileTablesIfMissing)
                Exec(sql);
            Exec("COMMIT;");
            for (const char* sql : kCopyIn)
                Exec(sql);
            Exec(CopyInDownloadsSql());
            Exec(kDetach);
            // A file saved by other means may hold checks of versions its
            // packages no longer have.
            if (fileExisted)
                Exec(kPruneChecks);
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

bool CatalogueDb::HoldsOnlyTheTables() const
{
    std::vector<std::string> schema = SchemaOf(db_);
    std::erase_if(schema, [](const std::string& row) {
        return row.starts_with("trigger\ntUpd\n") || row.starts_with("index\nPackagesNames\n")
               || row.starts_with("index\nPackagesProviding\n");
    });
    return schema == MemorySchema();
}

void CatalogueDb::SavePages(const std::filesystem::path& saving)
{
    Connection file = OpenFile(saving, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The file is private until the rename and is flushed by the caller, so
    // the engine need not journal or sync it.
    ExecOn(file.get(), "PRAGMA journal_mode = OFF;");
    ExecOn(file.get(), "PRAGMA synchronous = OFF;");
    CopyPages(file.get(), db_, saving.string(), &saving);
    // The trigger and the resolver's index belong to the memory catalogue
    // only.
    ExecOn(file.get(), "DROP TRIGGER IF EXISTS tUpd;");
    ExecOn(file.get(), kDropProvidingIndex);
    ExecOn(file.get(), kDropNameIndex);
    SetReposText(file.get(), MemoryReposText(), FileReposText());
    if (SchemaOf(file.get()) != FileSchema())
        throw DatabaseError(saving.string(), "the saved tables differ from the catalogue's");
    if (const int rc = sqlite3_close(file.get()); rc != SQLITE_OK)
        throw DatabaseError(saving.string(), sqlite3_errstr(rc));
    (void)file.release();
}

void CatalogueDb::SaveRows(const std::filesystem::path& saving)
{
    bool inTransaction = false;
    try {
        Exec(kAttach, {saving.string()});
        // The file is private until the rename and is flushed by the caller,
        // so the engine need not journal or sync it.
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
    } catch (...) {
        if (inTransaction)
            sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        DetachQuietly();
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
    try {
        // The pages as they are when the catalogue holds just its tables;
        // otherwise the tables row by row, leaving anything else out.
        if (HoldsOnlyTheTables())
            SavePages(saving);
        else
            SaveRows(saving);
        SyncPath(saving, false);
        std::error_code ec;
        std::filesystem::rename(saving, folder_.BaseDb(), ec);
        if (ec)
            throw IoError("Unable to replace " + folder_.BaseDb().string() + ": " + ec.message());
        SyncPath(folder_.Root(), true);
    } catch (...) {
        RemoveQuietly(saving);
        throw;
    }
    Close();
}

void CatalogueDb::IndexNames()
{
    Exec(kCreateNameIndex);
}

void CatalogueDb::DropNameIndex()
{
    Exec(kDropNameIndex);
}

void CatalogueDb::IndexProviders()
{
    Exec(kCreateProvidingIndex);
}

void CatalogueDb::DropDepartedChecks()
{
    Exec(kPruneChecks);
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

void CatalogueDb::KeepRollbackJournal(bool keep)
{
    // A catalogue in memory knows only these two.
    Exec(keep ? "PRAGMA main.journal_mode = MEMORY;" : "PRAGMA main.journal_mode = OFF;");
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
