/*
 * Checks how AppSettings reads from and writes to an IniFile: the defaults when the file is
 * missing, the exact sections and key order a save produces, how header lines are trimmed, how the
 * port is parsed, that a clear-text proxy password is removed, and which password wins between the
 * secret store and the file. Each test works in its own TempDir. AppSettings::Save puts its values
 * into the IniFile and IniFile::Save writes the file, so the tests read the file back only after
 * both calls.
 */
#include "base/AppSettings.h"
#include "base/SettingsText.h"
#include "base/SessionSecretStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using drovik::AppSettings;
using drovik::IniFile;
using drovik::test::ReadFile;
using drovik::test::TempDir;
using drovik::test::WriteFile;

TEST(AppSettingsTest, MissingFileGivesTheDefaults)
{
    TempDir dir;
    AppSettings s;
    s.Load(IniFile(dir / "Drovik2.ini"));
    EXPECT_EQ(s.window.width, AppSettings::Unchanged);
    EXPECT_EQ(s.window.tab, AppSettings::Unchanged);
    EXPECT_TRUE(s.dragDropConfirm);
    EXPECT_TRUE(s.copyConfirm);
    EXPECT_FALSE(s.useProxy);
    EXPECT_EQ(s.proxyIp, "192.168.  1.  1");
    EXPECT_EQ(s.proxyPort, 3128);
    EXPECT_EQ(s.userAgent, "Telesphoreo APT-HTTP/1.0.592");
    EXPECT_TRUE(s.useXHeaders);
    EXPECT_EQ(s.xHeaders, (std::vector<std::string>{"X-Firmware: 3.1.2", "X-Machine: iPhone1,1"}));
}

TEST(AppSettingsTest, NewFileHoldsEveryKeyInOrderAndNoPassword)
{
    TempDir dir;
    AppSettings s;
    // The aggregate follows the key order of the Window section in the expected text: Width 968,
    // Height 533, Left 194, Top 126, Split 400, SplitFM 393, Tab 4, FMTab 0, then five Col values,
    // two LCol, two RCol, LVS 3 and RVS 0.
    s.window = {968, 533, 194, 126, 400, 393, 4, 0, {100, 60, 120, 300, 70}, {200, 80}, {210, 90}, 3, 0};
    s.proxyPort = 0;
    // passwordInFile is set, yet the expected Proxy section holds only User=, so a save never
    // writes a Password key.
    s.passwordInFile = "secret";
    // The expected 0=X-A: 1, 1= and 2=X-B: 2 show that a save trims each line but keeps the blank
    // one at its index, while a load drops it.
    s.xHeaders = {"  X-A: 1 ", "", "X-B: 2"};
    IniFile ini(dir / "Drovik2.ini");
    s.Save(ini);
    ini.Save();
    EXPECT_EQ(ReadFile(dir / "Drovik2.ini"),
              "[Window]\nWidth=968\nHeight=533\nLeft=194\nTop=126\nSplit=400\nSplitFM=393\nTab=4\nFMTab=0\n"
              "Col0=100\nCol1=60\nCol2=120\nCol3=300\nCol4=70\nLCol0=200\nLCol1=80\nRCol0=210\nRCol1=90\n"
              "LVS=3\nRVS=0\n\n"
              "[Interface]\nDragDropConfirm=1\nCopyConfirm=1\n\n"
              "[Proxy]\nUseProxy=0\nIP=192.168.  1.  1\nPort=0\nUser=\n\n"
              "[Compatibility]\nUserAgent=Telesphoreo APT-HTTP/1.0.592\nUseXHeaders=1\n\n"
              "[XHeaders]\n0=X-A: 1\n1=\n2=X-B: 2\n");
}

TEST(AppSettingsTest, HeaderLinesAreTrimmedAndBlankOnesDropped)
{
    TempDir dir;
    // Keys arrive out of numeric order and key 0 is blank. The result is X-B then X-A, so a load
    // follows file order rather than key numbers, trims each value and skips empty ones.
    WriteFile(dir / "a.ini", "[XHeaders]\n1=  X-B: 2  \n0=\n5=X-A: 1\n");
    AppSettings s;
    s.Load(IniFile(dir / "a.ini"));
    EXPECT_EQ(s.xHeaders, (std::vector<std::string>{"X-B: 2", "X-A: 1"}));
}

