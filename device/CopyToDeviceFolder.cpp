#include "device/CopyToDeviceFolder.h"

#include "device/DeviceFolders.h"
#include "device/DeviceNames.h"

#include <filesystem>

namespace drovik {

Outcome CopyToDeviceFolder(DeviceSession& session, bool copyConfirm, std::size_t folderIndex,
                        const std::vector<std::string>& selectedFileOrUrl)
{
    if (copyConfirm && !session.questions.AskYesNo("Copy selected files?"))
        return Outcome::DeclinedByUser();
    const std::string folder(DeviceFolders.at(folderIndex).path);
    session.status.SetStatus(StatusCopying);
    for (const std::string& source : selectedFileOrUrl) {
        const std::string name = FileNamePart(source);
        // An entry not yet downloaded still holds its URL, which names no
        // local file: it fails like any copy that cannot read its source.
        const std::filesystem::path local(source);
        const bool copied =
            local.is_absolute() && IsSafeDeviceName(name) && session.plugin.DevicePutFile(folder + name, local);
        if (!copied) {
            // The bar may stand where the broken copy left it.
            session.status.SetProgress(0);
            session.status.SetStatus(StatusConnectionError);
            return Outcome::Failure(Outcome::Kind::Failed, StatusConnectionError);
        }
    }
    session.status.SetStatus(StatusReady);
    return Outcome::Success();
}

} // namespace drovik
