/*
 * Adds a source's deb line to cydia.list. The Release URL is turned into the line's form, and the
 * other .list files in sources.list.d are scanned for base URLs their deb lines already cover. The
 * line is appended only when none of those prefixes it and no existing line of cydia.list equals
 * it without regard to case. The list is rewritten through a temporary file on every call, even
 * when nothing was added.
 */
#include "sources/CydiaList.h"

#include "base/TextLines.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

namespace drovik {

namespace {

bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// One pass from left to right, like a replace-all of the text.
std::string RemoveAll(const std::string& text, const std::string& what)
{
    std::string out;
    std::size_t pos = 0;
    // Each search resumes after the previous hit, so text that forms the word anew once a hit is
    // cut out stays in the result.
    for (std::size_t hit; (hit = text.find(what, pos)) != std::string::npos; pos = hit + what.size())
        out.append(text, pos, hit - pos);
    out.append(text, pos, std::string::npos);
    return out;
}

// The base URL a "deb" line of another list file names, in the form the
// line for it here would begin with.
std::string KnownPrefix(std::string line)
{
    std::size_t slashBlank = line.find("/ ");
    line = slashBlank == std::string::npos ? std::string() : line.substr(0, slashBlank + 1);
    if (line.ends_with(" /"))
        line.resize(line.size() - 2);
    if (line.ends_with("/"))
        line.pop_back();
    return line;
}

// Written beside the file and renamed over it, so a crash never leaves a
// half-written list.
void WriteLines(const std::filesystem::path& path, const std::vector<std::string>& lines)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::filesystem::path temp = path;
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            out << line << "\r\n";
        out.flush();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec)
        std::filesystem::remove(temp, ec);
}

} // namespace

void AddSourceToCydiaList(const ProgramFolder& folder, const std::string& releaseUrl)
{
    const std::filesystem::path listPath = folder.SourcesListD() / "cydia.list";
    std::vector<std::string> lines = ReadTextLines(listPath);

    const std::string base = RemoveAll(releaseUrl, "Release");
    std::string line;
    if (base.ends_with("./"))
        line = "deb " + base.substr(0, base.size() - 2) + " ./";
    else
        line = "deb " + base.substr(0, base.empty() ? 0 : base.size() - 1) + " /";

    std::vector<std::string> known;
    std::error_code ec;
    // A folder that cannot be read ends the scan with ec set, keeping whatever was collected so
    // far.
    for (std::filesystem::directory_iterator it(folder.SourcesListD(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with(".list") || name == "cydia.list")
            continue;
        for (const std::string& other : ReadTextLines(it->path()))
            if (other.starts_with("deb "))
                known.push_back(KnownPrefix(other));
    }
    bool named = std::any_of(known.begin(), known.end(),
                             [&](const std::string& prefix) { return !prefix.empty() && line.starts_with(prefix); });
    bool present = std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& existing) { return EqualsIgnoringCase(existing, line); });
    if (!named && !present)
        lines.push_back(line);
    WriteLines(listPath, lines);
}

} // namespace drovik
