// What every device command works with: the plugin binding, the program
// folder, and the ways it reports to the user. The window, the command line
// and the tests each fill one.
#pragma once

#include "base/ProgramFolder.h"
#include "base/Questions.h"
#include "base/StatusReporter.h"
#include "base/WaitPanel.h"
#include "device/DevicePlugin.h"

namespace drovik {

struct DeviceSession {
    DevicePlugin& plugin;
    const ProgramFolder& folder;
    StatusReporter& status;
    Questions& questions;
    WaitPanel& wait;
};

// The status texts of the device commands.
inline constexpr const char* StatusReady = "Ready";
inline constexpr const char* StatusCopying = "Copying file(s)...";
inline constexpr const char* StatusDeleting = "Deleting file(s)...";
inline constexpr const char* StatusConnectionError = "iPhone/iPod connection error";
inline constexpr const char* StatusFileError = "File error";
inline constexpr const char* StatusCopyStopped = "Copying stopped";
inline constexpr const char* StatusNoDevice = "No iPhone/iPod found";
inline constexpr const char* WaitConnecting = "Connecting to Mobile Device, please wait";

} // namespace drovik
