#include "catalogue/PackagesParser.h"

#include "base/Error.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/DebianVersion.h"
#include "catalogue/DownloadUrl.h"
#include "catalogue/IndexNames.h"
#include "catalogue/StanzaReader.h"
#include "catalogue/Statement.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace drovik {

namespace {

enum Field {
    kPackage,
    kVersion,
    kSection,
    kPreDepends,
    kDepends,
    kMaintainer,
    kFilename,
    kSize,
    kName,
    kWebsite,
    kDescription,
    kAuthor,
    kDepiction,
    kProvides,
    kMd5sum,
    kSha1,
    kSha256,
    kConflicts,
    kBreaks,
    kIcon,
    kFieldCount
};

// Exact and case-sensitive, blank included, in the order of Field. No prefix
// begins another, so at most one matches a line.
constexpr std::array<std::string_view, kFieldCount> kPrefixes = {
    "Package: ", "Version: ", "Section: ", "Pre-Depends: ", "Depends: ", "Maintainer: ", "Filename: ",
    "Size: ",    "Name: ",    "Website: ", "Description: ", "Author: ",  "Depiction: ",  "Provides: ",
    "MD5sum: ",  "SHA1: ",    "SHA256: ",  "Conflicts: ",   "Breaks: ",  "Icon: ",
};

constexpr const char* kInsertSql =
    "INSERT OR IGNORE INTO Packages (Package, Version, Section, PreDepends, Depends, Maintainer, Filename, Size, "
    "Name, Website, Description, Author, Depiction, Repo, Provides, Upd) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16);";
constexpr const char* kUpdateSql =
    "UPDATE Packages SET Version = ?2, Section = ?3, PreDepends = ?4, Depends = ?5, Maintainer = ?6, "
    "Filename = ?7, Size = ?8, Name = ?9, Website = ?10, Description = ?11, Author = ?12, Depiction = ?13, "
    "Repo = ?14, Provides = ?15 WHERE Package = ?1;";
// The row with the checks of the version it holds, which tell whether a
// stanza that leaves the row as it is brings checks of its own.
constexpr const char* kLookupSql =
    "SELECT p.Version, p.Upd, p.rowid, p.Filename, c.Package, c.Size, c.MD5sum, c.SHA1, c.SHA256, c.Conflicts, "
    "c.Breaks, c.Icon FROM Packages p LEFT JOIN PackageChecks c ON c.Package = p.Package AND c.Version = p.Version "
    "WHERE p.Package = ?1;";
// Where the lookup's checks begin, and the stanza's fields they hold.
constexpr int kLookupChecks = 5;
constexpr std::array<Field, 7> kCheckFields = {kSize, kMd5sum, kSha1, kSha256, kConflicts, kBreaks, kIcon};
// The marks that change in one file, set at its end for all rows of one mark
// at once: ?1 is a JSON array of the rows (as the lookup found them); or,
// where the rows lie in runs of consecutive rowids (a source's packages as
// a parse inserted them), one statement per run.
constexpr const char* kMarkSql = "UPDATE Packages SET Upd = ?2 WHERE rowid IN (SELECT value FROM json_each(?1));";
constexpr const char* kMarkRunSql = "UPDATE Packages SET Upd = ?3 WHERE rowid BETWEEN ?1 AND ?2;";
constexpr const char* kTriggerSql = "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = 'tUpd';";
// The side table takes the stanza's checks only when Packages now holds this
// very stanza (its version from its file), so the checks always describe the
// file a download of the row fetches, whichever stanza the trigger kept.
// A row that already holds these values is left as it is, so a refresh that
// brings the same index writes nothing here.
constexpr std::string_view kChecksInsert =
    "INSERT INTO PackageChecks (Package, Version, Size, MD5sum, SHA1, SHA256, Conflicts, Breaks, Icon) ";
constexpr std::string_view kChecksIfHeld =
    "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9 WHERE EXISTS (SELECT 1 FROM Packages WHERE Package = ?1 AND "
    "Version = ?2 AND Filename = ?10)";
// The same where the parser knows Packages holds the stanza.
constexpr std::string_view kChecksHeld = "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kChecksUpsert =
    " ON CONFLICT (Package, Version) DO UPDATE SET Size = excluded.Size, MD5sum = excluded.MD5sum, SHA1 = "
    "excluded.SHA1, SHA256 = excluded.SHA256, Conflicts = excluded.Conflicts, Breaks = excluded.Breaks, Icon = "
    "excluded.Icon WHERE Size IS NOT excluded.Size OR MD5sum IS NOT excluded.MD5sum OR SHA1 IS NOT excluded.SHA1 "
    "OR SHA256 IS NOT excluded.SHA256 OR Conflicts IS NOT excluded.Conflicts OR Breaks IS NOT excluded.Breaks OR "
    "Icon IS NOT excluded.Icon;";
// The checks of a version another one replaced.
constexpr const char* kDropChecksSql = "DELETE FROM PackageChecks WHERE Package = ?1 AND Version = ?2;";
constexpr const char* kSectionSql = "INSERT OR IGNORE INTO Sections(Section) VALUES (?1);";
constexpr const char* kRepoSql = "INSERT OR IGNORE INTO Repos (Repo, Ext) VALUES (?1, 'null');";

std::string ChecksSql(std::string_view rows)
{
    return std::string(kChecksInsert).append(rows).append(kChecksUpsert);
}

// A name from a caller or a server: only a plain file name inside lists/.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
           && name.find('\0') == std::string::npos;
}

