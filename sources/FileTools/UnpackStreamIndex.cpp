/*
 * Runs a TStreamUnpackThread from the download straight into PackagesTmp, pumping events every 10
 * ms until it terminates. The result is kept only if the code is 0 and the file exists.
 */
#include "UnpackStreamIndex.h"

#include "sources/FileTools/FileTools.h"

namespace drovik {

bool UnpackStreamIndex(IndexPacking packing, const std::filesystem::path& downloaded, const ProgramFolder& folder,
                       EventPump& pump)
{
    const auto index = folder.PackagesTmp();
    std::error_code ec;
    // A leftover index is removed first, so the final existence check can only see this run's
    // output.
    std::filesystem::remove(index, ec);
    if (!FileTools::FileExists(downloaded))
        return false;

    std::uint32_t code = 0;
    {
        TStreamUnpackThread worker(downloaded, ThreadPriority::Normal, 1048576, false, index, packing);
        while (!worker.Terminated()) {
            pump.ProcessEvents();
            worker.WaitFor(std::chrono::milliseconds(10));
        }
        code = worker.ResultCode();
    }
    const bool ok = code == 0 && FileTools::FileExists(index);
    if (!ok)
        std::filesystem::remove(index, ec);
    return ok;
}

} // namespace drovik
