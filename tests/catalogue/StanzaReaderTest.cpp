#include "catalogue/StanzaReader.h"

#include "base/Error.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using drovik::StanzaReader;
using drovik::test::TempDir;
using drovik::test::WriteFile;

constexpr std::array<std::string_view, 3> kPrefixes = {"Package: ", "Version: ", "Description: "};

struct Stanza {
    std::string package;
    std::string version;
    std::string description;
    bool operator==(const Stanza&) const = default;
};

std::vector<Stanza> ReadAll(StanzaReader& reader)
{
    std::vector<Stanza> stanzas;
    while (reader.Next())
        stanzas.push_back({std::string(reader.Value(0)), std::string(reader.Value(1)), std::string(reader.Value(2))});
    return stanzas;
}

// Many batches' worth, so stanzas cross the queue while the reader waits for
// room, in the file's order.
TEST(StanzaReaderTest, HandsOverEveryStanzaInOrder)
{
    TempDir dir;
    std::string text;
    std::vector<Stanza> expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        if (i % 7 == 0) {
            // No identifier: the values flow into the next stanza, where a
            // field given again replaces its value.
            text += "Version: old\nDescription: carried " + n + "\n\n";
            text += "Package: p" + n + "\nVersion: " + n + "\n\n";
            expected.push_back({"p" + n, n, "carried " + n});
            continue;
        }
        text += "Package: p" + n + "\nOther: x\nVersion: " + n + "\nDescription: d" + n + "\n\n\n";
        expected.push_back({"p" + n, n, "d" + n});
    }
    // Long values fill a batch before its count does.
    for (int i = 0; i < 6000; ++i) {
        const std::string n = std::to_string(i);
        text += "Package: long" + n + "\nDescription: " + std::string(250, static_cast<char>('a' + i % 26)) + "\n\n";
        expected.push_back({"long" + n, "", std::string(250, static_cast<char>('a' + i % 26))});
    }
    // The last stanza needs no empty line after it.
    text += "Package: last\nDescription: " + std::string(300, 'x');
    expected.push_back({"last", "", std::string(255, 'x')});
    WriteFile(dir / "Packages", text);

    StanzaReader reader(dir / "Packages", kPrefixes, 0);
    EXPECT_EQ(ReadAll(reader), expected);
    EXPECT_FALSE(reader.Next());
}

// The caller's finishing step runs for each stanza handed over (not for one
// without an identifier, whose values flow on), may change values and fill
// the extra fields, which start empty for every stanza.
TEST(StanzaReaderTest, FinishingStepFillsExtraFields)
{
    TempDir dir;
    WriteFile(dir / "Packages", "Package: a\nVersion: 1\n\nVersion: 2\n\nPackage: b\n\nPackage: c\nDescription: d\n");
    int calls = 0;
    StanzaReader reader(dir / "Packages", kPrefixes, 0, 2, [&calls](std::span<std::string> values) {
        ++calls;
        EXPECT_EQ(values.size(), 5u);
        EXPECT_TRUE(values[3].empty() && values[4].empty());
        if (values[2].empty())
            values[2] = "no description";
        values[3] = values[0] + "-" + values[1];
    });
    std::vector<std::vector<std::string>> got;
    while (reader.Next()) {
        got.emplace_back();
        for (std::size_t field = 0; field < 5; ++field)
            got.back().emplace_back(reader.Value(field));
    }
    EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"a", "1", "no description", "a-1", ""},
                                                          {"b", "2", "no description", "b-2", ""},
                                                          {"c", "", "d", "c-", ""}}));
    EXPECT_EQ(calls, 3);
}

TEST(StanzaReaderTest, EmptyFileAndFileWithoutIdentifiersHoldNoStanza)
{
    TempDir dir;
    for (const char* text : {"", "\n\n", "Version: 1\nDescription: d\n\nVersion: 2\n"}) {
        WriteFile(dir / "Packages", text);
        StanzaReader reader(dir / "Packages", kPrefixes, 0);
        EXPECT_TRUE(ReadAll(reader).empty()) << text;
    }
}

TEST(StanzaReaderTest, ReadingErrorsReachTheCaller)
{
    TempDir dir;
    // A file that cannot be opened fails at once, on the caller's thread.
    EXPECT_THROW(StanzaReader(dir / "missing", kPrefixes, 0), drovik::IoError);
    // A folder opens but cannot be read: the reading thread's error comes
    // out of Next.
    StanzaReader reader(dir.Path(), kPrefixes, 0);
    EXPECT_THROW((void)reader.Next(), drovik::IoError);
    EXPECT_FALSE(reader.Next());
}

// A caller that stops early (a database error) leaves while the reading
// thread waits for room in the queue; neither waits for the other.
TEST(StanzaReaderTest, StopsWhenLeftEarly)
{
    TempDir dir;
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "Package: p" + std::to_string(i) + "\nVersion: 1\n\n";
    WriteFile(dir / "Packages", text);
    for (int read : {0, 1, 600, 5000}) {
        StanzaReader reader(dir / "Packages", kPrefixes, 0);
        for (int i = 0; i < read; ++i)
            ASSERT_TRUE(reader.Next());
        if (read > 0) {
            EXPECT_EQ(reader.Value(0), "p" + std::to_string(read - 1));
        }
    }
}

} // namespace