// The field the reading thread adds to each stanza: the download URL.
constexpr std::size_t kUrl = kFieldCount;

// What the reading thread does for each stanza before handing it over: the
// name defaults to the package, and the download URL is formed.
StanzaReader::Finish FinishStanza(const std::string& sourceUrl)
{
    return [base = DownloadUrlBase(sourceUrl)](std::span<std::string> values) {
        if (values[kName].empty())
            values[kName] = values[kPackage];
        FormDownloadUrl(base, values[kFilename], values[kUrl]);
    };
}

class StanzaWriter {
public:
    StanzaWriter(CatalogueDb& db, std::string sourceUrl, PackagesParser::Mode mode)
        : sourceUrl_(std::move(sourceUrl)),
          shortcuts_(mode == PackagesParser::Mode::Shortcuts),
          hasTrigger_(db.Prepare(kTriggerSql).Step()),
          insert_(db.Prepare(kInsertSql)),
          update_(db.Prepare(kUpdateSql)),
          lookup_(db.Prepare(kLookupSql)),
          mark_(db.Prepare(kMarkSql)),
          markRun_(db.Prepare(kMarkRunSql)),
          section_(db.Prepare(kSectionSql)),
          checks_(db.Prepare(ChecksSql(kChecksIfHeld))),
          heldChecks_(db.Prepare(ChecksSql(kChecksHeld))),
          dropChecks_(db.Prepare(kDropChecksSql))
    {}

    // Stores the reader's current stanza.
    void Store(const StanzaReader& stanza)
    {
        for (std::size_t field = 0; field < kFieldCount; ++field)
            values_[field] = stanza.Value(field);
        url_ = stanza.Value(kUrl);
        if (shortcuts_) {
            StoreByLookup();
        } else {
            StoreByEveryStatement();
            StoreChecksIfHeld();
        }
        // Sections ignores a section it holds, so a section already inserted
        // from this file needs no second run of the statement.
        if (seenSections_.emplace(values_[kSection]).second) {
            section_.Reset();
            section_.BindTextView(1, values_[kSection]);
            section_.Run();
        }
    }

private:
    // The INSERT OR IGNORE with the mark "Add", then the UPDATE on which tUpd
    // decides what the row keeps.
    void StoreByEveryStatement()
    {
        Insert("Add");
        Bind(update_);
        update_.Run();
        // The trigger alone knows which version the row kept.
        checksMayHaveLeft_ = true;
    }

