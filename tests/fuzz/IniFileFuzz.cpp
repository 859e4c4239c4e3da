// libFuzzer entry for the settings file: any bytes as Drovik2.ini, read into
// the settings, saved and read again. The settings read back must be the ones
// saved (line breaks inside a value written as spaces, an emptied header
// list back at its initial lines), and no password may be left in the file.
#include "base/AppSettings.h"
#include "base/IniFile.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>

namespace {

auto Fields(const drovik::AppSettings& s)
{
    const auto& w = s.window;
    return std::tie(w.width, w.height, w.left, w.top, w.split, w.splitFM, w.tab, w.fmTab, w.col, w.lcol, w.rcol, w.lvs,
                    w.rvs, s.dragDropConfirm, s.copyConfirm, s.useProxy, s.proxyIp, s.proxyPort, s.proxyUser,
                    s.userAgent, s.useXHeaders, s.xHeaders);
}

// A value keeps to its line when written: a carriage return or line feed in
// it (a lone one inside a line of the file read) is written as a space.
drovik::AppSettings AsWritten(drovik::AppSettings s)
{
    const auto oneLine = [](std::string& text) {
        std::replace(text.begin(), text.end(), '\r', ' ');
        std::replace(text.begin(), text.end(), '\n', ' ');
    };
    oneLine(s.proxyIp);
    oneLine(s.proxyUser);
    oneLine(s.userAgent);
    for (std::string& header : s.xHeaders)
        oneLine(header);
    // An emptied header list erases its section, so the next start shows
    // the initial lines again.
    if (s.xHeaders.empty())
        s.xHeaders = drovik::AppSettings().xHeaders;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const drovik::test::TempDir dir;
    const std::filesystem::path path = dir / "Drovik2.ini";
    drovik::test::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));

    drovik::IniFile ini(path);
    drovik::AppSettings loaded;
    loaded.Load(ini);
    // Whole numbers the file holds read the same through the general parser.
    if (const auto port = drovik::IniFile::ParseInteger(std::to_string(loaded.proxyPort)); port != loaded.proxyPort)
        std::abort();

    loaded.Save(ini);
    ini.Save();
    const drovik::IniFile saved(path);
    drovik::AppSettings reloaded;
    reloaded.Load(saved);
    if (Fields(reloaded) != Fields(AsWritten(loaded)))
        std::abort();
    if (!reloaded.passwordInFile.empty())
        std::abort();

    // A second save of the same settings changes nothing more (but for the
    // initial header lines that come back after an emptied list).
    if (loaded.xHeaders.empty())
        return 0;
    const std::string once = drovik::test::ReadFile(path);
    drovik::IniFile again(path);
    reloaded.Save(again);
    again.Save();
    if (drovik::test::ReadFile(path) != once)
        std::abort();
    return 0;
}
