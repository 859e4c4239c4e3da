// The file operations behind the WFX exports: listing, copies in both
// directions, rename, copy within the device, folder creation and deletion,
// and the "open" and "properties" commands. Each works on the plugin-wide AFC
// connection and turns the device's error codes into WFX results here, in one
// place.
//
// A copy counts as done only when the device confirmed it: every byte moved,
// and the device accepted the close of the file. libimobiledevice can report
// a read as good when the connection broke in the middle of it; the close
// then fails, and the copy with it.
//
// A copy onto the device never writes over the file it replaces: the data
// goes to a hidden temporary in the same device folder (".NAME.orvex-tmp"),
// which is renamed over the target only once the device confirmed the whole
// file. A copy that fails removes its temporary and leaves the old file as it
// was. A copy off the device does the same on the computer: it collects in a
// hidden temporary beside the local target, renamed over it when whole.
//
// A host that finds the target in place may ask to resume (the copy flag
// FS_COPYFLAGS_RESUME): the copy then continues the target itself from its
// present size, never rewriting the bytes already there, and counts as done
// only when the target ends as long as the source. Only copies whose bytes
// arrive unchanged can resume, so only they answer "exists, resume allowed";
// a converting download and a rename or copy within the device answer
// "exists".
#pragma once

#include "plugin/DeviceConnection.h"
#include "plugin/DeviceServices.h"
#include "plugin/FileReleaser.h"
#include "plugin/FindHandle.h"
#include "plugin/HostCallbacks.h"
#include "plugin/WfxTypes.h"

#include <functional>
#include <optional>
#include <string>

namespace orvex {

// What FsGetFile runs on ".png" and ".plist" files after the download.
struct DownloadConversions {
    // 0 when the image was converted, else the WFX code to report.
    std::function<int(const std::string& source, const std::string& target)> png;
    // True when the target was written in XML form.
    std::function<bool(const std::string& source, const std::string& target)> plist;
};

class FileOperations {
public:
    static constexpr std::uint32_t kBlockSize = 65536;
    // Blocks of an upload sent before the device's answers are awaited.
    static constexpr std::uint32_t kBlocksPerExchange = 8;
    static constexpr int kStoppedEarly = -1;
    static constexpr int kLocalFileUnusable = 8; // AfcUpload: the local file cannot be examined
    static constexpr int kCannotResume = -3;     // the target is longer than the source

    FileOperations(DeviceServices& services, DeviceConnection& connection, HostCallbacks& host,
                   DownloadConversions conversions);

    // The WFX operations, with the exports' arguments and results.
    [[nodiscard]] HANDLE FindFirst(const char* path, WIN32_FIND_DATA* findData);
    [[nodiscard]] BOOL FindNext(HANDLE handle, WIN32_FIND_DATA* findData);
    int FindClose(HANDLE handle);
    [[nodiscard]] int GetFile(const char* remoteName, const char* localName, int copyFlags);
    [[nodiscard]] int PutFile(const char* localName, const char* remoteName, int copyFlags);
    [[nodiscard]] int RenMovFile(const char* oldName, const char* newName, bool move, bool overwrite);
    [[nodiscard]] BOOL MkDir(const char* path);
    [[nodiscard]] BOOL DeleteFile(const char* remoteName);
    [[nodiscard]] BOOL RemoveDir(const char* remoteName);
    [[nodiscard]] int ExecuteFile(const char* remoteName, const char* verb);
    // Sets the remote file's modification time from the last-write time.
    [[nodiscard]] BOOL SetTime(const char* remoteName, const FILETIME* creation, const FILETIME* access,
                               const FILETIME* write);

