// The entry points of Orvex.wfx with C linkage, as a WFX host binds them by
// name. The plugin defines exactly these (Exports.cpp includes this header, so
// a definition that differs is a compile error), and the program and the
// tests bind them through decltype of these declarations, so a binding that
// differs fails to compile too. Orvex.map lists the same names for the linker.
#pragma once

#include "plugin/WfxTypes.h"

#define ORVEX_EXPORT __attribute__((visibility("default")))

extern "C" {

ORVEX_EXPORT int FsInit(int PluginNr, orvex::tProgressProc pProgressProc, orvex::tLogProc pLogProc,
                        orvex::tRequestProc pRequestProc);
ORVEX_EXPORT orvex::HANDLE FsFindFirst(char* Path, orvex::WIN32_FIND_DATA* FindData);
ORVEX_EXPORT orvex::BOOL FsFindNext(orvex::HANDLE Hdl, orvex::WIN32_FIND_DATA* FindData);
ORVEX_EXPORT int FsFindClose(orvex::HANDLE Hdl);
ORVEX_EXPORT int FsGetFile(char* RemoteName, char* LocalName, int CopyFlags, orvex::RemoteInfoStruct* ri);
ORVEX_EXPORT int FsPutFile(char* LocalName, char* RemoteName, int CopyFlags);
ORVEX_EXPORT int FsRenMovFile(char* OldName, char* NewName, orvex::BOOL Move, orvex::BOOL OverWrite,
                              orvex::RemoteInfoStruct* ri);
ORVEX_EXPORT orvex::BOOL FsMkDir(char* Path);
ORVEX_EXPORT orvex::BOOL FsDeleteFile(char* RemoteName);
ORVEX_EXPORT orvex::BOOL FsRemoveDir(char* RemoteName);
ORVEX_EXPORT int FsExecuteFile(void* MainWin, char* RemoteName, char* Verb);
ORVEX_EXPORT void FsGetDefRootName(char* DefRootName, int maxlen);
ORVEX_EXPORT orvex::BOOL FsSetTime(char* RemoteName, orvex::FILETIME* CreationTime, orvex::FILETIME* LastAccessTime,
                                   orvex::FILETIME* LastWriteTime);

// Not part of WFX: why the last FsGetFile, FsPutFile or FsRenMovFile of this
// process failed, one of orvex::OrvexCopyError (ORVEX_COPY_OK after a good
// copy). WFX results tell only "write error" or "read error"; a host that
// names the reason to its user asks here right after the failed call.
ORVEX_EXPORT int OrvexLastCopyError();

// Not part of WFX: whether a device is attached, as the device library's
// arrival and removal events tell it: 0 the libraries are not loaded yet,
// 1 no usable device, 2 a device is ready. Reads one word and never waits,
// so a host may ask from any thread, also while another call runs.
ORVEX_EXPORT int OrvexDeviceState();
// Not part of WFX: "NAME (iOS VERSION)" of the device in use or last used,
// what of it lockdown gave, into text (at most maxlen bytes with the
// terminating zero); empty when unknown.
ORVEX_EXPORT void OrvexDeviceDescription(char* text, int maxlen);

// Not part of WFX: a host that has a toolkit installs its message box here
// (text, caption, MB_... flags in; IDOK, IDCANCEL or IDRETRY out). Null
// returns to the text on standard error.
ORVEX_EXPORT void OrvexSetMessageBox(orvex::OrvexMessageBoxProc proc);

} // extern "C"

namespace orvex {

// The reasons OrvexLastCopyError gives.
enum OrvexCopyError : int {
    ORVEX_COPY_OK = 0,
    ORVEX_COPY_WRITE_REFUSED = 1,  // the device refused a write, an open or the final rename
    ORVEX_COPY_NO_SPACE = 2,       // the device has no space left
    ORVEX_COPY_DEVICE_REMOVED = 3, // no device, or it went away during the copy
    ORVEX_COPY_LOCAL_MISSING = 4,  // the local file to copy cannot be read
    ORVEX_COPY_STOPPED = 5,        // the host asked to stop
    ORVEX_COPY_NOT_FOUND = 6,      // the device file or folder does not exist
    ORVEX_COPY_READ_FAILED = 7,    // the device file could not be read whole
    ORVEX_COPY_LOCAL_WRITE = 8,    // the local file could not be written
    ORVEX_COPY_NO_REPLY = 9,       // the device stopped answering
};

// The type of an entry point's pointer, from its declaration above:
// ExportPtr<decltype(FsInit)> is int (*)(int, tProgressProc, ...).
template <class F>
using ExportPtr = F*;

} // namespace orvex
