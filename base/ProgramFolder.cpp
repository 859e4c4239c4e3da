#include "ProgramFolder.h"

#include "Error.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace drovik {

ProgramFolder::ProgramFolder(std::filesystem::path root) : root_(root), programFileFolder_(std::move(root)) {}

ProgramFolder::ProgramFolder(std::filesystem::path root, std::filesystem::path programFileFolder)
    : root_(std::move(root)),
      programFileFolder_(std::move(programFileFolder))
{}

ProgramFolder ProgramFolder::OfRunningProgram()
{
    const std::filesystem::path programFileFolder = RunningProgramFileFolder();
    const std::filesystem::path work = WorkFolderFor(programFileFolder);
    // First start of an installed program: the data folder is made here. A
    // failure shows later, when the work folders cannot be made in it.
    if (work != programFileFolder) {
        std::error_code ec;
        std::filesystem::create_directories(work, ec);
    }
    return ProgramFolder(work, programFileFolder);
}

std::filesystem::path ProgramFolder::RunningProgramFileFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

std::filesystem::path ProgramFolder::WorkFolderFor(const std::filesystem::path& programFileFolder)
{
    // access() asks with the real user's rights, and a read-only file system
    // answers no as well.
    if (::access(programFileFolder.c_str(), W_OK | X_OK) == 0)
        return programFileFolder;
    return UserDataFolder();
}

std::filesystem::path ProgramFolder::UserDataFolder()
{
    // As the XDG base directory rules read: only an absolute XDG_DATA_HOME
    // counts, and HOME falls back to the account's home folder.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return std::filesystem::path(data) / "Drovik2";
    std::filesystem::path home;
    if (const char* value = std::getenv("HOME"); value && *value)
        home = value;
    else if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir)
        home = account->pw_dir;
    return home / ".local" / "share" / "Drovik2";
}

void ProgramFolder::EnsureWorkFolders() const
{
    for (const auto& dir : {Lists(), Archives(), SourcesListD()}) {
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec))
            continue;
        std::filesystem::create_directory(dir, ec);
        if (ec)
            throw IoError("Unable to create folder " + dir.string() + ": " + ec.message());
    }
}

} // namespace drovik
