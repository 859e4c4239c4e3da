// libFuzzer entry for the index reader and parser: any bytes as a Packages
// index in lists/, read line by line and merged into an in-memory catalogue.
// The parser's shortcuts must leave the catalogue exactly as the three
// statements per stanza do, on a first merge and on a second one over it,
// and every kept field head stays within its bounds.
#include "base/Error.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/IndexLineReader.h"
#include "catalogue/PackagesParser.h"
#include "tests/support/StatusTexts.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using drovik::CatalogueDb;
using drovik::PackagesParser;

constexpr const char* kIndexName = "h_Packages";

// One catalogue per parser mode, opened once per process; each input starts
// from empty tables.
struct Catalogues {
    Catalogues() : folder(dir.Path()), shortcuts(folder, status), everyStatement(folder, status)
    {
        folder.EnsureWorkFolders();
        if (!drovik::LoadCatalogue(shortcuts).Ok() || !drovik::LoadCatalogue(everyStatement).Ok())
            std::abort();
    }

    drovik::test::TempDir dir;
    drovik::ProgramFolder folder;
    drovik::test::StatusTexts status;
    CatalogueDb shortcuts;
    CatalogueDb everyStatement;
};

Catalogues& Shared()
{
    static Catalogues catalogues;
    return catalogues;
}

// Every row of the tables the parser writes, NULL told apart from empty.
std::string Contents(CatalogueDb& db)
{
    std::string text;
    for (const char* sql : {"SELECT * FROM Packages ORDER BY Package", "SELECT * FROM Sections ORDER BY Section",
                            "SELECT * FROM Repos ORDER BY Repo"}) {
        drovik::Statement statement = db.Prepare(sql);
        while (statement.Step()) {
            for (int c = 0; c < statement.ColumnCount(); ++c)
                text += statement.IsNull(c) ? std::string("<null>|") : statement.Text(c) + "|";
            text += "\n";
        }
        text += "--\n";
    }
    return text;
}

void Clear(CatalogueDb& db)
{
    db.Exec("DELETE FROM Packages; DELETE FROM Sections; DELETE FROM Repos;");
}

// Strict UTF-8 as the reader checks it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool IsUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        int need = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b < 0x80)
            need = 0;
        else if (b >= 0xC2 && b <= 0xDF)
            need = 1;
        else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else
            return false;
        ++i;
        for (int k = 0; k < need; ++k, ++i) {
            if (i >= text.size())
                return false;
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < low || c > high)
                return false;
            low = 0x80;
            high = 0xBF;
        }
    }
    return true;
}

// The reader alone, with a few of the parser's prefixes, against the lines
// cut here the plain way: the same lines, the same field, and a head that is
// the line's value (double quotes made single) or, for a long one, its start.
void ReadLines(const std::filesystem::path& path, std::string_view text)
{
    static constexpr std::array<std::string_view, 3> prefixes = {"Package: ", "Depends: ", "Description: "};
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(pos, end - pos));
        std::erase(line, '\r');
        lines.push_back(line);
        pos = end + 1;
    }

    drovik::IndexLineReader reader(path, prefixes);
    std::size_t n = 0;
    for (; reader.Next(); ++n) {
        if (n >= lines.size())
            std::abort();
        const std::string& line = lines[n];
        const bool valid = IsUtf8(line) && line.find('\0') == std::string::npos;
        if (reader.IsEmpty() != (!valid || line.empty()))
            std::abort();
        int expected = -1;
        for (std::size_t p = 0; valid && expected < 0 && p < prefixes.size(); ++p)
            if (line.starts_with(prefixes[p]))
                expected = static_cast<int>(p);
        if (reader.Field() != expected)
            std::abort();
        if (expected < 0)
            continue;
        std::string rest = line.substr(prefixes[static_cast<std::size_t>(expected)].size());
        std::replace(rest.begin(), rest.end(), '"', '\'');
        const std::string_view value = reader.Value();
        if (!std::string_view(rest).starts_with(value))
            std::abort();
        if (rest.size() <= drovik::IndexLineReader::kValueBytes ? value.size() != rest.size()
                                                                : value.size() < drovik::IndexLineReader::kValueBytes)
            std::abort();
    }
    if (n != lines.size())
        std::abort();
}

void Parse(CatalogueDb& db, PackagesParser::Mode mode)
{
    if (!PackagesParser(db, mode).ParsePackagesFile(kIndexName).Ok())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Catalogues& c = Shared();
    const std::filesystem::path path = c.folder.ListFile(kIndexName);
    drovik::test::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
    ReadLines(path, {reinterpret_cast<const char*>(data), size});

    Clear(c.shortcuts);
    Clear(c.everyStatement);
    // A first merge into empty tables, then the same index once more over
    // what it left, so the update path and the trigger are walked too.
    for (int round = 0; round < 2; ++round) {
        Parse(c.shortcuts, PackagesParser::Mode::Shortcuts);
        Parse(c.everyStatement, PackagesParser::Mode::EveryStatement);
        if (Contents(c.shortcuts) != Contents(c.everyStatement))
            std::abort();
    }
    c.status.texts.clear();
    return 0;
}
