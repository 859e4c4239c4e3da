// "Copy to...": the selected downloads, in list order, into one of the three
// device folders. Each entry is the download list's "File or URL" text: the
// package's full local path once it is downloaded, its URL before. The walk
// stops at the first copy that fails; what was copied stays on the device.
#pragma once

#include "base/Outcome.h"

#include "catalogue/PackageChecks.h"
#include "device/DeviceSession.h"

#include <cstddef>
#include <string>
#include <vector>

namespace drovik {

// folderIndex: the index into DeviceFolders. Asks "Copy selected files?"
// first when copyConfirm is set. Done when every entry was copied, with
// "N files copied to CAPTION (PATH)" as its text and status; Declined after
// No (status untouched); NotFound at an entry whose local file is missing
// ("File error: NAME: local file missing"); Failed at a package that does not
// pass its checks, which is never copied ("File error: NAME: SHA256
// mismatch: expected X, got Y"), and at the first copy that failed
// ("iPhone/iPod connection error: NAME: REASON"). A failed copy keeps the
// device's file of that name as it was. checks is a copy the caller took on
// the catalogue's thread, so the walk may run on any thread.
Outcome CopyToDeviceFolder(DeviceSession& session, bool copyConfirm, std::size_t folderIndex,
                           const std::vector<std::string>& selectedFileOrUrl, const ArchiveChecks& checks);

} // namespace drovik
