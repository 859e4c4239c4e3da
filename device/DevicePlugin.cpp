/*
 * Loads the file-system plugin with dlopen, binds its exports by name with dlsym, and wraps each
 * entry point so that a missing one or an absent device yields false instead of a call. Every call
 * into the plugin is held by a CallScope, which records the first calling thread and counts calls
 * from another thread or overlapping ones. Progress target, stop flag and copy-progress handler
 * live in file-scope globals because the plugin's callback carries no user data; DeviceProgress
 * reads them. After a failed copy, LastCopyFailure checks the flags the wrapper set itself before
 * asking the plugin's own error export.
 */
#include "device/DevicePlugin.h"

#include <dlfcn.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace drovik {

namespace {

// Atomic so the reporter and flag can be swapped from another thread while DeviceProgress reads
// them; the handler is a plain std::function, set and read on the thread that calls the plugin.
std::atomic<StatusReporter*> g_progress{nullptr};
std::atomic<const StopFlag*> g_stop{nullptr};
DevicePlugin::CopyProgressHandler g_copyProgress;

// The entry points take writable texts, as the interface has them; the
// plugin only reads them.
char* Text(const std::string& text)
{
    return const_cast<char*>(text.c_str());
}

template <typename F>
void Bind(void* handle, F& function, const char* name)
{
    // dlsym gives nullptr for a name the library lacks, so that entry point stays unbound and the
    // operations needing it answer false.
    function = reinterpret_cast<F>(::dlsym(handle, name));
}

// The record's name field holds at most 260 bytes and is zero-terminated;
// a plugin that filled all of it without the terminator still gives a name.
std::string EntryName(const orvex::WIN32_FIND_DATA& data)
{
    return std::string(data.cFileName, ::strnlen(data.cFileName, sizeof data.cFileName));
}

} // namespace

DevicePlugin::CallScope::CallScope(const DevicePlugin& plugin) : plugin_(plugin)
{
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id expected{};
    // The caller slot is claimed only while it is empty; on failure expected receives the recorded
    // thread, which is then compared with the current one.
    const bool first = plugin_.caller_.compare_exchange_strong(expected, self);
    const bool wrongThread = !first && expected != self;
    // exchange returns the earlier value, so true means another call's scope is still open; the
    // destructor clears it.
    const bool overlapping = plugin_.calling_.exchange(true);
    if (wrongThread || overlapping)
        plugin_.outOfTurn_.fetch_add(1);
    assert(!wrongThread && !overlapping && "the device plugin is called from one thread, one call at a time");
}

DevicePlugin::CallScope::~CallScope()
{
    plugin_.calling_.store(false);
}

DevicePlugin::DevicePlugin(std::filesystem::path programFolder, MessageBoxProc box)
    : programFolder_(std::move(programFolder)),
      box_(box)
{}

DevicePlugin::~DevicePlugin()
{
    UnloadDevicePlugin();
}

bool DevicePlugin::LoadDevicePlugin()
{
    // A loaded library is kept, so a second call skips binding and FsInit.
    if (handle_)
        return true;
    // A full path: the dynamic loader searches no other folder.
    const std::filesystem::path file = std::filesystem::absolute(programFolder_ / FileName);
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        return false;
    Bind(handle_, FsInit_, "FsInit");
    Bind(handle_, FsFindFirst_, "FsFindFirst");
    Bind(handle_, FsFindNext_, "FsFindNext");
    Bind(handle_, FsFindClose_, "FsFindClose");
    Bind(handle_, FsGetFile_, "FsGetFile");
    Bind(handle_, FsPutFile_, "FsPutFile");
    Bind(handle_, FsDeleteFile_, "FsDeleteFile");
    Bind(handle_, FsMkDir_, "FsMkDir");
    Bind(handle_, OrvexLastCopyError_, "OrvexLastCopyError");
    // The two state exports are bound through a local pointer and then stored, because the members
    // are atomics that DeviceState and DeviceDescription read from any thread.
    orvex::ExportPtr<decltype(OrvexDeviceState)> deviceState = nullptr;
    Bind(handle_, deviceState, "OrvexDeviceState");
    OrvexDeviceState_.store(deviceState);
    orvex::ExportPtr<decltype(OrvexDeviceDescription)> deviceDescription = nullptr;
    Bind(handle_, deviceDescription, "OrvexDeviceDescription");
    OrvexDeviceDescription_.store(deviceDescription);
    // Our own optional entry point: the plugin's questions become the
    // program's boxes. It must be in place before FsInit, which may ask.
    orvex::ExportPtr<decltype(OrvexSetMessageBox)> setMessageBox = nullptr;
    Bind(handle_, setMessageBox, "OrvexSetMessageBox");
    if (setMessageBox)
        setMessageBox(box_);
    // FsInit receives DeviceProgress as the progress callback; without FsInit the library still
    // counts as loaded, but every wrapper checks FsInit_ and answers false.
    if (FsInit_) {
        const CallScope call(*this);
        (void)FsInit_(0, &DevicePlugin::DeviceProgress, nullptr, nullptr);
    }
    return true;
}