    // The same outcome with fewer statements. tUpd keeps the old values when
    // the index's version is not greater and then only turns "Add" into "New"
    // and anything else into ""; a freshly inserted row is such a case (equal
    // versions, mark "Add"). Without the trigger (the first parse of a start
    // without base.db) the UPDATE simply writes the index's values, which
    // after a fresh insert are the ones already there.
    //
    // The checks follow what happened to the row: a row inserted or replaced
    // holds the stanza, so its checks are stored without asking, and a
    // replaced version's checks go; a row left as it is takes the stanza's
    // checks only when it holds this very stanza (its version and file) and
    // they differ from the ones it has.
    void StoreByLookup()
    {
        lookup_.Reset();
        lookup_.BindTextView(1, values_[kPackage]);
        if (!lookup_.Step()) {
            Insert(hasTrigger_ ? "New" : "Add");
            StoreHeldChecks();
            return;
        }
        // A row written by other means may hold NULLs, which the trigger's
        // comparisons treat their own way: leave those rows to the statements.
        const bool plain = !lookup_.IsNull(0) && !lookup_.IsNull(1);
        oldVersion_.assign(lookup_.TextView(0));
        oldMark_.assign(lookup_.TextView(1));
        const std::int64_t row = lookup_.Int(2);
        // The same version text is never greater, so it needs no comparison
        // in Debian's order; most stanzas of a refresh bring the row's version.
        const bool sameVersion = oldVersion_ == values_[kVersion];
        const bool holdsStanza = plain && sameVersion && !lookup_.IsNull(3) && lookup_.TextView(3) == url_;
        const bool checksChange = holdsStanza && !LookupHoldsTheChecks();
        lookup_.Reset();
        // A mark this file already changed counts as the row's mark.
        const auto pending = marks_.find(row);
        if (pending != marks_.end())
            oldMark_ = pending->second.now;
        if (!hasTrigger_ || !plain || (!sameVersion && CompareDebianVersions(oldVersion_, values_[kVersion]) < 0)) {
            // tUpd gives a replaced row "New" whatever its mark was.
            if (pending != marks_.end())
                marks_.erase(pending);
            Bind(update_);
            update_.Run();
            if (!plain) {
                StoreChecksIfHeld();
                checksMayHaveLeft_ = true;
                return;
            }
            if (!sameVersion) {
                dropChecks_.Reset();
                dropChecks_.BindTextView(1, values_[kPackage]);
                dropChecks_.BindTextView(2, oldVersion_);
                dropChecks_.Run();
            }
            StoreHeldChecks();
            return;
        }
        if (checksChange)
            StoreHeldChecks();
        const std::string_view mark = oldMark_ == "Add" ? "New" : "";
        if (oldMark_ == mark)
            return;
        if (pending != marks_.end())
            pending->second.now = mark;
        else
            marks_.emplace(row, Mark{oldMark_, std::string(mark)});
    }

    // Whether the checks the lookup found are the stanza's: only when the
    // statement would leave them as they are. A number stored as a
    // floating-point value may not read back as the text it came from, so
    // it never counts as the same.
    bool LookupHoldsTheChecks() const
    {
        if (lookup_.IsNull(kLookupChecks - 1))
            return false;
        for (std::size_t i = 0; i < kCheckFields.size(); ++i) {
            const int column = kLookupChecks + static_cast<int>(i);
            if (lookup_.IsNull(column) || lookup_.IsReal(column)
                || lookup_.TextView(column) != values_[kCheckFields[i]])
                return false;
        }
        return true;
    }

    void BindChecks(Statement& statement)
    {
        statement.Reset();
        statement.BindTextView(1, values_[kPackage]);
        statement.BindTextView(2, values_[kVersion]);
        for (std::size_t i = 0; i < kCheckFields.size(); ++i)
            statement.BindTextView(3 + static_cast<int>(i), values_[kCheckFields[i]]);
    }

    // The stanza's checks, when Packages holds this stanza after it.
    void StoreChecksIfHeld()
    {
        BindChecks(checks_);
        checks_.BindTextView(10, url_);
        checks_.Run();
    }

