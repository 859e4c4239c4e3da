// The source list: the rows of Repos, the normalisation a confirmed edit
// applies to a typed URL, adding, replacing and deleting a source with its
// stored files, and the rule that a source whose index is stored keeps its
// URL. The window's Sources tab and drovik2-cli both work through it; the
// caller rebuilds the Packages page's filters after every change.
#pragma once

#include "base/Outcome.h"
#include "base/ProgramFolder.h"

#include <string>
#include <vector>

namespace drovik {

class CatalogueDb;

class SourceList {
public:
    SourceList(CatalogueDb& db, ProgramFolder folder);

    // The URL of the index a typed text names:
    //   - a line in sources.list form, "deb URL SUITE COMPONENT..." or, as
    //     Cydia shows its sources, "URL SUITE COMPONENT..." (URL with its
    //     scheme), names URL/dists/SUITE/COMPONENT/binary-iphoneos-arm/Packages
    //     (the first component); with a SUITE ending in "/" and no component
    //     ("deb URL ./") it names the flat index URL/SUITE/Packages;
    //   - any other text has every space removed; a text ending in
    //     "Packages.bz2", ".gz", ".xz" or ".zst" names that index, so the
    //     suffix goes; "/Packages" (or "Packages" after a final "/") is
    //     appended unless the text ends in "Packages".
    // Then a scheme "http://" or "https://", in any letter case, is written
    // in lower case; a text without one gets "http://" in front.
    [[nodiscard]] static std::string NormaliseSourceUrl(std::string typed);

    // The Repo values ordered by Repo.
    [[nodiscard]] std::vector<std::string> LoadRepos() const;

    // Why url may not become a source in place of oldUrl (empty when it
    // may): another source has that URL already, or stores its index under
    // the same file name (an http and an https URL of one path, "_" against
    // "/"), so the two would overwrite and delete each other's files.
    [[nodiscard]] std::string Conflict(const std::string& oldUrl, const std::string& url) const;

    // A confirmed edit: the row of oldUrl goes, url is stored with Ext "null"
    // (also when the text did not change, so the suffix is probed again).
    // Refused (Failed, the Conflict text) when url is another source already;
    // then nothing changes.
    Outcome Replace(const std::string& oldUrl, const std::string& url);
    // The source's Repos row and its packages go, then its index and Release
    // files in lists/ (a missing file is no error) unless another source
    // still stores its index under that name. cydia.list is not changed.
    void Delete(const std::string& url);

    // True when lists/ holds the source's index under the name the source
    // list checks (ExistenceCheckName): then the URL may no longer be edited.
    [[nodiscard]] bool IndexFileExists(const std::string& url) const;

    // A name formed from a URL may be used in lists/ only when it names a
    // file inside the folder: not empty, not "." or "..", and (IndexFileName
    // makes every "/" a "_") without a separator.
    [[nodiscard]] static bool IsStorableListName(const std::string& name);

private:
    CatalogueDb& db_;
    ProgramFolder folder_;
};

} // namespace drovik
