#include "device/DevicePlugin.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace drovik {

namespace {

std::atomic<StatusReporter*> g_progress{nullptr};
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
    function = reinterpret_cast<F>(::dlsym(handle, name));
}

// The record's name field holds at most 260 bytes and is zero-terminated;
// a plugin that filled all of it without the terminator still gives a name.
std::string EntryName(const orvex::WIN32_FIND_DATA& data)
{
    return std::string(data.cFileName, ::strnlen(data.cFileName, sizeof data.cFileName));
}

} // namespace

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
    Bind(handle_, OrvexDeviceState_, "OrvexDeviceState");
    Bind(handle_, OrvexDeviceDescription_, "OrvexDeviceDescription");
    // Our own optional entry point: the plugin's questions become the
    // program's boxes. It must be in place before FsInit, which may ask.
    orvex::ExportPtr<decltype(OrvexSetMessageBox)> setMessageBox = nullptr;
    Bind(handle_, setMessageBox, "OrvexSetMessageBox");
    if (setMessageBox)
        setMessageBox(box_);
    if (FsInit_)
        (void)FsInit_(0, &DevicePlugin::DeviceProgress, nullptr, nullptr);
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
    OrvexDeviceState_ = nullptr;
    OrvexDeviceDescription_ = nullptr;
}

int DevicePlugin::DeviceState() const
{
    return OrvexDeviceState_ ? OrvexDeviceState_() : 0;
}

std::string DevicePlugin::DeviceDescription() const
{
    if (!OrvexDeviceDescription_)
        return {};
    char text[256] = {};
    OrvexDeviceDescription_(text, static_cast<int>(sizeof text));
    return std::string(text, ::strnlen(text, sizeof text));
}

bool DevicePlugin::NoDeviceAttached() const
{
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
    if (!FsInit_ || !FsFindFirst_ || !FsFindNext_)
        return false;
    names.clear();
    if (Absent())
        return false;
    orvex::WIN32_FIND_DATA data{};
    orvex::HANDLE listing = FsFindFirst_(Text(folder), &data);
    if (listing == orvex::INVALID_HANDLE_VALUE)
        return false;
    do {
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
    refusedNoDevice_ = Absent();
    if (refusedNoDevice_)
        return false;
    const std::string local = localPath.string();
    orvex::RemoteInfoStruct info{};
    return FsGetFile_(Text(devicePath), Text(local), orvex::FS_COPYFLAGS_OVERWRITE, &info) == orvex::FS_FILE_OK;
}

bool DevicePlugin::DevicePutFile(const std::string& devicePath, const std::filesystem::path& localPath)
{
    if (!FsInit_ || !FsPutFile_)
        return false;
    refusedNoDevice_ = Absent();
    if (refusedNoDevice_)
        return false;
    const std::string local = localPath.string();
    return FsPutFile_(Text(local), Text(devicePath), orvex::FS_COPYFLAGS_OVERWRITE) == orvex::FS_FILE_OK;
}

std::string DevicePlugin::LastCopyFailure() const
{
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

bool DevicePlugin::DeviceDeleteFile(const std::string& devicePath)
{
    if (!FsInit_ || !FsDeleteFile_ || Absent())
        return false;
    return FsDeleteFile_(Text(devicePath)) != 0;
}

bool DevicePlugin::DeviceMkDir(const std::string& devicePath)
{
    if (!FsInit_ || !FsMkDir_ || Absent())
        return false;
    return FsMkDir_(Text(devicePath)) != 0;
}

void DevicePlugin::SetProgressReporter(StatusReporter* reporter)
{
    g_progress.store(reporter);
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
    if (g_copyProgress)
        g_copyProgress(sourceName ? sourceName : "", targetName ? targetName : "", percentDone);
    return 0;
}

} // namespace drovik