void DevicePlugin::UnloadDevicePlugin()
{
    if (handle_) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
    // Nothing is called after unloading, loaded or not.
    FsInit_ = nullptr;
    FsFindFirst_ = nullptr;
    FsFindNext_ = nullptr;
    FsFindClose_ = nullptr;
    FsGetFile_ = nullptr;
    FsPutFile_ = nullptr;
    FsDeleteFile_ = nullptr;
    FsMkDir_ = nullptr;
    OrvexLastCopyError_ = nullptr;
    OrvexDeviceState_.store(nullptr);
    OrvexDeviceDescription_.store(nullptr);
}

int DevicePlugin::DeviceState() const
{
    const auto state = OrvexDeviceState_.load();
    return state ? state() : 0;
}

std::string DevicePlugin::DeviceDescription() const
{
    const auto describe = OrvexDeviceDescription_.load();
    if (!describe)
        return {};
    // The buffer is zeroed and its size passed, and strnlen caps the read at 256 bytes, so a
    // description without a terminator still ends inside the buffer.
    char text[256] = {};
    describe(text, static_cast<int>(sizeof text));
    return std::string(text, ::strnlen(text, sizeof text));
}

bool DevicePlugin::NoDeviceAttached() const
{
    // Before any call has looked for a device, a state of 1 is not trusted and this answers false.
    return probed_.load() && DeviceState() == 1;
}

bool DevicePlugin::Absent()
{
    if (NoDeviceAttached())
        return true;
    // This call waits for a device if it must; after it the events have
    // told whether one is there.
    probed_.store(true);
    return false;
}

bool DevicePlugin::IsDevicePresent()
{
    std::vector<std::string> scratch;
    // The names are thrown away; only whether the folder opened matters.
    return DeviceListNames("/private/var/", scratch);
}

bool DevicePlugin::DeviceListNames(const std::string& folder, std::vector<std::string>& names)
{
    return List(folder, names, nullptr);
}

bool DevicePlugin::DeviceListDir(const std::string& folder, std::vector<std::string>& names,
                                 std::vector<std::uint32_t>& sizes)
{
    return List(folder, names, &sizes);
}

bool DevicePlugin::List(const std::string& folder, std::vector<std::string>& names, std::vector<std::uint32_t>* sizes)
{
    // Cleared first so a failure the plugin cannot explain leaves it empty; names is cleared only
    // after the entry-point check, so a missing export leaves names as they were.
    listFailure_.clear();
    if (!FsInit_ || !FsFindFirst_ || !FsFindNext_)
        return false;
    names.clear();
    if (Absent()) {
        listFailure_ = "no iPhone/iPod found";
        return false;
    }
    const CallScope call(*this);
    orvex::WIN32_FIND_DATA data{};
    // Reset before the call so a value left by earlier code is not taken as the plugin's reason.
    errno = 0;
    orvex::HANDLE listing = FsFindFirst_(Text(folder), &data);
    if (listing == orvex::INVALID_HANDLE_VALUE) {
        // The plugin says why in errno, as the interface's hosts read it.
        if (errno == orvex::ERROR_BAD_UNIT)
            listFailure_ = "device not reachable";
        return false;
    }
    do {
        // The first record came from FsFindFirst, so the loop stores it before asking for the
        // next; zeroing the record between entries keeps fields of one entry out of the next.
        names.push_back(EntryName(data));
        if (sizes)
            sizes->push_back(data.nFileSizeLow);
        data = orvex::WIN32_FIND_DATA{};
        // The interface's truth value is tested on its low byte only.
    } while ((FsFindNext_(listing, &data) & 0xFF) != 0);
    if (FsFindClose_)
        (void)FsFindClose_(listing);
    return true;
}

bool DevicePlugin::DeviceGetFile(const std::string& devicePath, const std::filesystem::path& localPath)
{
    if (!FsInit_ || !FsGetFile_)
        return false;
    // The stop check comes first: StoppedBefore clears refusedNoDevice_ and Absent then sets it,
    // so at most one of the two refusal flags holds when LastCopyFailure reads them.
    if (StoppedBefore())
        return false;
    refusedNoDevice_ = Absent();
    if (refusedNoDevice_)
        return false;
    const std::string local = localPath.string();
    orvex::RemoteInfoStruct info{};
    const CallScope call(*this);
    // Only FS_FILE_OK counts as success.
    return FsGetFile_(Text(devicePath), Text(local), orvex::FS_COPYFLAGS_OVERWRITE, &info) == orvex::FS_FILE_OK;
}

