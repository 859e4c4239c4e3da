// The catalogue: one in-memory SQLite database with the tables Packages,
// Sections, Repos, Downloads and PackageChecks (each package version's size,
// hashes, Conflicts, Breaks and icon as its index gives them, only for the
// versions Packages holds: a row deleted takes its checks along), loaded from
// base.db in the program folder at start and written back at the end. The
// trigger tUpd decides, per updated package, whether an index entry replaces
// the row (by Debian version order) and sets the update mark "New" or clears
// it.
//
// Every value reaches the engine as a bound parameter. Errors are thrown as
// DatabaseError: the statement text, an empty line, the engine's message.
#pragma once

#include "base/ProgramFolder.h"
#include "base/StatusReporter.h"
#include "catalogue/SqlValue.h"
#include "catalogue/Statement.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct sqlite3;

namespace drovik {

class CatalogueDb {
public:
    CatalogueDb(const ProgramFolder& folder, StatusReporter& reporter);
    ~CatalogueDb();
    CatalogueDb(const CatalogueDb&) = delete;
    CatalogueDb& operator=(const CatalogueDb&) = delete;

    // Opens the in-memory catalogue with its five tables; when base.db is
    // missing runs fillNew on them first (the program parses every index in
    // lists there, before the trigger exists, so the rows keep "Add": see
    // LoadCatalogue); then copies base.db in and creates the trigger tUpd. On
    // failure the connection is closed again, so a half-loaded catalogue is
    // never saved. A base.db that holds exactly the catalogue's tables is copied
    // page by page (its rows and indexes as saved); any other file row by
    // row, which also adds missing tables or says what is wrong with it.
    void LoadDatabase(const std::function<void()>& fillNew = {});
    // True when the last LoadDatabase copied base.db page by page.
    [[nodiscard]] bool LoadedPages() const { return loadedPages_; }

    // Writes the five tables to base.db and closes the connection. The new
    // file is built beside base.db, flushed to disk and renamed over it, so a
    // crash at any instant leaves either the old or the complete new file.
    // While the catalogue holds only its tables (and the trigger) the new
    // file is a copy of its pages; otherwise the tables are copied row by row.
    // When writing fails the old file stays, the connection stays open and
    // the error is thrown. Does nothing when the catalogue is not open.
    void SaveDatabase();

    [[nodiscard]] bool IsOpen() const { return db_ != nullptr; }

    // Makes, when missing, the memory-only index of package names that lets
    // the list of every package (rowid and Name, no condition) read the
    // names without walking the whole table. It is made on demand and
    // dropped before a parse (DropNameIndex), because keeping it in step
    // with a parse costs more than making it again; it never reaches
    // base.db.
    void IndexNames();
    void DropNameIndex();
    // Makes, when missing, the memory-only index of the packages that
    // provide something (for the dependency resolver); it stays until the
    // catalogue is saved and never reaches base.db.
    void IndexProviders();

    // Drops the checks of every version Packages does not hold: for a
    // writer that changed versions without knowing which left.
    void DropDepartedChecks();

    // Compiles one statement and binds params to its "?" parameters (all of
    // them, or none when params is empty: the caller then binds them).
    [[nodiscard]] Statement Prepare(std::string_view sql, const SqlParams& params = {});
    // Runs one statement with its parameters, or, without parameters, every
    // statement of a text separated by ";".
    void Exec(std::string_view sql, const SqlParams& params = {});
    // Whether the memory catalogue keeps its rollback journal, the copy of
    // every page a transaction changes that ROLLBACK puts back (kept unless
    // told). Only for work that never rolls back: with the journal off a
    // failed statement also keeps what it did before failing. Changes only
    // outside a transaction.
    void KeepRollbackJournal(bool keep);
    // True inside a transaction opened with BEGIN.
    [[nodiscard]] bool InTransaction() const;
    // Commits an open transaction, ignoring any error: for error paths that
    // keep what was done before the error.
    void CommitQuietly() noexcept;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    [[nodiscard]] std::int64_t Changes() const;
    // True when anything changed since LoadDatabase finished reading base.db,
    // or base.db was missing: then SaveDatabase has something to keep.
    [[nodiscard]] bool ChangedSinceLoad() const;

    const ProgramFolder& Folder() const { return folder_; }
    StatusReporter& Reporter() { return reporter_; }

    // The statement text of the trigger tUpd.
    static std::string TriggerSql();
    // The name of the file SaveDatabase builds before it replaces base.db.
    std::filesystem::path SavingPath() const;

private:
    void Open();
    void Close() noexcept;
    [[nodiscard]] bool LoadPages();
    [[nodiscard]] bool HoldsOnlyTheTables() const;
    void SavePages(const std::filesystem::path& saving);
    void SaveRows(const std::filesystem::path& saving);
    void Attach();
    void DetachQuietly() noexcept;
    // The copy of the attached file's Downloads, whichever of the columns
    // added since its first version it has.
    [[nodiscard]] std::string CopyInDownloadsSql();
    [[nodiscard]] std::int64_t TotalChanges() const;

    ProgramFolder folder_;
    StatusReporter& reporter_;
    sqlite3* db_ = nullptr;
    std::int64_t changesAtLoad_ = 0;
    bool loadedPages_ = false;
};

} // namespace drovik
