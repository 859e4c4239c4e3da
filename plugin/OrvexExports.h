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

// Not part of WFX: a host that has a toolkit installs its message box here
// (text, caption, MB_... flags in; IDOK, IDCANCEL or IDRETRY out). Null
// returns to the text on standard error.
ORVEX_EXPORT void OrvexSetMessageBox(orvex::OrvexMessageBoxProc proc);

} // extern "C"

namespace orvex {

// The type of an entry point's pointer, from its declaration above:
// ExportPtr<decltype(FsInit)> is int (*)(int, tProgressProc, ...).
template <class F>
using ExportPtr = F*;

} // namespace orvex
