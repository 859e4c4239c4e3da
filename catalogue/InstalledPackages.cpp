/*
 * Builds the set of packages on the phone from a list of names and the dpkg status text, and tells
 * whether a relation is met by them. Read adds the names first, with no version. It then adds the
 * installed status stanzas, whose entries take a name's place with a version and what it provides.
 * Satisfies checks the package itself, then each provider recorded for the name.
 */
#include "catalogue/InstalledPackages.h"

#include "base/TextLines.h"

#include <fstream>
#include <sstream>

namespace drovik {

namespace {

std::string_view TrimBlank(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

InstalledPackages InstalledPackages::Read(const ProgramFolder& folder)
{
    InstalledPackages installed;
    for (const std::string& line : ReadTextLines(folder.PackagesTxt())) {
        const std::string_view name = TrimBlank(line);
        if (!name.empty())
            installed.AddName(std::string(name));
    }
    // A missing or unreadable status file leaves only the names, with no error.
    std::ifstream status(folder.DpkgStatus(), std::ios::binary);
    if (status) {
        std::ostringstream text;
        text << status.rdbuf();
        installed.AddDpkgStatus(text.str());
    }
    return installed;
}

void InstalledPackages::AddName(const std::string& name)
{
    // try_emplace leaves an entry that is already there as it is.
    packages_.try_emplace(name);
}

void InstalledPackages::Add(const std::string& name, std::string version, std::string_view provides)
{
    InstalledPackage& package = packages_[name];
    package.version = std::move(version);
    package.provides = ParseRelations(provides);
    for (const RelationGroup& group : package.provides)
        for (const Relation& relation : group)
            provided_.emplace(relation.name, relation.op == Relation::Op::Equal ? relation.version : std::string());
}

void InstalledPackages::AddDpkgStatus(std::string_view text)
{
    std::string package;
    std::string version;
    std::string provides;
    bool installed = false;
    // Closes a stanza. Its package is added only when it has a name and its Status ends in "
    // installed": "install ok installed" is added, "deinstall ok config-files" is not.
    const auto flush = [&] {
        if (!package.empty() && installed)
            Add(package, version, provides);
        package.clear();
        version.clear();
        provides.clear();
        installed = false;
    };
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (TrimBlank(line).empty()) {
            flush();
            continue;
        }
        const auto value = [&](std::string_view prefix) { return std::string(TrimBlank(line.substr(prefix.size()))); };
        if (line.starts_with("Package:"))
            package = value("Package:");
        else if (line.starts_with("Version:"))
            version = value("Version:");
        else if (line.starts_with("Provides:"))
            provides = value("Provides:");
        else if (line.starts_with("Status:"))
            // "want flag status": only the last word tells whether it is there.
            installed = value("Status:").ends_with(" installed");
    }
    // The last stanza may have no blank line after it.
    flush();
}

const InstalledPackage* InstalledPackages::Find(const std::string& name) const
{
    const auto found = packages_.find(name);
    return found == packages_.end() ? nullptr : &found->second;
}

bool InstalledPackages::Satisfies(const Relation& relation) const
{
    if (const InstalledPackage* package = Find(relation.name)) {
        // A package known only by name has no version and meets every relation on that name. When
        // a version fails, a provider can still meet the relation below.
        if (!package->version || VersionSatisfies(*package->version, relation))
            return true;
    }
    const auto [first, last] = provided_.equal_range(relation.name);
    for (auto it = first; it != last; ++it) {
        if (relation.op == Relation::Op::Any)
            return true;
        if (!it->second.empty() && VersionSatisfies(it->second, relation))
            return true;
    }
    return false;
}

} // namespace drovik