    // The stanza's checks, for a row known to hold it.
    void StoreHeldChecks()
    {
        BindChecks(heldChecks_);
        heldChecks_.Run();
    }

public:
    // Writes the marks changed since the last call: per mark, one statement
    // for all its rows, or one per run of consecutive rows when the runs are
    // few, instead of one per row. The trigger does not run, as the version
    // stays.
    void WriteMarks()
    {
        std::vector<std::int64_t> rows;
        for (std::string_view mark : {std::string_view("New"), std::string_view()}) {
            rows.clear();
            for (const auto& [row, change] : marks_)
                if (change.now == mark && change.now != change.before)
                    rows.push_back(row);
            if (rows.empty())
                continue;
            std::sort(rows.begin(), rows.end());
            std::size_t runs = 1;
            for (std::size_t i = 1; i < rows.size(); ++i)
                runs += rows[i] != rows[i - 1] + 1;
            // A run costs a statement; a row in the JSON array a few bytes
            // to write and read back.
            if (runs * 16 <= rows.size())
                WriteMarkRuns(rows, mark);
            else
                WriteMarkRows(rows, mark);
        }
        marks_.clear();
    }

private:
    void WriteMarkRuns(const std::vector<std::int64_t>& rows, std::string_view mark)
    {
        for (std::size_t first = 0; first < rows.size();) {
            std::size_t last = first;
            while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
                ++last;
            markRun_.Reset();
            markRun_.Bind(1, SqlValue(rows[first]));
            markRun_.Bind(2, SqlValue(rows[last]));
            markRun_.BindTextView(3, mark);
            markRun_.Run();
            first = last + 1;
        }
    }

    void WriteMarkRows(const std::vector<std::int64_t>& rows, std::string_view mark)
    {
        std::string list = "[";
        for (const std::int64_t row : rows) {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, row).ptr;
            if (list.size() > 1)
                list += ',';
            list.append(digits, end);
        }
        list += ']';
        mark_.Reset();
        mark_.BindTextView(1, list);
        mark_.BindTextView(2, mark);
        mark_.Run();
    }

public:
    // Whether versions may have left Packages without their checks going
    // with them: the statements alone decided which version a row kept.
    [[nodiscard]] bool ChecksMayHaveLeft() const { return checksMayHaveLeft_; }

private:
    void Insert(std::string_view mark)
    {
        Bind(insert_);
        insert_.BindTextView(16, mark);
        insert_.Run();
    }

    void Bind(Statement& statement)
    {
        statement.Reset();
        statement.BindTextView(1, values_[kPackage]);
        statement.BindTextView(2, values_[kVersion]);
        statement.BindTextView(3, values_[kSection]);
        statement.BindTextView(4, values_[kPreDepends]);
        statement.BindTextView(5, values_[kDepends]);
        statement.BindTextView(6, values_[kMaintainer]);
        statement.BindTextView(7, url_);
        statement.BindTextView(8, values_[kSize]);
        statement.BindTextView(9, values_[kName]);
        statement.BindTextView(10, values_[kWebsite]);
        statement.BindTextView(11, values_[kDescription]);
        statement.BindTextView(12, values_[kAuthor]);
        statement.BindTextView(13, values_[kDepiction]);
        statement.BindTextView(14, sourceUrl_);
        statement.BindTextView(15, values_[kProvides]);
    }

    std::string sourceUrl_;
    std::array<std::string_view, kFieldCount> values_;
    std::string_view url_;
    std::unordered_set<std::string> seenSections_;
    std::string oldVersion_;
    std::string oldMark_;
    // Rows whose mark this file changed: the mark the row holds and the one
    // it is to get.
    struct Mark {
        std::string before;
        std::string now;
    };
    std::unordered_map<std::int64_t, Mark> marks_;
    bool shortcuts_;
    bool hasTrigger_;
    bool checksMayHaveLeft_ = false;
    Statement insert_;
    Statement update_;
    Statement lookup_;
    Statement mark_;
    Statement markRun_;
    Statement section_;
    Statement checks_;
    Statement heldChecks_;
    Statement dropChecks_;
};

} // namespace

PackagesParser::PackagesParser(CatalogueDb& db, Mode mode) : db_(db), mode_(mode) {}

