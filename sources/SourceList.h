// The source list: the rows of Repos, the normalisation a confirmed edit
// applies to a typed URL, adding, replacing and deleting a source with its
// stored files, and the rule that a source whose index is stored keeps its
// URL. The window's Sources tab and drovik2-cli both work through it; the
// caller rebuilds the Packages page's filters after every change.
#pragma once

#include "base/ProgramFolder.h"

#include <string>
#include <vector>

namespace drovik {

class CatalogueDb;

class SourceList {
public:
    SourceList(CatalogueDb& db, ProgramFolder folder);

    // Every space removed; "/Packages" (or "Packages" after a final "/")
    // appended unless the text ends in "Packages"; "http://" put in front
    // unless it starts with exactly that (case-sensitive).
    [[nodiscard]] static std::string NormaliseSourceUrl(std::string typed);

    // The Repo values ordered by Repo.
    [[nodiscard]] std::vector<std::string> LoadRepos() const;

    // A confirmed edit: the row of oldUrl goes, url is stored with Ext "null"
    // (also when the text did not change, so the suffix is probed again).
    void Replace(const std::string& oldUrl, const std::string& url);
    // The source's Repos row and its packages go, then its index and Release
    // files in lists/ (a missing file is no error). cydia.list is not changed.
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
