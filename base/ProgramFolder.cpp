#include "ProgramFolder.h"

#include "Error.h"

#include <system_error>

namespace drovik {

ProgramFolder::ProgramFolder(std::filesystem::path root) : root_(std::move(root)) {}

ProgramFolder ProgramFolder::OfRunningProgram()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return ProgramFolder(std::filesystem::current_path());
    return ProgramFolder(exe.parent_path());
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
