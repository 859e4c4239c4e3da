// The program's binding to the file-system plugin Orvex.wfx: the library is
// loaded from the program's own folder only, eight entry points are bound by
// name, and each device operation wraps one of them into a plain true/false
// answer. A missing library or entry point is not an error: the operations
// that need it answer false, so every device command ends with its own text.
//
// The plugin keeps its state for the whole process and reports copy progress
// through one callback without user data, so the progress target is
// process-wide too (SetProgressReporter, SetStopFlag). Every call blocks
// until the plugin returns; only the progress callback runs meanwhile, on the
// same thread.
//
// The plugin is not re-entrant: one binding makes its calls one at a time,
// always from one thread (the first that called it; in the window the
// device worker's). A call from another thread, or one made while another
// runs, is counted (CallsOutOfTurn) and stops a debug build at once.
#pragma once

#include "base/StatusReporter.h"
#include "base/StopFlag.h"
#include "plugin/OrvexExports.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace drovik {

class DevicePlugin {
public:
    // The plugin's file name in the program folder.
    static constexpr const char* FileName = "Orvex.wfx";
    // The box the plugin shows through (missing device library: Retry or
    // Cancel). Without one the plugin writes to standard error and cancels.
    using MessageBoxProc = orvex::OrvexMessageBoxProc;

    // programFolder: the folder of the running program, where the plugin lies.
    explicit DevicePlugin(std::filesystem::path programFolder, MessageBoxProc box = nullptr);
    ~DevicePlugin();
    DevicePlugin(const DevicePlugin&) = delete;
    DevicePlugin& operator=(const DevicePlugin&) = delete;

    // Loads and initialises the plugin once; true when the library is loaded
    // (also when some entry point is missing). A second call does nothing.
    [[nodiscard]] bool LoadDevicePlugin();
    // Frees the library; the entry points stay as they were, so this is the
    // last call of a run.
    void UnloadDevicePlugin();
    [[nodiscard]] bool IsLoaded() const { return handle_ != nullptr; }

    // True when "/private/var/" can be listed. Without a device the plugin
    // waits for one for a bounded time first.
    [[nodiscard]] bool IsDevicePresent();
    // True once a call has looked for a device and the plugin's arrival and
    // removal events say none is attached now. Every device operation then
    // answers false at once instead of waiting for one. Never waits, and
    // may be asked from any thread.
    [[nodiscard]] bool NoDeviceAttached() const;
    // The plugin's device state: 0 unknown (not loaded, or no such export),
    // 1 none attached, 2 a device is ready. Never waits.
    [[nodiscard]] int DeviceState() const;
    // "NAME (iOS VERSION)" of the device in use or last used, what of it the
    // device gave; empty when unknown. Never waits.
    [[nodiscard]] std::string DeviceDescription() const;
    // The entries of a device folder, unfiltered and in the device's order
    // ("." and ".." included). False when the listing did not open; names
    // is emptied then, unless an entry point is missing (names untouched).
    [[nodiscard]] bool DeviceListNames(const std::string& folder, std::vector<std::string>& names);
    // The same, with each entry's size (the low 32 bits, unsigned) appended
    // to sizes.
    [[nodiscard]] bool DeviceListDir(const std::string& folder, std::vector<std::string>& names,
                                     std::vector<std::uint32_t>& sizes);
    // Why the last listing failed: "no iPhone/iPod found", "device not
    // reachable"; empty when the device answered (a folder it could not
    // open looks like an empty one to the plugin).
    [[nodiscard]] std::string LastListFailure() const { return listFailure_; }
    // Copies always replace the target and never move. Device path first,
    // whichever way the data flows.
    [[nodiscard]] bool DeviceGetFile(const std::string& devicePath, const std::filesystem::path& localPath);
    [[nodiscard]] bool DevicePutFile(const std::string& devicePath, const std::filesystem::path& localPath);
    // Why the last DeviceGetFile or DevicePutFile failed, as the status bar
    // words it: "write refused", "no space left", "device removed", "local
    // file missing", ...; empty when the plugin cannot tell.
    [[nodiscard]] std::string LastCopyFailure() const;
    // True when the last copy ended because the stop flag was set.
    [[nodiscard]] bool LastCopyStopped() const;
    [[nodiscard]] bool DeviceDeleteFile(const std::string& devicePath);
    [[nodiscard]] bool DeviceMkDir(const std::string& devicePath);

