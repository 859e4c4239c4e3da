// The include structure of the code as a test: every quoted include goes to
// the including folder's own floor or one below it, and no files include each
// other in a circle. Includes are written from the source root
// ("catalogue/CatalogueDb.h") or beside the including file ("IniFile.h"), and
// every library sees the whole root, so the compiler alone would accept a
// wrong-way include; this test refuses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path Root = DROVIK_SOURCE_DIR;

// What each folder of the product may include, the longest folder first
// wins. Bottom up: the foundation, the plugin (which stands alone behind its C
// exports), the GUI-free cores, the window's pages, the two programs.
struct Floor {
    std::string folder;
    std::vector<std::string> mayInclude; // folders ("x/") or single files
};

const std::vector<Floor>& LayerMap()
{
    static const std::vector<Floor> map = {
        {"base/secrets/", {"base/"}},
        {"base/", {"base/"}},
        {"plugin/", {"plugin/"}},
        {"catalogue/", {"base/", "catalogue/"}},
        {"sources/", {"base/", "catalogue/", "sources/"}},
        {"device/", {"base/", "catalogue/", "device/", "plugin/OrvexExports.h", "plugin/WfxTypes.h"}},
        {"gui/shell/", {"base/", "catalogue/", "sources/", "gui/shell/"}},
        // The Packages page fetches the repositories' icons with an HTTP client of sources/.
        {"gui/packages/", {"base/", "catalogue/", "sources/", "gui/shell/", "gui/packages/"}},
        {"gui/sources/", {"base/", "catalogue/", "sources/", "gui/shell/", "gui/packages/", "gui/sources/"}},
        {"gui/device/",
         {"base/", "catalogue/", "sources/", "device/", "plugin/WfxTypes.h", "gui/shell/", "gui/packages/",
          "gui/sources/", "gui/device/"}},
        {"app/cli/", {"base/", "catalogue/", "sources/", "device/", "plugin/WfxTypes.h", "app/cli/"}},
        {"app/main/", {"base/", "catalogue/", "sources/", "device/", "gui/", "app/main/"}},
    };
    return map;
}

const Floor* FloorOf(const std::string& file)
{
    const Floor* best = nullptr;
    for (const Floor& floor : LayerMap())
        if (file.starts_with(floor.folder) && (!best || floor.folder.size() > best->folder.size()))
            best = &floor;
    return best;
}

bool Allowed(const Floor& floor, const std::string& target)
{
    return std::any_of(floor.mayInclude.begin(), floor.mayInclude.end(), [&](const std::string& allowed) {
        return allowed.ends_with('/') ? target.starts_with(allowed) : target == allowed;
    });
}

// Every source file of the product, as a path from the root.
std::vector<std::string> ProductFiles()
{
    std::vector<std::string> files;
    for (const char* top : {"base", "plugin", "catalogue", "sources", "device", "gui", "app"})
        for (const auto& entry : fs::recursive_directory_iterator(Root / top)) {
            const auto ext = entry.path().extension();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
                files.push_back(entry.path().lexically_relative(Root).generic_string());
        }
    std::sort(files.begin(), files.end());
    return files;
}

// The files a file includes with quotes, resolved as the compiler does: beside
// the file first, then from the root.
std::vector<std::string> QuotedIncludes(const std::string& file)
{
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> targets;
    std::ifstream in(Root / file);
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, match, include))
            continue;
        const fs::path beside = (fs::path(file).parent_path() / match[1].str()).lexically_normal();
        if (fs::exists(Root / beside))
            targets.push_back(beside.generic_string());
        else
            targets.push_back(fs::path(match[1].str()).lexically_normal().generic_string());
    }
    return targets;
}

TEST(Layers, EveryIncludeGoesToItsOwnFloorOrBelow)
{
    const auto files = ProductFiles();
    ASSERT_GT(files.size(), 100u);
    for (const std::string& file : files) {
        const Floor* floor = FloorOf(file);
        ASSERT_NE(floor, nullptr) << file << " lies in no folder of the layer map";
        for (const std::string& target : QuotedIncludes(file))
            EXPECT_TRUE(Allowed(*floor, target)) << file << " includes " << target;
    }
}

TEST(Layers, NoFilesIncludeEachOtherInACircle)
{
    std::map<std::string, std::vector<std::string>> includes;
    for (const std::string& file : ProductFiles())
        includes[file] = QuotedIncludes(file);

    // A depth-first walk; meeting a file that is still on the path closes a circle.
    enum class Mark { New, OnPath, Done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::vector<std::string> circles;
    const auto visit = [&](const auto& self, const std::string& file) -> void {
        marks[file] = Mark::OnPath;
        path.push_back(file);
        for (const std::string& target : includes[file]) {
            if (!includes.count(target))
                continue;
            // A header that includes nothing of ours cannot close a circle;
            // the .cpp that implements it is a file of its own.
            if (marks[target] == Mark::OnPath) {
                std::string circle;
                for (auto it = std::find(path.begin(), path.end(), target); it != path.end(); ++it)
                    circle += *it + " -> ";
                circles.push_back(circle + target);
            } else if (marks[target] == Mark::New) {
                self(self, target);
            }
        }
        path.pop_back();
        marks[file] = Mark::Done;
    };
    for (const auto& [file, targets] : includes)
        if (marks[file] == Mark::New)
            visit(visit, file);
    for (const std::string& circle : circles)
        ADD_FAILURE() << "include circle: " << circle;
}

// The figure the layout is measured by also counts a .cpp file and the header
// of another .cpp that includes it back; the folders must not do that either.
TEST(Layers, NoTwoUnitsUseEachOther)
{
    const auto unitOf = [](const std::string& file) { return fs::path(file).replace_extension().generic_string(); };
    std::map<std::string, std::set<std::string>> uses;
    for (const std::string& file : ProductFiles())
        for (const std::string& target : QuotedIncludes(file))
            if (unitOf(target) != unitOf(file))
                uses[unitOf(file)].insert(unitOf(target));
    for (const auto& [unit, targets] : uses)
        for (const std::string& target : targets)
            if (unit < target && uses.count(target) && uses[target].count(unit))
                ADD_FAILURE() << unit << " and " << target << " use each other";
}

} // namespace
