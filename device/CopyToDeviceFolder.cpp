#include "device/CopyToDeviceFolder.h"

#include "device/DeviceCopyTexts.h"
#include "device/DeviceFolders.h"
#include "device/DeviceNames.h"

#include <filesystem>
#include <system_error>

namespace drovik {

Outcome CopyToDeviceFolder(DeviceSession& session, bool copyConfirm, std::size_t folderIndex,
                           const std::vector<std::string>& selectedFileOrUrl, const ArchiveChecks& checks)
{
    if (copyConfirm && !session.questions.AskYesNo("Copy selected files?"))
        return Outcome::DeclinedByUser();
    if (auto none = NoDeviceAttached(session))
        return *none;
    const DeviceFolder& target = DeviceFolders.at(folderIndex);
    const std::string folder(target.path);
    session.status.SetStatus(StatusCopying);
    std::size_t copied = 0;
    for (const std::string& source : selectedFileOrUrl) {
        const std::string name = FileNamePart(source);
        // An entry not yet downloaded still holds its URL, and a downloaded
        // file may have been deleted since: either names no local file, which
        // is said as such and never as a fault of the device.
        const std::filesystem::path local(source);
        std::error_code ec;
        if (!local.is_absolute() || !IsSafeDeviceName(name) || !std::filesystem::is_regular_file(local, ec))
            return CopyFailed(session, Outcome::Kind::NotFound,
                              CopyFailureText(StatusFileError, name, ReasonLocalFileMissing));
        // A damaged or substituted package never reaches the phone.
        if (const std::string failure = checks.Verify(local); !failure.empty())
            return CopyFailed(session, Outcome::Kind::Failed, CopyFailureText(StatusFileError, name, failure));
        if (!session.plugin.DevicePutFile(folder + name, local))
            return CopyFailed(session, Outcome::Kind::Failed,
                              CopyFailureText(StatusConnectionError, name, session.plugin.LastCopyFailure()));
        ++copied;
    }
    return CopyDone(session, CopiedText(copied, std::string(target.caption) + " (" + folder + ")"));
}

} // namespace drovik
