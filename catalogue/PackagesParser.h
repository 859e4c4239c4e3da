// Merges an APT Packages index from lists/ into the catalogue. Fourteen
// fields are taken from each stanza (at most 255 characters each, double
// quotes made single quotes); the file name becomes a full download URL; an
// INSERT OR IGNORE, an UPDATE (on which tUpd decides what the row keeps) and
// the section's INSERT run per stanza. A stanza without "Package: " stores
// nothing and its values carry over into the next one.
#pragma once

#include <string>

namespace drovik {

class CatalogueDb;

class PackagesParser {
public:
    explicit PackagesParser(CatalogueDb& db);

    // Parses lists/name. Status texts: "File not found" (nothing written),
    // "Parsing file...", "Ready". A read error throws IoError and a statement
    // error DatabaseError; the stanzas stored before stay.
    void ParsePackagesFile(const std::string& name);

    // Parses every entry of lists/ whose name ends in "Packages", in name
    // order (the order Windows lists them in, and the same on every run).
    void ParseAllLists();

private:
    CatalogueDb& db_;
};

} // namespace drovik