TEST(AppSettingsTest, EmptiedHeaderListErasesTheSectionAndTheNextStartShowsTheInitialLines)
{
    TempDir dir;
    WriteFile(dir / "a.ini", "[XHeaders]\n0=X-Old: 1\n");
    AppSettings s;
    // An empty list erases the section. The next load finds no section and falls back to the
    // default lines, the same as a fresh AppSettings.
    s.xHeaders.clear();
    IniFile ini(dir / "a.ini");
    s.Save(ini);
    ini.Save();
    EXPECT_EQ(ReadFile(dir / "a.ini").find("[XHeaders]"), std::string::npos);

    AppSettings next;
    next.Load(IniFile(dir / "a.ini"));
    EXPECT_EQ(next.xHeaders, AppSettings().xHeaders);
}

TEST(AppSettingsTest, PortAndAgentEdgeCases)
{
    struct Case {
        const char* file;
        int port;
    };
    // Port=abc is no integer, so the default 3128 stays; Port=0 is a valid value and is kept as 0.
    const Case cases[] = {{"[Proxy]\nPort=8080\n", 8080}, {"[Proxy]\nPort=abc\n", 3128}, {"[Proxy]\nPort=0\n", 0}};
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir / "a.ini", c.file);
        AppSettings s;
        s.Load(IniFile(dir / "a.ini"));
        EXPECT_EQ(s.proxyPort, c.port) << c.file;
    }
    // The agent and the switch keep their current values when the file has none.
    TempDir dir;
    // The file has a Proxy section but no Compatibility section. IP is trimmed to 10. 0. 0. 1 with
    // its inner spaces kept, and Password lands in passwordInFile.
    WriteFile(dir / "a.ini", "[Proxy]\nIP=  10. 0. 0. 1  \nPassword=old\n");
    AppSettings s;
    s.userAgent = "Current";
    s.useXHeaders = false;
    s.Load(IniFile(dir / "a.ini"));
    EXPECT_EQ(s.userAgent, "Current");
    EXPECT_FALSE(s.useXHeaders);
    EXPECT_EQ(s.proxyIp, "10. 0. 0. 1");
    EXPECT_EQ(s.passwordInFile, "old");
}

TEST(AppSettingsTest, OlderPasswordInTheFileIsRemovedOnSave)
{
    TempDir dir;
    WriteFile(dir / "a.ini", "[Proxy]\nUser=me\nPassword=clear\n");
    AppSettings s;
    IniFile ini(dir / "a.ini");
    s.Load(ini);
    s.Save(ini);
    ini.Save();
    // Load picked up Password=clear, and Save writes neither the key nor its value back.
    EXPECT_EQ(ReadFile(dir / "a.ini").find("Password"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "a.ini").find("clear"), std::string::npos);
}

TEST(AppSettingsTest, ProxyFieldTexts)
{
    // RemoveSpaces drops inner spaces as well as outer ones. PortFromField ignores spaces the same
    // way, so 8 0 reads as 80, and an empty or all-space field gives 0.
    EXPECT_EQ(drovik::RemoveSpaces("192.168.  1.  1"), "192.168.1.1");
    EXPECT_EQ(drovik::RemoveSpaces("   .   .   .   "), "...");
    EXPECT_EQ(drovik::PortFromField("80   "), 80);
    EXPECT_EQ(drovik::PortFromField("     "), 0);
    EXPECT_EQ(drovik::PortFromField(""), 0);
    EXPECT_EQ(drovik::PortFromField("8 0"), 80);
}

} // namespace

namespace {

// The window and the command line take the proxy password by one rule.
TEST(AppSettingsTest, ProxyPasswordComesFromTheSecretStoreFirst)
{
    struct Case {
        const char* stored;
        const char* inFile;
        const char* expected;
    };
    // A non-empty stored password beats the file. An empty stored one falls through to the file
    // value, and when both are empty the result is empty.
    const Case cases[] = {
        {"store", "file", "store"},
        {"", "file", "file"},
        {"store", "", "store"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        drovik::SessionSecretStore store;
        store.SavePassword(c.stored);
        AppSettings s;
        s.passwordInFile = c.inFile;
        EXPECT_EQ(s.ProxyPassword(store), c.expected) << c.stored << " / " << c.inFile;
    }
}

} // namespace
