/*
 * Moves the settings between an IniFile and the AppSettings members. Load reads each key with a
 * fallback, and Save writes the same keys in the same order. ProxyPassword prefers the secret
 * store over a password read from the file.
 */
#include "AppSettings.h"

#include "SettingsText.h"

namespace drovik {

void AppSettings::Load(const IniFile& ini)
{
    // A missing or unreadable window key gives Unchanged, so its control is left as it is.
    const auto win = [&](const char* key) { return ini.ReadInteger("Window", key, Unchanged); };
    window.width = win("Width");
    window.height = win("Height");
    window.left = win("Left");
    window.top = win("Top");
    window.split = win("Split");
    window.splitFM = win("SplitFM");
    window.tab = win("Tab");
    window.fmTab = win("FMTab");
    // Key names come from the array sizes: Col0 to Col4, LCol0 and LCol1, RCol0 and RCol1.
    for (std::size_t i = 0; i < window.col.size(); ++i)
        window.col[i] = win(("Col" + std::to_string(i)).c_str());
    for (std::size_t i = 0; i < window.lcol.size(); ++i)
        window.lcol[i] = win(("LCol" + std::to_string(i)).c_str());
    for (std::size_t i = 0; i < window.rcol.size(); ++i)
        window.rcol[i] = win(("RCol" + std::to_string(i)).c_str());
    window.lvs = win("LVS");
    window.rvs = win("RVS");

    dragDropConfirm = ini.ReadBool("Interface", "DragDropConfirm", true);
    copyConfirm = ini.ReadBool("Interface", "CopyConfirm", true);

    useProxy = ini.ReadBool("Proxy", "UseProxy", false);
    proxyIp = TrimBlanks(ini.ReadString("Proxy", "IP", DefaultProxyIp));
    proxyPort = ini.ReadInteger("Proxy", "Port", DefaultProxyPort);
    proxyUser = ini.ReadString("Proxy", "User", "");
    passwordInFile = ini.ReadString("Proxy", "Password", "");

    // The current value is the fallback, so loading onto fresh settings keeps the defaults where
    // the file has no key.
    userAgent = ini.ReadString("Compatibility", "UserAgent", userAgent);
    useXHeaders = ini.ReadBool("Compatibility", "UseXHeaders", useXHeaders);

    const auto keys = ini.ReadSection("XHeaders");
    // A missing or keyless section keeps the current header list. A section whose values are all
    // blank gives an empty list.
    if (!keys.empty()) {
        xHeaders.clear();
        for (const auto& key : keys) {
            const auto line = TrimBlanks(ini.ReadString("XHeaders", key, ""));
            if (!line.empty())
                xHeaders.push_back(line);
        }
    }
}

void AppSettings::Save(IniFile& ini) const
{
    const auto win = [&](const std::string& key, int value) { ini.WriteInteger("Window", key, value); };
    win("Width", window.width);
    win("Height", window.height);
    win("Left", window.left);
    win("Top", window.top);
    win("Split", window.split);
    win("SplitFM", window.splitFM);
    win("Tab", window.tab);
    win("FMTab", window.fmTab);
    for (std::size_t i = 0; i < window.col.size(); ++i)
        win("Col" + std::to_string(i), window.col[i]);
    for (std::size_t i = 0; i < window.lcol.size(); ++i)
        win("LCol" + std::to_string(i), window.lcol[i]);
    for (std::size_t i = 0; i < window.rcol.size(); ++i)
        win("RCol" + std::to_string(i), window.rcol[i]);
    win("LVS", window.lvs);
    win("RVS", window.rvs);

    ini.WriteBool("Interface", "DragDropConfirm", dragDropConfirm);
    ini.WriteBool("Interface", "CopyConfirm", copyConfirm);

    ini.WriteBool("Proxy", "UseProxy", useProxy);
    ini.WriteString("Proxy", "IP", TrimBlanks(proxyIp));
    ini.WriteInteger("Proxy", "Port", proxyPort);
    ini.WriteString("Proxy", "User", proxyUser);
    // The password is kept by the secret store, never in this file.
    ini.DeleteKey("Proxy", "Password");

    ini.WriteString("Compatibility", "UserAgent", userAgent);
    ini.WriteBool("Compatibility", "UseXHeaders", useXHeaders);

    // Erasing first drops stale keys. WriteString then adds the section anew at the end, with keys
    // 0, 1, 2 and so on.
    ini.EraseSection("XHeaders");
    for (std::size_t i = 0; i < xHeaders.size(); ++i)
        ini.WriteString("XHeaders", std::to_string(i), TrimBlanks(xHeaders[i]));
}

std::string AppSettings::ProxyPassword(SecretStore& store) const
{
    std::string password = store.LoadPassword();
    // An empty store password counts as none.
    return password.empty() ? passwordInFile : password;
}

} // namespace drovik
