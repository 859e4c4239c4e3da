/*
 * Tests IniFile, which reads and writes sectioned key=value files. The tests cover how integers,
 * switches and texts are read, case-free matching of section and key names, carriage returns and
 * byte order marks, where a save puts new keys and sections while keeping the lines it does not
 * know, and how a refused write is reported. Each test writes its input with WriteFile into a
 * fresh TempDir and checks the result through IniFile or ReadFile.
 */
#include "base/IniFile.h"
#include "base/Error.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using drovik::IniFile;
using drovik::test::ReadFile;
using drovik::test::TempDir;
using drovik::test::WriteFile;

TEST(IniFileTest, IntegersInTheirWrittenForms)
{
    struct Case {
        const char* text;
        int expected;
    };
    // Accepted forms are decimal with a sign and surrounding spaces, hex with 0x, 0X or $, and a
    // minus before $ (-$10 gives -16). Trailing junk, a bare prefix, a fraction, two signs or a
    // value outside int such as 99999999999 all give the default 7. The int limits 2147483647 and
    // -2147483648 are still read as they are.
    const Case cases[] = {
        {"8080", 8080},
        {"-1", -1},
        {" 42 ", 42},
        {"0x1F", 31},
        {"$1f", 31},
        {"0X10", 16},
        {"-$10", -16},
        {"abc", 7},
        {"12abc", 7},
        {"", 7},
        {"0x", 7},
        {"$", 7},
        {"1.5", 7},
        {"--1", 7},
        {"99999999999", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648LL},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir / "a.ini", std::string("[S]\nK=") + c.text + "\n");
        EXPECT_EQ(IniFile(dir / "a.ini").ReadInteger("S", "K", 7), c.expected) << c.text;
    }
}

TEST(IniFileTest, SwitchesAreOnForAnyIntegerButZero)
{
    TempDir dir;
    WriteFile(dir / "a.ini", "[S]\nA=1\nB=0\nC=5\nD=yes\n");
    IniFile ini(dir / "a.ini");
    // ReadBool goes through the integer rule: 5 counts as on, 0 as off, and a missing key returns
    // the given default.
    EXPECT_TRUE(ini.ReadBool("S", "A", false));
    EXPECT_FALSE(ini.ReadBool("S", "B", true));
    EXPECT_TRUE(ini.ReadBool("S", "C", false));
    EXPECT_FALSE(ini.ReadBool("S", "D", false)); // not a number: the default
    EXPECT_TRUE(ini.ReadBool("S", "Missing", true));
}

TEST(IniFileTest, TextsAreCutAt2047Characters)
{
    TempDir dir;
    // The cut falls inside the 2100 x characters, so Wide comes back 2047 long whatever the two
    // bytes after them count as.
    WriteFile(dir / "a.ini", "[S]\nLong=" + std::string(3000, 'x') + "\nWide=" + std::string(2100, 'x') + "\xc3\xa9\n");
    IniFile ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadString("S", "Long", ""), std::string(2047, 'x'));
    EXPECT_EQ(ini.ReadString("S", "Wide", "").size(), 2047u);
}

TEST(IniFileTest, NamesMatchWithoutCaseAndKeysKeepFileOrder)
{
    TempDir dir;
    // The comment line before the first section is skipped. ReadSection returns the keys in file
    // order 2, 0, 1, not sorted, and the spaces around k and v are trimmed, since K reads back as
    // v.
    WriteFile(dir / "a.ini", "; comment\n[XHeaders]\n2=c\n0=a\n1=b\n[Other]\nk = v \n");
    IniFile ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadSection("xheaders"), (std::vector<std::string>{"2", "0", "1"}));
    EXPECT_EQ(ini.ReadString("OTHER", "K", ""), "v");
    EXPECT_TRUE(ini.ReadSection("Missing").empty());
}

TEST(IniFileTest, WindowsLineEndsAndByteOrderMarkAreRead)
{
    TempDir dir;
    WriteFile(dir / "a.ini", "\xEF\xBB\xBF[Window]\r\nWidth=800\r\n");
    EXPECT_EQ(IniFile(dir / "a.ini").ReadInteger("Window", "Width", -1), 800);
}