std::vector<std::string> PackagesParser::KnownSources() const
{
    std::vector<std::string> repos;
    Statement query = db_.Prepare("SELECT Repo FROM Repos ORDER BY Repo;");
    while (query.Step())
        repos.push_back(query.Text(0));
    return repos;
}

std::string PackagesParser::SourceUrlOf(const std::string& name, const std::vector<std::string>& repos)
{
    const std::string wayBack = SourceUrlFromIndexName(name);
    std::string found;
    for (const std::string& repo : repos) {
        if (IndexFileName(repo) != name)
            continue;
        if (repo == wayBack)
            return repo;
        if (found.empty())
            found = repo;
    }
    return found.empty() ? wayBack : found;
}

Outcome PackagesParser::ParsePackagesFile(const std::string& name)
{
    return ParsePackagesFile(name, SourceUrlOf(name, KnownSources()));
}

Outcome PackagesParser::ParsePackagesFile(const std::string& name, const std::string& sourceUrl)
{
    StatusReporter& status = db_.Reporter();
    std::error_code ec;
    const std::filesystem::path path = db_.Folder().ListFile(IsPlainFileName(name) ? name : std::string());
    if (!IsPlainFileName(name) || !std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec)) {
        status.SetStatus("File not found");
        return Outcome::Failure(Outcome::Kind::NotFound, "File not found");
    }
    status.SetStatus("Parsing file...");
    StanzaReader stanzas(path, kPrefixes, kPackage, 1, FinishStanza(sourceUrl));
    {
        StanzaWriter writer(db_, sourceUrl, mode_);
        // One transaction per file only spares the engine a commit per
        // statement; an error commits what was stored before it, as if each
        // statement had committed on its own. As nothing is rolled back, the
        // catalogue keeps no copy of the pages the parse changes meanwhile
        // (after a refresh that brought new packages that is every page of
        // Packages, whose marks all change).
        const bool ownTransaction = !db_.InTransaction();
        // Every stored row would also move in the index of names; making it
        // again when the list next asks is cheaper.
        db_.DropNameIndex();
        if (ownTransaction)
            db_.KeepRollbackJournal(false);
        // The journal comes back however the parse ends.
        struct JournalBack {
            CatalogueDb& db;
            bool own;
            ~JournalBack()
            {
                if (!own)
                    return;
                try {
                    db.KeepRollbackJournal(true);
                } catch (...) {}
            }
        } journalBack{db_, ownTransaction};
        if (ownTransaction)
            db_.Exec("BEGIN;");
        try {
            while (stanzas.Next())
                writer.Store(stanzas);
            writer.WriteMarks();
            if (writer.ChecksMayHaveLeft())
                db_.DropDepartedChecks();
        } catch (...) {
            // What was stored before the error stays, marks included.
            try {
                writer.WriteMarks();
                if (writer.ChecksMayHaveLeft())
                    db_.DropDepartedChecks();
            } catch (...) {}
            if (ownTransaction)
                db_.CommitQuietly();
            throw;
        }
        if (ownTransaction)
            db_.Exec("COMMIT;");
    }
    db_.Exec(kRepoSql, {sourceUrl});
    status.SetStatus("Ready");
    return Outcome::Success();
}

Outcome PackagesParser::ParseAllLists()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(db_.Folder().Lists(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.ends_with("Packages"))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    // The known sources are read once for the whole run.
    const std::vector<std::string> repos = KnownSources();
    // Each name comes from the folder's own listing; a file that vanished
    // meanwhile is passed over.
    std::string unreadable;
    for (const std::string& name : names) {
        try {
            (void)ParsePackagesFile(name, SourceUrlOf(name, repos));
        } catch (const IoError& e) {
            unreadable += (unreadable.empty() ? "" : "\n") + std::string(e.what());
        }
    }
    if (unreadable.empty())
        return Outcome::Success();
    db_.Reporter().SetStatus("File error");
    return Outcome::Failure(Outcome::Kind::Failed, "Some index files could not be read:\n" + unreadable);
}

Outcome LoadCatalogue(CatalogueDb& db)
{
    Outcome filled;
    db.LoadDatabase([&] { filled = PackagesParser(db).ParseAllLists(); });
    return filled;
}

} // namespace drovik
