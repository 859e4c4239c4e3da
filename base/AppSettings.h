// The program's settings: window layout, confirmation switches, proxy and
// HTTP compatibility. While the program runs, the window owns one AppSettings
// as the live state: the Settings tab edits it and the pages read it. Load and
// Save keep the fixed order of sections and keys of the settings file, so a
// new file always reads the same way.
#pragma once

#include "IniFile.h"
#include "SecretStore.h"

#include <array>
#include <string>
#include <vector>

namespace drovik {

class AppSettings {
public:
    static constexpr const char* DefaultUserAgent = "Telesphoreo APT-HTTP/1.0.592";
    // A private-network address in the layout of the IP field: four groups of
    // three places, blanks in the empty ones.
    static constexpr const char* DefaultProxyIp = "192.168.  1.  1";
    static constexpr int DefaultProxyPort = 3128;
    // Window values read as Unchanged leave their control as it is.
    static constexpr int Unchanged = -1;

    struct Window {
        int width = Unchanged;
        int height = Unchanged;
        int left = Unchanged;
        int top = Unchanged;
        int split = Unchanged;   // package list panel width, Packages tab
        int splitFM = Unchanged; // " Drovik Cache " group width, File Manager tab
        int tab = Unchanged;     // active tab, 0 to 4
        int fmTab = Unchanged;   // device folder tab, 0 to 2
        std::array<int, 5> col{Unchanged, Unchanged, Unchanged, Unchanged, Unchanged}; // download list
        std::array<int, 2> lcol{Unchanged, Unchanged};                                 // local file list
        std::array<int, 2> rcol{Unchanged, Unchanged};                                 // device file list
        int lvs = Unchanged; // view styles 0 to 3; other values are not applied
        int rvs = Unchanged;
    };

    Window window;
    bool dragDropConfirm = true;
    bool copyConfirm = true;
    bool useProxy = false;
    std::string proxyIp = DefaultProxyIp;
    int proxyPort = DefaultProxyPort;
    std::string proxyUser;
    // A password an older settings file held in clear. It is read so it is not
    // lost, and Save removes it from the file.
    std::string passwordInFile;
    std::string userAgent = DefaultUserAgent;
    bool useXHeaders = true;
    std::vector<std::string> xHeaders{"X-Firmware: 3.1.2", "X-Machine: iPhone1,1"};

    // Reads every key. The user agent, "Use X-Headers" and the header lines
    // keep their current values where the file has none.
    void Load(const IniFile& ini);
    // Writes every key in the order Load reads them; the header section is
    // rewritten whole. The file itself is written by IniFile::Save.
    void Save(IniFile& ini) const;

    // The proxy password, for the window and the command line alike: the one
    // in the secret store, or else the one an older settings file held.
    [[nodiscard]] std::string ProxyPassword(SecretStore& store) const;

    // Only view styles 0 to 3 (icons, small icons, list, details) are applied.
    [[nodiscard]] static bool IsViewStyle(int value) { return value >= 0 && value <= 3; }
};

} // namespace drovik
