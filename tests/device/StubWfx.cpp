// A stand-in for Orvex.wfx: the WFX entry points over a listing the test
// writes, so a test can show what no simulated device can (names that climb
// out of their folder, an entry point that is missing) and see which calls
// the program made. Configured through the environment:
//   DEVICE_STUB_LISTING  a file with one entry per line: NAME or NAME<TAB>SIZE
//   DEVICE_STUB_LOG      a file each call appends one line to
// FsFindNext ends the listing with a truth value whose low byte is zero.
#include "plugin/OrvexExports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Each definition is checked against the plugin's own declarations.
#define STUB_EXPORT extern "C"

using namespace orvex;

namespace {

struct Entry {
    std::string name;
    DWORD size = 0;
};

std::vector<Entry> g_entries;
std::size_t g_next = 0;
bool g_endedOnce = false;

void Log(const std::string& line)
{
    if (const char* file = std::getenv("DEVICE_STUB_LOG")) {
        std::ofstream out(file, std::ios::app);
        out << line << '\n';
    }
}

void Fill(const Entry& entry, WIN32_FIND_DATA* data)
{
    std::memset(data, 0, sizeof *data);
    std::strncpy(data->cFileName, entry.name.c_str(), MAX_PATH - 1);
    data->nFileSizeLow = entry.size;
}

} // namespace

#ifndef STUB_WITHOUT_FSINIT
STUB_EXPORT int FsInit(int number, tProgressProc, tLogProc, tRequestProc)
{
    Log("FsInit " + std::to_string(number));
    return 0;
}
#endif

STUB_EXPORT HANDLE FsFindFirst(char* path, WIN32_FIND_DATA* data)
{
    Log(std::string("FsFindFirst ") + path);
    g_entries.clear();
    g_next = 0;
    g_endedOnce = false;
    if (const char* file = std::getenv("DEVICE_STUB_LISTING")) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            Entry entry;
            const auto tab = line.find('\t');
            entry.name = line.substr(0, tab);
            if (tab != std::string::npos)
                entry.size = static_cast<DWORD>(std::strtoul(line.c_str() + tab + 1, nullptr, 10));
            g_entries.push_back(entry);
        }
    }
    if (g_entries.empty())
        return INVALID_HANDLE_VALUE;
    Fill(g_entries[g_next++], data);
    return reinterpret_cast<HANDLE>(1);
}

STUB_EXPORT BOOL FsFindNext(HANDLE, WIN32_FIND_DATA* data)
{
    if (g_next < g_entries.size()) {
        Fill(g_entries[g_next++], data);
        return 1;
    }
    // A host that reads the whole word would go on once more.
    if (!g_endedOnce) {
        g_endedOnce = true;
        Fill(Entry{"beyond-the-end", 0}, data);
        return 0x100;
    }
    return 0;
}

STUB_EXPORT int FsFindClose(HANDLE)
{
    Log("FsFindClose");
    return 0;
}

STUB_EXPORT int FsGetFile(char* remote, char* local, int flags, RemoteInfoStruct*)
{
    Log(std::string("FsGetFile ") + remote + " " + std::to_string(flags));
    std::ofstream out(local, std::ios::binary | std::ios::trunc);
    out << "from " << remote;
    return out ? FS_FILE_OK : FS_FILE_WRITEERROR;
}

#ifndef STUB_WITHOUT_FSPUTFILE
STUB_EXPORT int FsPutFile(char* local, char* remote, int flags)
{
    Log(std::string("FsPutFile ") + local + " " + remote + " " + std::to_string(flags));
    return FS_FILE_OK;
}
#endif

STUB_EXPORT BOOL FsDeleteFile(char* remote)
{
    Log(std::string("FsDeleteFile ") + remote);
    return 1;
}

STUB_EXPORT BOOL FsMkDir(char* remote)
{
    Log(std::string("FsMkDir ") + remote);
    return 1;
}