    // Calls that came from a thread other than the binding's own, or while
    // another call was running; always 0 in a program that is right.
    [[nodiscard]] int CallsOutOfTurn() const { return outOfTurn_.load(); }

    // Where DeviceProgress sends the percentage (nullptr: nowhere).
    static void SetProgressReporter(StatusReporter* reporter);
    // The flag that stops copies: once it is set, the progress callback
    // answers "abort" and the plugin ends the running copy, keeping the
    // target as it was, and the next copies are refused ("stopped")
    // without reaching the plugin (nullptr: copies are never stopped).
    static void SetStopFlag(const StopFlag* stop);
    // Told of every progress report as well, with the names the plugin gives:
    // source first, so the local file comes first in a copy to the device and
    // second in a copy off it. Set and called on the thread that calls the
    // plugin; an empty handler: nobody.
    using CopyProgressHandler =
        std::function<void(const std::string& source, const std::string& target, int percentDone)>;
    static void SetCopyProgressHandler(CopyProgressHandler handler);
    // The plugin's progress callback: sets the progress bar, except that 100
    // sets it to 0 so the bar empties once a file is complete. 1 ("abort")
    // once the stop flag is set, else 0.
    static int DeviceProgress(int pluginNr, char* sourceName, char* targetName, int percentDone);

private:
    // Marks one call into the plugin for its lifetime and checks its turn.
    class CallScope {
    public:
        explicit CallScope(const DevicePlugin& plugin);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        const DevicePlugin& plugin_;
    };

    [[nodiscard]] bool List(const std::string& folder, std::vector<std::string>& names,
                            std::vector<std::uint32_t>* sizes);

    // Marks that a call has looked for a device; answers whether none is attached.
    [[nodiscard]] bool Absent();

    std::filesystem::path programFolder_;
    MessageBoxProc box_;
    void* handle_ = nullptr;
    // A call has waited for a device, so the plugin's state is settled.
    std::atomic<bool> probed_{false};
    // Refuses a copy when the stop flag is set already (and notes it).
    [[nodiscard]] bool StoppedBefore();

    // The last copy was refused here because no device is attached, or
    // because the stop flag was set before it began.
    bool refusedNoDevice_ = false;
    bool stoppedBefore_ = false;
    std::string listFailure_;
    // The thread that made the first call, whether one runs now, and the
    // calls out of turn.
    mutable std::atomic<std::thread::id> caller_{};
    mutable std::atomic<bool> calling_{false};
    mutable std::atomic<int> outOfTurn_{0};

    // Typed from the plugin's own declarations, so a mismatch fails to compile.
    orvex::ExportPtr<decltype(FsInit)> FsInit_ = nullptr;
    orvex::ExportPtr<decltype(FsFindFirst)> FsFindFirst_ = nullptr;
    orvex::ExportPtr<decltype(FsFindNext)> FsFindNext_ = nullptr;
    orvex::ExportPtr<decltype(FsFindClose)> FsFindClose_ = nullptr;
    orvex::ExportPtr<decltype(FsGetFile)> FsGetFile_ = nullptr;
    orvex::ExportPtr<decltype(FsPutFile)> FsPutFile_ = nullptr;
    orvex::ExportPtr<decltype(FsDeleteFile)> FsDeleteFile_ = nullptr;
    orvex::ExportPtr<decltype(FsMkDir)> FsMkDir_ = nullptr;
    orvex::ExportPtr<decltype(OrvexLastCopyError)> OrvexLastCopyError_ = nullptr;
    // Read from any thread (they never wait), so bound and freed atomically.
    std::atomic<orvex::ExportPtr<decltype(OrvexDeviceState)>> OrvexDeviceState_{nullptr};
    std::atomic<orvex::ExportPtr<decltype(OrvexDeviceDescription)>> OrvexDeviceDescription_{nullptr};
};

} // namespace drovik
