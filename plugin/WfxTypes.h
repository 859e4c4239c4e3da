// The WFX file-system plugin interface as hosts see it: the find-data record,
// the callbacks a host hands to FsInit, the result codes and flags. Written
// from the interface's published values; the record keeps the Windows ANSI
// layout (32-bit words, two-word file times) that hosts on Linux expect too.
#pragma once

#include <cstdint>

namespace orvex {

using DWORD = std::uint32_t;
using BOOL = std::int32_t; // a 32-bit truth value, as the interface has it
using HANDLE = void*;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

constexpr int MAX_PATH = 260;

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATA) == 320, "hosts read the 320-byte ANSI record");

// What a host may pass to FsGetFile and FsRenMovFile; never read here.
struct RemoteInfoStruct {
    DWORD SizeLow;
    DWORD SizeHigh;
    FILETIME LastWriteTime;
    std::int32_t Attr;
};

using tProgressProc = int (*)(int PluginNr, char* SourceName, char* TargetName, int PercentDone);
using tLogProc = void (*)(int PluginNr, int MsgType, char* LogString);
using tRequestProc = BOOL (*)(int PluginNr, int RequestType, char* CustomTitle, char* CustomText, char* ReturnedText,
                              int maxlen);

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// Windows error numbers a host reads as the "last error" after FsFindFirst.
constexpr int ERROR_NO_MORE_FILES = 18;
constexpr int ERROR_BAD_UNIT = 20;

constexpr int FS_COPYFLAGS_OVERWRITE = 1;
constexpr int FS_COPYFLAGS_RESUME = 2;
constexpr int FS_COPYFLAGS_MOVE = 4;

constexpr int FS_FILE_OK = 0;
constexpr int FS_FILE_EXISTS = 1;
constexpr int FS_FILE_NOTFOUND = 2;
constexpr int FS_FILE_READERROR = 3;
constexpr int FS_FILE_WRITEERROR = 4;
constexpr int FS_FILE_USERABORT = 5;
constexpr int FS_FILE_NOTSUPPORTED = 6;
constexpr int FS_FILE_EXISTSRESUMEALLOWED = 7;

// What a host's request callback is asked for: a box with an OK button, with
// Yes and No, or with OK and Cancel. It answers true for OK or Yes.
constexpr int RT_MsgOK = 8;
constexpr int RT_MsgYesNo = 9;
constexpr int RT_MsgOKCancel = 10;

// A FILETIME counts 100 ns since 1601-01-01; 1970-01-01 is this many of them.
constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ull;

constexpr int FS_EXEC_OK = 0;
constexpr int FS_EXEC_ERROR = 1;
constexpr int FS_EXEC_YOURSELF = -1;

// Message-box flags and answers of the box seam (the Windows values).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_TYPEMASK = 0xF; // the buttons; the rest is the icon
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDRETRY = 4;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The box a host may install through OrvexSetMessageBox: text, caption, flags
// (MB_...) in, the button pressed (ID...) out.
using OrvexMessageBoxProc = int (*)(const char* text, const char* caption, unsigned flags);

} // namespace orvex
