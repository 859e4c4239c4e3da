// A small WFX host for the end-to-end tests and the benchmark: it loads the
// built Orvex.wfx with dlopen, as any host does, and binds its entry points by
// name. The plugin's state lives for the process, like a host's.
#pragma once

#include "plugin/OrvexExports.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace orvex::test {

class WfxHost {
public:
    explicit WfxHost(const std::string& path = std::string(DROVIK_BIN_DIR) + "/Orvex.wfx")
    {
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            throw std::runtime_error(std::string("cannot load the plugin: ") + ::dlerror());
        Bind(FsInit, "FsInit");
        Bind(FsFindFirst, "FsFindFirst");
        Bind(FsFindNext, "FsFindNext");
        Bind(FsFindClose, "FsFindClose");
        Bind(FsGetFile, "FsGetFile");
        Bind(FsPutFile, "FsPutFile");
        Bind(FsRenMovFile, "FsRenMovFile");
        Bind(FsMkDir, "FsMkDir");
        Bind(FsDeleteFile, "FsDeleteFile");
        Bind(FsRemoveDir, "FsRemoveDir");
        Bind(FsExecuteFile, "FsExecuteFile");
        Bind(FsGetDefRootName, "FsGetDefRootName");
        Bind(FsSetTime, "FsSetTime");
        Bind(OrvexSetMessageBox, "OrvexSetMessageBox");
        Bind(OrvexLastCopyError, "OrvexLastCopyError");
        Bind(OrvexDeviceState, "OrvexDeviceState");
        Bind(OrvexDeviceDescription, "OrvexDeviceDescription");
    }
    ~WfxHost() { ::dlclose(handle_); }
    WfxHost(const WfxHost&) = delete;
    WfxHost& operator=(const WfxHost&) = delete;

    void* Handle() const { return handle_; }

    // Typed from the plugin's own declarations (the global ones, not these members).
    ExportPtr<decltype(::FsInit)> FsInit = nullptr;
    ExportPtr<decltype(::FsFindFirst)> FsFindFirst = nullptr;
    ExportPtr<decltype(::FsFindNext)> FsFindNext = nullptr;
    ExportPtr<decltype(::FsFindClose)> FsFindClose = nullptr;
    ExportPtr<decltype(::FsGetFile)> FsGetFile = nullptr;
    ExportPtr<decltype(::FsPutFile)> FsPutFile = nullptr;
    ExportPtr<decltype(::FsRenMovFile)> FsRenMovFile = nullptr;
    ExportPtr<decltype(::FsMkDir)> FsMkDir = nullptr;
    ExportPtr<decltype(::FsDeleteFile)> FsDeleteFile = nullptr;
    ExportPtr<decltype(::FsRemoveDir)> FsRemoveDir = nullptr;
    ExportPtr<decltype(::FsExecuteFile)> FsExecuteFile = nullptr;
    ExportPtr<decltype(::FsGetDefRootName)> FsGetDefRootName = nullptr;
    ExportPtr<decltype(::FsSetTime)> FsSetTime = nullptr;
    ExportPtr<decltype(::OrvexSetMessageBox)> OrvexSetMessageBox = nullptr;
    ExportPtr<decltype(::OrvexLastCopyError)> OrvexLastCopyError = nullptr;
    ExportPtr<decltype(::OrvexDeviceState)> OrvexDeviceState = nullptr;
    ExportPtr<decltype(::OrvexDeviceDescription)> OrvexDeviceDescription = nullptr;

    // The entry points take writable texts, as the interface has them.
    static char* Text(const std::string& text) { return const_cast<char*>(text.c_str()); }

private:
    template <typename F>
    void Bind(F& function, const char* name)
    {
        function = reinterpret_cast<F>(::dlsym(handle_, name));
        if (!function)
            throw std::runtime_error(std::string("the plugin lacks ") + name);
    }

    void* handle_ = nullptr;
};

} // namespace orvex::test