    // 0 and the record filled, or the device's error code.
    [[nodiscard]] int ReadAfcFileInfo(const std::shared_ptr<AfcConnection>& connection, const std::string& path,
                                      FindHandle& record);
    // 0 when every byte was copied and the device confirmed it, -1 when the
    // copy stopped early, or the device's error code. `modified` receives the
    // device file's modification time, when it has one. With `resume` the
    // local file is continued from its present size, and -3 means it is
    // longer than the device file. `known` is the device file's information
    // when the caller read it already (its code in `knownRc`); else it is
    // read here. `localFd`, when given, is localPath opened for writing,
    // which the caller closes; else localPath is opened here once the device
    // file opened.
    [[nodiscard]] int AfcDownload(const std::string& devicePath, const std::string& localPath,
                                  std::optional<std::uint64_t>* modified = nullptr, bool resume = false,
                                  const FindHandle* known = nullptr, int knownRc = 0, int localFd = -1);
    // The local file copied into the temporary of devicePath, then renamed
    // over it; on failure the temporary is removed and devicePath left
    // untouched. A temporary left by an earlier copy is emptied by the open;
    // only when the open is refused is it removed and the open made again.
    // 0, 8 when the local file cannot be opened or examined, or the device's
    // code of a failed write, close or rename.
    [[nodiscard]] int SafeUpload(const std::string& localPath, const std::string& devicePath);
    // ".NAME.orvex-tmp" in the folder of devicePath.
    [[nodiscard]] static std::string TemporaryPathFor(const std::string& devicePath);
    // Why the last copy failed: an orvex::OrvexCopyError.
    [[nodiscard]] int LastCopyError() const { return lastCopyError_; }
    // Closes the local files that downloads replaced.
    [[nodiscard]] FileReleaser& Releaser() { return releaser_; }

private:
    // A local file being copied onto the device, open for reading.
    struct LocalSource {
        std::string path;
        int fd = -1; // owned by whoever opened it
        std::uint64_t size = 0;
        bool regular = false;
        // Opens and examines localPath: the descriptor, or -1 when it cannot
        // be opened or examined.
        int Open(const std::string& localPath);
    };
    // The temporary of an upload, opened as the upload's first request.
    struct OpenTemporary {
        int rc = AFC_MUX_ERROR;
        std::uint64_t ref = 0;
    };

    // Opens devicePath for writing from resumeFrom: 0 and the file's
    // reference, or the device's code. A fresh copy's open empties what is
    // at the path, or, when the device refuses, removes it and tries again.
    [[nodiscard]] int OpenForUpload(const std::shared_ptr<AfcConnection>& connection, const std::string& devicePath,
                                    std::uint64_t resumeFrom, std::uint64_t* ref);
    // Writes the local file from resumeFrom into the open device file and
    // closes it; the codes of AfcUpload.
    [[nodiscard]] int SendAndClose(const std::shared_ptr<AfcConnection>& connection, const LocalSource& source,
                                   const std::string& devicePath, std::uint64_t resumeFrom, std::uint64_t ref);
    // As AfcDownload, the other way. The device's code of a failed write or
    // close comes back as it is. With `resumeFrom` the device file is
    // continued from that offset: it must exist, and it is neither emptied
    // nor written before the offset.
    [[nodiscard]] int AfcUpload(const LocalSource& source, const std::string& devicePath,
                                std::uint64_t resumeFrom = 0);
    // SafeUpload of an open local file; `opened`, when given, is the open of
    // the temporary made already, and then a refused rename is checked for a
    // folder at the target.
    [[nodiscard]] int SafeUpload(const LocalSource& source, const std::string& devicePath,
                                 const OpenTemporary* opened);
    [[nodiscard]] int Checked(const std::shared_ptr<AfcConnection>& connection, int rc);
    [[nodiscard]] int UploadResult(int rc);
    // Notes the reason of a failed upload's device code for LastCopyError.
    void NoteUploadFailure(int rc);
    [[nodiscard]] std::string PropertiesText(const char* remoteName);
    // GetFile's copy of plain (unconverted) data: into a temporary beside the
    // local target, renamed over it when whole, or into the target itself
    // when resuming.
    [[nodiscard]] int PlainDownload(const std::string& devicePath, const std::string& localPath, bool resume,
                                    std::optional<std::uint64_t>* modified, const FindHandle& known, int knownRc);
    // PutFile's continuation of the device file from its present size.
    [[nodiscard]] int ResumeUpload(const LocalSource& source, const std::string& devicePath,
                                   std::uint64_t existingSize);

    DeviceServices& services_;
    DeviceConnection& connection_;
    HostCallbacks& host_;
    DownloadConversions conversions_;
    int lastCopyError_ = 0;
    FileReleaser releaser_;
};

} // namespace orvex