// Carriage returns at a line's end and byte order marks at the start are
// read over; a save writes neither, so a second save changes nothing.
TEST(IniFileTest, SeveralCarriageReturnsAndByteOrderMarksAreSavedOnceAndForAll)
{
    TempDir dir;
    WriteFile(dir / "a.ini", "\xEF\xBB\xBF\xEF\xBB\xBF; note\r\r\n[Window]\r\r\r\nWidth=800\r\r\n");
    IniFile(dir / "a.ini").Save();
    const std::string once = ReadFile(dir / "a.ini");
    // The comment line survives the save; only the extra marks and carriage returns are dropped.
    EXPECT_EQ(once, "; note\n[Window]\nWidth=800\n");
    IniFile(dir / "a.ini").Save();
    EXPECT_EQ(ReadFile(dir / "a.ini"), once);
    EXPECT_EQ(IniFile(dir / "a.ini").ReadInteger("Window", "Width", -1), 800);
}

TEST(IniFileTest, SaveKeepsForeignLinesAndWritesValuesAsTheyAre)
{
    TempDir dir;
    // Width keeps its place. Height is appended after Foreign, before the blank line that ends
    // Window. The new Compatibility section goes last after a blank line, deleting IP leaves an
    // empty Proxy header, and the quotes and trailing space of the value are written as given.
    WriteFile(dir / "a.ini", "; mine\n[Window]\nWidth=1\nForeign=x\n\n[Proxy]\nIP=1.2.3.4\n");
    IniFile ini(dir / "a.ini");
    ini.WriteInteger("Window", "Width", 968);
    ini.WriteInteger("Window", "Height", 533);
    ini.WriteString("Compatibility", "UserAgent", "A \"quoted\" agent ");
    ini.DeleteKey("Proxy", "IP");
    ini.Save();
    EXPECT_EQ(ReadFile(dir / "a.ini"), "; mine\n[Window]\nWidth=968\nForeign=x\nHeight=533\n\n[Proxy]\n\n"
                                       "[Compatibility]\nUserAgent=A \"quoted\" agent \n");
}

TEST(IniFileTest, ErasedSectionIsGoneAndRewrittenAtTheEnd)
{
    TempDir dir;
    WriteFile(dir / "a.ini", "[XHeaders]\n0=a\n1=b\n[Compatibility]\nUseXHeaders=1\n");
    IniFile ini(dir / "a.ini");
    // Writing into a section erased earlier does not restore it in place: it comes back as a new
    // section at the end, after a blank line.
    ini.EraseSection("XHeaders");
    ini.WriteString("XHeaders", "0", "z");
    ini.Save();
    EXPECT_EQ(ReadFile(dir / "a.ini"), "[Compatibility]\nUseXHeaders=1\n\n[XHeaders]\n0=z\n");
}

TEST(IniFileTest, RefusedWriteNamesTheFile)
{
    // A folder that cannot exist (its parent is a file) refuses even root.
    TempDir dir;
    WriteFile(dir / "plain", "");
    const auto file = dir / "plain" / "a.ini";
    IniFile ini(file);
    ini.WriteString("S", "K", "new");
    try {
        ini.Save();
        ADD_FAILURE() << "no error";
    } catch (const drovik::IoError& e) {
        // The message is Unable to write to followed by the full path the IniFile was built with.
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + file.string());
    }
}

TEST(IniFileTest, ReadOnlyFileIsNotReplaced)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files";
    TempDir dir;
    const auto file = dir / "a.ini";
    WriteFile(file, "[S]\nK=old\n");
    // Mode 0400 leaves the owner read access only. Save must throw, and the old content must stay
    // byte for byte.
    chmod(file.c_str(), 0400);
    IniFile ini(file);
    ini.WriteString("S", "K", "new");
    EXPECT_THROW(ini.Save(), drovik::IoError);
    EXPECT_EQ(ReadFile(file), "[S]\nK=old\n");
}

TEST(IniFileTest, MissingFileReadsAsEmptyAndLineBreaksStayOutOfValues)
{
    TempDir dir;
    IniFile ini(dir / "none.ini");
    EXPECT_EQ(ini.ReadString("S", "K", "dflt"), "dflt");
    // Saving creates the missing file. A newline inside a value is written as a space, so the
    // value stays on one line.
    ini.WriteString("S", "K", "two\nlines");
    ini.Save();
    EXPECT_EQ(ReadFile(dir / "none.ini"), "[S]\nK=two lines\n");
}

} // namespace
