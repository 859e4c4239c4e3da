// libFuzzer entry for the Cydia list: the input's first line is a source's
// address (its Release URL is that address followed by "Release"), the rest
// is the cydia.list already there. Adding the source keeps every line the
// list had, in order, and adds at most one "deb" line, which then stands in
// the list exactly once; adding the same source again changes nothing.
#include "base/TextLines.h"
#include "sources/CydiaList.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const drovik::test::TempDir dir;
    static const drovik::ProgramFolder folder(dir.Path());
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string address = input.substr(0, lineEnd);
    const std::string list = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);
    if (address.find('\r') != std::string::npos)
        return -1; // an address is one line

    const std::filesystem::path path = folder.SourcesListD() / "cydia.list";
    std::filesystem::create_directories(folder.SourcesListD());
    drovik::test::WriteFile(path, list);
    const std::vector<std::string> before = drovik::ReadTextLines(path);

    drovik::AddSourceToCydiaList(folder, address + "Release");
    const std::vector<std::string> after = drovik::ReadTextLines(path);
    if (after.size() < before.size() || after.size() > before.size() + 1
        || !std::equal(before.begin(), before.end(), after.begin()))
        std::abort();
    if (after.size() > before.size()) {
        const std::string& added = after.back();
        if (!added.starts_with("deb "))
            std::abort();
        const auto same = [&](const std::string& line) { return SameIgnoringCase(line, added); };
        if (std::count_if(after.begin(), after.end(), same) != 1)
            std::abort();
    }

    const std::string once = drovik::test::ReadFile(path);
    drovik::AddSourceToCydiaList(folder, address + "Release");
    if (drovik::test::ReadFile(path) != once)
        std::abort();
    return 0;
}
