// The entry points a WFX host binds by name, with C linkage. Each is a thin
// door into the plugin-wide state: no exception may cross into the host, so
// every one catches all and answers as a failed call would.
//
// The "last error" a host reads after FsFindFirst fails is errno, holding the
// Windows code (18 no more files, 20 no device), as Linux hosts read it.
#include "plugin/Plugin.h"
#include "plugin/WfxTypes.h"

#include <cerrno>

#define ORVEX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace orvex;

ORVEX_EXPORT int FsInit(int PluginNr, tProgressProc pProgressProc, tLogProc pLogProc, tRequestProc pRequestProc)
{
    try {
        return Plugin::Instance().Init(PluginNr, pProgressProc, pLogProc, pRequestProc);
    } catch (...) {
        return 1;
    }
}

ORVEX_EXPORT HANDLE FsFindFirst(char* Path, WIN32_FIND_DATA* FindData)
{
    try {
        return Plugin::Instance().Files().FindFirst(Path, FindData);
    } catch (...) {
        errno = ERROR_NO_MORE_FILES;
        return INVALID_HANDLE_VALUE;
    }
}

ORVEX_EXPORT BOOL FsFindNext(HANDLE Hdl, WIN32_FIND_DATA* FindData)
{
    try {
        return Plugin::Instance().Files().FindNext(Hdl, FindData);
    } catch (...) {
        errno = ERROR_NO_MORE_FILES;
        return 0;
    }
}

ORVEX_EXPORT int FsFindClose(HANDLE Hdl)
{
    try {
        return Plugin::Instance().Files().FindClose(Hdl);
    } catch (...) {
        return 0;
    }
}

ORVEX_EXPORT int FsGetFile(char* RemoteName, char* LocalName, int CopyFlags, RemoteInfoStruct* /*ri*/)
{
    try {
        return Plugin::Instance().Files().GetFile(RemoteName, LocalName, CopyFlags);
    } catch (...) {
        return FS_FILE_READERROR;
    }
}

ORVEX_EXPORT int FsPutFile(char* LocalName, char* RemoteName, int CopyFlags)
{
    try {
        return Plugin::Instance().Files().PutFile(LocalName, RemoteName, CopyFlags);
    } catch (...) {
        return FS_FILE_WRITEERROR;
    }
}

ORVEX_EXPORT int FsRenMovFile(char* OldName, char* NewName, BOOL Move, BOOL OverWrite, RemoteInfoStruct* /*ri*/)
{
    try {
        return Plugin::Instance().Files().RenMovFile(OldName, NewName, Move != 0, OverWrite != 0);
    } catch (...) {
        return FS_FILE_READERROR;
    }
}

ORVEX_EXPORT BOOL FsMkDir(char* Path)
{
    try {
        return Plugin::Instance().Files().MkDir(Path);
    } catch (...) {
        return 0;
    }
}

ORVEX_EXPORT BOOL FsDeleteFile(char* RemoteName)
{
    try {
        return Plugin::Instance().Files().DeleteFile(RemoteName);
    } catch (...) {
        return 0;
    }
}

ORVEX_EXPORT BOOL FsRemoveDir(char* RemoteName)
{
    try {
        return Plugin::Instance().Files().RemoveDir(RemoteName);
    } catch (...) {
        return 0;
    }
}

ORVEX_EXPORT int FsExecuteFile(void* /*MainWin*/, char* RemoteName, char* Verb)
{
    try {
        return Plugin::Instance().Files().ExecuteFile(RemoteName, Verb);
    } catch (...) {
        return FS_EXEC_ERROR;
    }
}

ORVEX_EXPORT void FsGetDefRootName(char* DefRootName, int maxlen)
{
    try {
        Plugin::GetDefRootName(DefRootName, maxlen);
    } catch (...) {
    }
}

// Not part of WFX: a host that has a toolkit installs its message box here
// (text, caption, MB_... flags in; IDOK, IDCANCEL or IDRETRY out). Null
// returns to the text on standard error.
ORVEX_EXPORT void OrvexSetMessageBox(OrvexMessageBoxProc proc)
{
    try {
        Plugin::Instance().Host().SetMessageBox(proc);
    } catch (...) {
    }
}
