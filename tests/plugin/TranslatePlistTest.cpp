// Property-list translation over the run-time bound libplist. The lists are
// made, and the results read back, with libplist linked directly.
#include "plugin/TranslatePlist.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>

using namespace orvex;
using drovik::test::ReadFile;
using drovik::test::TempDir;
using drovik::test::WriteFile;

namespace {

// A list with the value kinds the device keeps in its own lists.
plist_t SampleList()
{
    // The caller owns the returned root and frees it with plist_free. It holds a string, an
    // unsigned integer, a boolean, a real, a data value whose bytes include 0x00 and 0xFF, and an
    // array nested inside the dictionary.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string("com.example.app"));
    plist_dict_set_item(root, "Build", plist_new_uint(4711));
    plist_dict_set_item(root, "Enabled", plist_new_bool(1));
    plist_dict_set_item(root, "Scale", plist_new_real(2.5));
    const char blob[] = {'\x00', '\x01', '\xFE', '\xFF'};
    plist_dict_set_item(root, "Token", plist_new_data(blob, sizeof blob));
    plist_t names = plist_new_array();
    plist_array_append_item(names, plist_new_string("Icon.png"));
    plist_array_append_item(names, plist_new_string("Icon@2x.png"));
    plist_dict_set_item(root, "Icons", names);
    return root;
}

std::string ToXml(plist_t root)
{
    char* xml = nullptr;
    uint32_t length = 0;
    // libplist allocates the buffer and std::free releases it; the text is copied by the returned
    // length rather than up to a terminator.
    plist_to_xml(root, &xml, &length);
    std::string text(xml, length);
    std::free(xml);
    return text;
}

std::string ToBinary(plist_t root)
{
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    // Copying by length matters here: the binary form contains NUL bytes, so a terminator-based
    // copy would cut it short.
    std::string bytes(bin, length);
    std::free(bin);
    return bytes;
}

class TranslatePlistTest : public ::testing::Test {
protected:
    // Every fixture test stops at once if the library cannot be bound at run time.
    void SetUp() override { ASSERT_TRUE(library_.Load()); }

    PlistLibrary library_;
    TempDir dir_;
    // Members are initialised in declaration order, so dir_ must stay declared before the two
    // paths built from it.
    std::filesystem::path source_ = dir_ / "TCMD1234.tmp";
    std::filesystem::path destination_ = dir_ / "Info.plist";
};

TEST_F(TranslatePlistTest, BinaryAndXmlListsComeOutAsXml)
{
    plist_t sample = SampleList();
    // Both the binary and the XML form must give output whose libplist re-serialisation equals
    // this text, so the written file is compared by content, not byte for byte.
    const std::string expected = ToXml(sample);
    for (const std::string& form : {ToBinary(sample), expected}) {
        WriteFile(source_, form);
        ASSERT_TRUE(TranslatePlist(library_, source_.string(), destination_.string()));

        const std::string written = ReadFile(destination_);
        // rfind at position 0 tests only whether the written file begins with the XML declaration.
        EXPECT_EQ(written.rfind("<?xml", 0), 0u);
        plist_t back = nullptr;
        plist_from_xml(written.data(), static_cast<uint32_t>(written.size()), &back);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(ToXml(back), expected);
        plist_free(back);
    }
    plist_free(sample);
}

TEST_F(TranslatePlistTest, UnreadableListsGiveFalseAndNoFile)
{
    plist_t sample = SampleList();
    const std::string binary = ToBinary(sample);
    const std::string xml = ToXml(sample);
    plist_free(sample);
    std::string wrongOffsets = binary;
    // One byte inside the trailer (the last 32 bytes of a binary list) is overwritten; the length
    // and the "bplist00" magic stay intact.
    wrongOffsets[wrongOffsets.size() - 9] = '\x7F'; // the offset table's place, far past the end

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"binary cut in half", binary.substr(0, binary.size() / 2)},
        {"binary with a bad trailer", wrongOffsets},
        {"binary magic only", "bplist00"},
        {"XML cut in half", xml.substr(0, xml.size() / 2)},
        {"plain text", "CFBundleIdentifier = com.example.app"},
        {"PNG bytes", std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12)},
    };
    // No translation in this test succeeds, so a destination file appearing after any case can
    // only come from that failing case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(source_, c.bytes);
        EXPECT_FALSE(TranslatePlist(library_, source_.string(), destination_.string()));
        EXPECT_FALSE(std::filesystem::exists(destination_));
    }
}

TEST_F(TranslatePlistTest, MissingSourceOrUnwritableDestinationGiveFalse)
{
    EXPECT_FALSE(TranslatePlist(library_, (dir_ / "absent").string(), destination_.string()));
    EXPECT_FALSE(std::filesystem::exists(destination_));

    plist_t sample = SampleList();
    WriteFile(source_, ToXml(sample));
    plist_free(sample);
    // The parent folder does not exist, so the write has to fail, and no folder or file may be
    // left behind.
    const auto nowhere = dir_ / "no-such-folder" / "Info.plist";
    EXPECT_FALSE(TranslatePlist(library_, source_.string(), nowhere.string()));
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

TEST(PlistLibrary, UnloadedLibraryTranslatesNothing)
{
    TempDir dir;
    WriteFile(dir / "in", "<plist version=\"1.0\"><string>x</string></plist>");
    // A default-constructed library that was never loaded makes TranslatePlist return false even
    // for a readable XML list.
    const PlistLibrary unloaded;
    EXPECT_FALSE(unloaded.Loaded());
    EXPECT_FALSE(TranslatePlist(unloaded, (dir / "in").string(), (dir / "out").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

} // namespace
