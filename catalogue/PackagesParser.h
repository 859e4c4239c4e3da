// Merges an APT Packages index from lists/ into the catalogue. Fourteen
// fields are taken from each stanza (at most 255 characters each, double
// quotes made single quotes); the file name becomes a full download URL; an
// INSERT OR IGNORE, an UPDATE (on which tUpd decides what the row keeps) and
// the section's INSERT run per stanza. The stanza's Size, MD5sum, SHA1,
// SHA256, Conflicts, Breaks and Icon go to PackageChecks under its package
// and version when Packages holds that stanza after it. A stanza without
// "Package: " stores nothing and its values carry over into the next one.
//
// By default the parser first looks the package up and skips the statements
// whose outcome is already known: a package new to the catalogue is inserted
// with the mark the UPDATE and tUpd would give it, and a row that the index
// does not replace only gets its new mark. The catalogue ends exactly as with
// the three statements per stanza (Mode::EveryStatement, which the tests
// compare against), at about half the cost.
#pragma once

#include "base/Outcome.h"

#include <string>
#include <vector>

namespace drovik {

class CatalogueDb;

class PackagesParser {
public:
    enum class Mode { Shortcuts, EveryStatement };

    explicit PackagesParser(CatalogueDb& db, Mode mode = Mode::Shortcuts);

    // Parses lists/name. Its packages belong to the known source (a row of
    // Repos) whose index file name it is; only a file no source claims (one
    // copied from the phone, say) takes SourceUrlFromIndexName of its name.
    // The last stanza counts also without an empty line after it. Status
    // texts: "Parsing file...", "Ready"; a missing file gives NotFound ("File
    // not found") and writes nothing. A read error throws IoError and a
    // statement error DatabaseError; the stanzas stored before stay.
    Outcome ParsePackagesFile(const std::string& name);
    // The same for the index of sourceUrl stored as lists/name, when the
    // caller knows the source (the refresh, "Reload from file").
    Outcome ParsePackagesFile(const std::string& name, const std::string& sourceUrl);

    // Parses every entry of lists/ whose name ends in "Packages", in name
    // order (the same on every run). A file that cannot be read is passed
    // over with what was stored of it and the others are still parsed; the
    // outcome then names each such file and why (Failed). A statement error
    // still throws DatabaseError.
    Outcome ParseAllLists();

    // The URL of the known source among repos whose index file is name,
    // else the way back from the name. Where an older catalogue holds two
    // sources of one name, the one the name gives back wins, then the first.
    [[nodiscard]] static std::string SourceUrlOf(const std::string& name, const std::vector<std::string>& repos);

private:
    [[nodiscard]] std::vector<std::string> KnownSources() const;

    CatalogueDb& db_;
    Mode mode_;
};

// LoadDatabase as the program runs it at start: a catalogue without base.db
// is filled from every index in lists/. An index that cannot be read does
// not keep the catalogue from opening with the others: the outcome says
// which could not be read, and the caller shows it.
Outcome LoadCatalogue(CatalogueDb& db);

} // namespace drovik
