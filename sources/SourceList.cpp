#include "sources/SourceList.h"

#include "catalogue/CatalogueDb.h"
#include "catalogue/IndexNames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace drovik {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The length of a leading "http://" or "https://" in any letter case; 0 without one.
std::size_t SchemeAtStart(const std::string& text)
{
    const std::string head = Lower(text.substr(0, 8));
    if (head.starts_with("https://"))
        return 8;
    if (head.starts_with("http://"))
        return 7;
    return 0;
}

// The scheme in lower case, or "http://" put in front of a text without one.
std::string WithScheme(std::string url)
{
    const std::size_t scheme = SchemeAtStart(url);
    if (scheme == 0)
        return "http://" + url;
    return Lower(url.substr(0, scheme)) + url.substr(scheme);
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// A sources.list line: "deb URL SUITE [COMPONENT...]", or the same without
// "deb" when the URL carries its scheme and a host. Empty when the text is
// no such line, so a URL typed with stray blanks keeps the old rule.
std::string FromListLine(const std::string& typed)
{
    std::vector<std::string> words = Words(typed);
    if (!words.empty() && words.front() == "deb")
        words.erase(words.begin());
    else if (words.empty() || SchemeAtStart(words.front()) == 0 || words.front().size() == SchemeAtStart(words.front()))
        return {};
    if (words.size() < 2)
        return {};
    std::string url = words[0];
    const std::string& suite = words[1];
    if (!url.ends_with('/'))
        url += '/';
    if (words.size() == 2) {
        // Only a suite that ends in "/" names a flat repository by itself.
        if (!suite.ends_with('/'))
            return {};
        if (suite != "/")
            url += suite;
        return url + "Packages";
    }
    return url + "dists/" + suite + "/" + words[2] + "/binary-iphoneos-arm/Packages";
}

} // namespace

SourceList::SourceList(CatalogueDb& db, ProgramFolder folder) : db_(db), folder_(std::move(folder)) {}

std::string SourceList::NormaliseSourceUrl(std::string typed)
{
    if (std::string fromLine = FromListLine(typed); !fromLine.empty())
        return WithScheme(std::move(fromLine));
    std::erase(typed, ' ');
    // A URL of a packed index names the index itself.
    for (const char* suffix : {".bz2", ".gz", ".xz", ".zst"}) {
        if (typed.ends_with(std::string("Packages") + suffix)) {
            typed.resize(typed.size() - std::char_traits<char>::length(suffix));
            break;
        }
    }
    if (!typed.ends_with("Packages")) {
        if (!typed.ends_with('/'))
            typed += '/';
        typed += "Packages";
    }
    return WithScheme(std::move(typed));
}

std::vector<std::string> SourceList::LoadRepos() const
{
    std::vector<std::string> repos;
    Statement query = db_.Prepare("SELECT Repo FROM Repos ORDER BY Repo");
    while (query.Step())
        repos.push_back(query.Text(0));
    return repos;
}

std::string SourceList::Conflict(const std::string& oldUrl, const std::string& url) const
{
    const std::string name = IndexFileName(url);
    for (const std::string& repo : LoadRepos()) {
        if (repo == oldUrl)
            continue;
        if (repo == url)
            return "The source " + url + " is already in the list";
        if (IndexFileName(repo) == name)
            return "The source " + url + " would store its index under the same name as the source " + repo;
    }
    return {};
}

Outcome SourceList::Replace(const std::string& oldUrl, const std::string& url)
{
    if (std::string conflict = Conflict(oldUrl, url); !conflict.empty())
        return Outcome::Failure(Outcome::Kind::Failed, std::move(conflict));
    db_.Exec("DELETE FROM Repos WHERE Repo = ?;", {oldUrl});
    db_.Exec("INSERT OR IGNORE INTO Repos (Repo, Ext) VALUES (?, 'null');", {url});
    return Outcome::Success();
}

void SourceList::Delete(const std::string& url)
{
    db_.Exec("DELETE FROM Repos WHERE Repo = ?;", {url});
    db_.Exec("DELETE FROM Packages WHERE Repo = ?;", {url});
    const std::string index = IndexFileName(url);
    // A source that still stores its index under this name keeps the files.
    const std::vector<std::string> others = LoadRepos();
    if (std::any_of(others.begin(), others.end(),
                    [&](const std::string& repo) { return IndexFileName(repo) == index; }))
        return;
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