bool DevicePlugin::DevicePutFile(const std::string& devicePath, const std::filesystem::path& localPath)
{
    if (!FsInit_ || !FsPutFile_)
        return false;
    if (StoppedBefore())
        return false;
    refusedNoDevice_ = Absent();
    if (refusedNoDevice_)
        return false;
    const std::string local = localPath.string();
    const CallScope call(*this);
    return FsPutFile_(Text(local), Text(devicePath), orvex::FS_COPYFLAGS_OVERWRITE) == orvex::FS_FILE_OK;
}

bool DevicePlugin::StoppedBefore()
{
    // A walk of small files would otherwise go on after Stop: each is
    // whole before the plugin asks about progress.
    const StopFlag* stop = g_stop.load();
    // Both flags are reset at every copy, so LastCopyFailure and LastCopyStopped describe only the
    // latest one.
    stoppedBefore_ = stop && stop->IsRequested();
    refusedNoDevice_ = false;
    return stoppedBefore_;
}

std::string DevicePlugin::LastCopyFailure() const
{
    // The wrapper's own refusals are checked first, since the plugin was not called then and its
    // error export would describe an earlier copy; an unknown code gives an empty reason, which
    // CopyFailureText leaves out.
    if (stoppedBefore_)
        return "stopped";
    if (refusedNoDevice_)
        return "no iPhone/iPod found";
    if (!OrvexLastCopyError_)
        return {};
    switch (OrvexLastCopyError_()) {
    case orvex::ORVEX_COPY_WRITE_REFUSED: return "write refused";
    case orvex::ORVEX_COPY_NO_SPACE: return "no space left";
    case orvex::ORVEX_COPY_DEVICE_REMOVED: return "device removed";
    case orvex::ORVEX_COPY_LOCAL_MISSING: return "local file missing";
    case orvex::ORVEX_COPY_STOPPED: return "stopped";
    case orvex::ORVEX_COPY_NOT_FOUND: return "not found on the device";
    case orvex::ORVEX_COPY_READ_FAILED: return "read failed";
    case orvex::ORVEX_COPY_LOCAL_WRITE: return "local file not written";
    case orvex::ORVEX_COPY_NO_REPLY: return "device not answering";
    default: return {};
    }
}

bool DevicePlugin::LastCopyStopped() const
{
    // A refusal for no device never counts as stopped, even when the plugin's last error, from an
    // earlier copy, was ORVEX_COPY_STOPPED.
    return stoppedBefore_
           || (!refusedNoDevice_ && OrvexLastCopyError_ && OrvexLastCopyError_() == orvex::ORVEX_COPY_STOPPED);
}

bool DevicePlugin::DeviceDeleteFile(const std::string& devicePath)
{
    // Deleting and making folders do not look at the stop flag, and leave the refusal flags as
    // they were.
    if (!FsInit_ || !FsDeleteFile_ || Absent())
        return false;
    const CallScope call(*this);
    return FsDeleteFile_(Text(devicePath)) != 0;
}

bool DevicePlugin::DeviceMkDir(const std::string& devicePath)
{
    if (!FsInit_ || !FsMkDir_ || Absent())
        return false;
    const CallScope call(*this);
    return FsMkDir_(Text(devicePath)) != 0;
}

void DevicePlugin::SetProgressReporter(StatusReporter* reporter)
{
    g_progress.store(reporter);
}

void DevicePlugin::SetStopFlag(const StopFlag* stop)
{
    g_stop.store(stop);
}

void DevicePlugin::SetCopyProgressHandler(CopyProgressHandler handler)
{
    g_copyProgress = std::move(handler);
}

int DevicePlugin::DeviceProgress(int pluginNr, char* sourceName, char* targetName, int percentDone)
{
    (void)pluginNr;
    if (StatusReporter* reporter = g_progress.load())
        reporter->SetProgress(percentDone == 100 ? 0 : percentDone);
    // Null names from the plugin reach the handler as empty strings.
    if (g_copyProgress)
        g_copyProgress(sourceName ? sourceName : "", targetName ? targetName : "", percentDone);
    const StopFlag* stop = g_stop.load();
    return stop && stop->IsRequested() ? 1 : 0;
}

} // namespace drovik
