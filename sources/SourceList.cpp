#include "sources/SourceList.h"

#include "catalogue/CatalogueDb.h"
#include "catalogue/IndexNames.h"

#include <filesystem>
#include <system_error>

namespace drovik {

SourceList::SourceList(CatalogueDb& db, ProgramFolder folder) : db_(db), folder_(std::move(folder)) {}

std::string SourceList::NormaliseSourceUrl(std::string typed)
{
    std::erase(typed, ' ');
    if (!typed.ends_with("Packages")) {
        if (!typed.ends_with('/'))
            typed += '/';
        typed += "Packages";
    }
    if (!typed.starts_with("http://"))
        typed.insert(0, "http://");
    return typed;
}

std::vector<std::string> SourceList::LoadRepos() const
{
    std::vector<std::string> repos;
    Statement query = db_.Prepare("SELECT Repo FROM Repos ORDER BY Repo");
    while (query.Step())
        repos.push_back(query.Text(0));
    return repos;
}

void SourceList::Replace(const std::string& oldUrl, const std::string& url)
{
    db_.Exec("DELETE FROM Repos WHERE Repo = ?;", {oldUrl});
    db_.Exec("INSERT OR IGNORE INTO Repos (Repo, Ext) VALUES (?, 'null');", {url});
}

void SourceList::Delete(const std::string& url)
{
    db_.Exec("DELETE FROM Repos WHERE Repo = ?;", {url});
    db_.Exec("DELETE FROM Packages WHERE Repo = ?;", {url});
    const std::string index = IndexFileName(url);
    std::error_code ignored;
    if (IsStorableListName(index)) {
        std::filesystem::remove(folder_.ListFile(index), ignored);
        std::filesystem::remove(folder_.ListFile(ReleaseFileName(index)), ignored);
    }
}

bool SourceList::IsStorableListName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool SourceList::IndexFileExists(const std::string& url) const
{
    const std::string name = ExistenceCheckName(url);
    if (!IsStorableListName(name))
        return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(folder_.ListFile(name), ec);
}

} // namespace drovik
