// The plugin-wide state, one per process: the host's callbacks, the device
// services, the connection and the file operations. It is made at the first
// export call and never freed, as the device library's notification thread
// may call into it for as long as the process lives.
#pragma once

#include "plugin/DeviceConnection.h"
#include "plugin/DeviceServices.h"
#include "plugin/FileOperations.h"
#include "plugin/HostCallbacks.h"
#include "plugin/PlistLibrary.h"
#include "plugin/WfxTypes.h"

#include <memory>

namespace orvex {

class Plugin {
public:
    static Plugin& Instance();

    explicit Plugin(std::unique_ptr<DeviceServices> services, DeviceConnection::Sleeper sleeper = {});
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // FsInit: 0 when the libraries are loaded and the notification is
    // subscribed, 1 when the user gave up on the missing library.
    [[nodiscard]] int Init(int pluginNumber, tProgressProc progress, tLogProc log, tRequestProc request);
    static void GetDefRootName(char* name, int length);

    [[nodiscard]] HostCallbacks& Host() { return host_; }
    [[nodiscard]] DeviceConnection& Connection() { return connection_; }
    [[nodiscard]] FileOperations& Files() { return files_; }

private:
    std::unique_ptr<DeviceServices> services_;
    PlistLibrary plist_;
    HostCallbacks host_;
    DeviceConnection connection_;
    FileOperations files_;
};

} // namespace orvex
