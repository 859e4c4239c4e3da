/*
 * Moves the download to PackagesGz, runs a TGUnZipThread on it with the file constructor while
 * pumping events every 10 ms, then deletes PackagesGz and keeps PackagesTmp only on success.
 */
#include "UnpackGzipIndex.h"

#include "sources/FileTools/FileTools.h"
#include "sources/FileTools/TGUnZipThread.h"

namespace drovik {

bool UnpackGzipIndex(const std::filesystem::path& downloaded, const ProgramFolder& folder, EventPump& pump)
{
    const auto packedIndex = folder.PackagesGz();
    const auto index = folder.PackagesTmp();
    std::error_code ec;
    std::filesystem::remove(packedIndex, ec);
    if (!FileTools::FileExists(downloaded))
        return false;
    std::filesystem::rename(downloaded, packedIndex, ec);
    if (ec)
        return false;

    std::uint32_t code = 0;
    bool written = false;
    {
        TGUnZipThread worker(packedIndex, ThreadPriority::Normal, 1048576, false, index);
        while (!worker.Terminated()) {
            pump.ProcessEvents();
            worker.WaitFor(std::chrono::milliseconds(10));
        }
        code = worker.ResultCode();
        written = !worker.DestinationFile().empty();
    }
    std::filesystem::remove(packedIndex, ec);
    // Success needs a nonempty DestinationFile and an existing index, not just result code 0.
    const bool ok = code == 0 && written && FileTools::FileExists(index);
    if (!ok)
        std::filesystem::remove(index, ec);
    return ok;
}

} // namespace drovik
