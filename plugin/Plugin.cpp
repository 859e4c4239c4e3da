/*
 * Builds the one process-wide plugin over libimobiledevice and wires its parts together. The
 * device connection and the file operations share the same services, and the file operations get
 * two download conversions: device PNGs and property lists. Init records the host's callbacks,
 * then keeps loading the device libraries until they load or the user cancels.
 */
#include "plugin/Plugin.h"

#include "plugin/ConvertDevicePng.h"
#include "plugin/LibIMobileDevice.h"
#include "plugin/TranslatePlist.h"

#include <algorithm>
#include <cstring>

namespace orvex {

Plugin& Plugin::Instance()
{
    // Built on first use and never deleted, so it stays valid for the rest of the process.
    static Plugin* plugin = new Plugin(std::make_unique<LibIMobileDevice>());
    return *plugin;
}

Plugin::Plugin(std::unique_ptr<DeviceServices> services, DeviceConnection::Sleeper sleeper)
    : services_(std::move(services)),
      connection_(*services_, std::move(sleeper), [this] { return plist_.Load(); }),
      files_(*services_, connection_, host_,
             DownloadConversions{[](const std::string& source, const std::string& target) {
                                     return PngResultWfxCode(ConvertDevicePng(source, target));
                                 },
                                 [this](const std::string& source, const std::string& target) {
                                     return TranslatePlist(plist_, source, target);
                                 }})
{}

int Plugin::Init(int pluginNumber, tProgressProc progress, tLogProc log, tRequestProc request)
{
    host_.Store(pluginNumber, progress, log, request);
    // Each retry tries the same library names again; cancelling makes Init return 1.
    while (connection_.LoadDeviceLibraries() != 0) {
        std::string missing = connection_.MissingLibrary();
        if (missing.empty())
            missing = LibIMobileDevice::kDefaultDeviceLibrary;
        std::string text = "Could not load " + missing + ", check your libimobiledevice installation.\n";
        if (host_.MessageBox(text, "Missing library", MB_RETRYCANCEL) == IDCANCEL)
            return 1;
    }
    return 0;
}

void Plugin::GetDefRootName(char* name, int length)
{
    if (!name || length <= 0)
        return;
    static constexpr char kRootName[] = "Orvex";
    // The name is cut to fit with its terminating zero: length 4 gives "Orv", and length 1 gives
    // an empty string.
    std::size_t count = std::min<std::size_t>(sizeof kRootName - 1, static_cast<std::size_t>(length - 1));
    std::memcpy(name, kRootName, count);
    name[count] = '\0';
}

} // namespace orvex
