// The entry points a WFX host binds by name, with C linkage. Each is a thin
// door into the plugin-wide state: no exception may cross into the host, so
// every one catches all and answers as a failed call would.
//
// The "last error" a host reads after FsFindFirst fails is errno, holding the
// Windows code (18 no more files, 20 no device), as Linux hosts read it.
#include "plugin/OrvexExports.h"
#include "plugin/Plugin.h"

#include <algorithm>
#include <cerrno>
#include <string>

using namespace orvex;

extern "C" int FsInit(int PluginNr, tProgressProc pProgressProc, tLogProc pLogProc, tRequestProc pRequestProc)
{
    try {
        return Plugin::Instance().Init(PluginNr, pProgressProc, pLogProc, pRequestProc);
    } catch (...) {
        return 1;
    }
}

extern "C" HANDLE FsFindFirst(char* Path, WIN32_FIND_DATA* FindData)
{
    try {
        return Plugin::Instance().Files().FindFirst(Path, FindData);
    } catch (...) {
        errno = ERROR_NO_MORE_FILES;
        return INVALID_HANDLE_VALUE;
    }
}

extern "C" BOOL FsFindNext(HANDLE Hdl, WIN32_FIND_DATA* FindData)
{
    try {
        return Plugin::Instance().Files().FindNext(Hdl, FindData);
    } catch (...) {
        errno = ERROR_NO_MORE_FILES;
        return 0;
    }
}

extern "C" int FsFindClose(HANDLE Hdl)
{
    try {
        return Plugin::Instance().Files().FindClose(Hdl);
    } catch (...) {
        return 0;
    }
}

extern "C" int FsGetFile(char* RemoteName, char* LocalName, int CopyFlags, RemoteInfoStruct* /*ri*/)
{
    try {
        return Plugin::Instance().Files().GetFile(RemoteName, LocalName, CopyFlags);
    } catch (...) {
        return FS_FILE_READERROR;
    }
}

extern "C" int FsPutFile(char* LocalName, char* RemoteName, int CopyFlags)
{
    try {
        return Plugin::Instance().Files().PutFile(LocalName, RemoteName, CopyFlags);
    } catch (...) {
        return FS_FILE_WRITEERROR;
    }
}

extern "C" int FsRenMovFile(char* OldName, char* NewName, BOOL Move, BOOL OverWrite, RemoteInfoStruct* /*ri*/)
{
    try {
        // Hosts written in Pascal pass a one-byte Boolean in the register of
        // the 32-bit BOOL, its upper bytes left as they were (Double
        // Commander's "overwrite: false" arrives as 0x0646D000): only the low
        // byte carries the truth value.
        return Plugin::Instance().Files().RenMovFile(OldName, NewName, (Move & 0xFF) != 0, (OverWrite & 0xFF) != 0);
    } catch (...) {
        return FS_FILE_READERROR;
    }
}

extern "C" BOOL FsMkDir(char* Path)
{
    try {
        return Plugin::Instance().Files().MkDir(Path);
    } catch (...) {
        return 0;
    }
}

extern "C" BOOL FsDeleteFile(char* RemoteName)
{
    try {
        return Plugin::Instance().Files().DeleteFile(RemoteName);
    } catch (...) {
        return 0;
    }
}

extern "C" BOOL FsRemoveDir(char* RemoteName)
{
    try {
        return Plugin::Instance().Files().RemoveDir(RemoteName);
    } catch (...) {
        return 0;
    }
}

extern "C" int FsExecuteFile(void* /*MainWin*/, char* RemoteName, char* Verb)
{
    try {
        return Plugin::Instance().Files().ExecuteFile(RemoteName, Verb);
    } catch (...) {
        return FS_EXEC_ERROR;
    }
}

extern "C" void FsGetDefRootName(char* DefRootName, int maxlen)
{
    try {
        Plugin::GetDefRootName(DefRootName, maxlen);
    } catch (...) {}
}

extern "C" BOOL FsSetTime(char* RemoteName, FILETIME* CreationTime, FILETIME* LastAccessTime, FILETIME* LastWriteTime)
{
    try {
        return Plugin::Instance().Files().SetTime(RemoteName, CreationTime, LastAccessTime, LastWriteTime);
    } catch (...) {
        return 0;
    }
}

extern "C" void OrvexSetMessageBox(OrvexMessageBoxProc proc)
{
    try {
        Plugin::Instance().Host().SetMessageBox(proc);
    } catch (...) {}
}

extern "C" int OrvexLastCopyError()
{
    try {
        return Plugin::Instance().Files().LastCopyError();
    } catch (...) {
        return ORVEX_COPY_OK;
    }
}

extern "C" int OrvexDeviceState()
{
    try {
        return static_cast<int>(Plugin::Instance().Connection().State());
    } catch (...) {
        return 0;
    }
}

extern "C" void OrvexDeviceDescription(char* text, int maxlen)
{
    try {
        if (!text || maxlen <= 0)
            return;
        const std::string description = Plugin::Instance().Connection().Description();
        const std::size_t length = std::min(description.size(), static_cast<std::size_t>(maxlen - 1));
        description.copy(text, length);
        text[length] = '\0';
    } catch (...) {}
}
