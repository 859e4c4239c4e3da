// Debian's bookworm main index as the catalogue benchmarks use it: found
// where `apt-get update` left it (lz4-compressed) and unpacked by the lz4
// tool into a fresh program folder's lists under the name a refresh would
// give it.
#pragma once

#include "base/ProgramFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <glob.h>
#include <string>
#include <unistd.h>

namespace bench {

// The list name of deb.debian.org's bookworm main index.
inline constexpr const char* DebianListName = "deb.debian.org_debian_dists_bookworm_main_binary-amd64_Packages";

// The compressed index in /var/lib/apt/lists; empty when there is none.
inline std::string FindDebianIndex()
{
    glob_t found{};
    std::string path;
    if (glob("/var/lib/apt/lists/*_dists_bookworm_main_binary-amd64_Packages.lz4", 0, nullptr, &found) == 0
        && found.gl_pathc > 0)
        path = found.gl_pathv[0];
    globfree(&found);
    return path;
}

// The text in single quotes for the shell.
inline std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A new program folder made from the mkdtemp pattern, with its work folders
// and index unpacked as the list DebianListName; empty, with the reason on
// stderr, when that fails. The caller removes it.
inline std::filesystem::path ProgramFolderWithIndex(std::string pattern, const std::string& index)
{
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return {};
    }
    const drovik::ProgramFolder folder(pattern);
    folder.EnsureWorkFolders();
    const std::string list = folder.ListFile(DebianListName).string();
    if (std::system(("lz4 -dc " + ShellQuoted(index) + " > " + ShellQuoted(list)).c_str()) != 0) {
        std::fprintf(stderr, "lz4 failed\n");
        return {};
    }
    return folder.Root();
}

} // namespace bench
