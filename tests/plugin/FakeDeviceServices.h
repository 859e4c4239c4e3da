// A scripted device for the plugin's logic: an in-memory file system behind
// the device-services interface, devices that arrive and leave on command,
// and faults to order (refused services, failing reads, writes and closes,
// a connection that breaks).
#pragma once

#include "plugin/DeviceServices.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orvex::test {

struct FakeDevice {
    int connectResult = 0;
    int paired = 1;
    int validateResult = 0;
    int sessionResult = 0;
    std::set<std::string> refusedServices;    // these starts answer "unknown service" (-27)
    std::map<std::string, int> serviceErrors; // the next start of a name answers this, once
    bool unplugged = false;                   // gone, though no notice said so yet: nothing starts
};

struct FakeNode {
    std::string type = "S_IFREG";
    std::string content;
    std::int64_t sizeOverride = -1; // "st_size" when it is not the content's size
    int blocks = 8;
    std::uint64_t mtime = 0; // "st_mtime" in ns, given when not 0
};

class FakeDeviceServices : public DeviceServices {
public:
    // --- the script ---
    std::string missingLibrary; // what Load reports missing
    int subscribeResult = 0;
    int connectionOpenResult = 0;
    std::map<std::string, FakeNode> files; // device path -> node; folders are nodes too
    std::map<std::string, int> infoErrors; // AfcFileInfoOpen result by path
    std::map<std::string, int> openErrors; // AfcFileRefOpen result by path
    std::int64_t failReadAfter = -1;       // bytes served before reads fail
    int readError = AFC_MUX_ERROR;
    bool lyingRead = false;           // the broken read reports success (libimobiledevice 1.3.0)
    std::uint32_t readLimit = UINT32_MAX; // a read gives at most this many bytes
    std::int64_t failWriteAfter = -1; // bytes accepted before writes fail
    int writeError = 5;
    int closeResult = 0;
    int renameResult = -1;         // -1: do the rename
    bool connectionBroken = false; // every AFC call answers 30

    // --- what happened ---
    int loads = 0;
    int subscriptions = 0;
    std::vector<std::string> startedServices;
    int connectionsOpened = 0;
    int connectionsClosed = 0;
    int openFileRefs = 0;
    // Every AFC request made, in order: "info PATH", "open PATH", "read", ...
    std::vector<std::string> requests;
    // File bytes read and written since ResetTransferCounts, and the lowest
    // offset any write started at (SIZE_MAX: none).
    [[nodiscard]] std::int64_t BytesRead() const { return bytesRead_; }
    [[nodiscard]] std::int64_t BytesWritten() const { return bytesWritten_; }
    std::size_t lowestWriteOffset = SIZE_MAX;

    // Devices arrive and leave through the subscribed callback.
    FakeDevice* NewDevice();
    void Arrive(FakeDevice* device);
    void Leave(FakeDevice* device);
    void Notify(FakeDevice* device, int message);
    // Every connection open now is dead from here on (30), as after an unplug.
    void CutConnections();
    // failReadAfter and failWriteAfter count from here.
    void ResetTransferCounts() { bytesRead_ = bytesWritten_ = 0; }

    void AddFolder(const std::string& path);
    void AddFile(const std::string& path, const std::string& content);

    [[nodiscard]] std::string Load() override;
    [[nodiscard]] int NotificationSubscribe(DeviceNotificationCallback callback, void* context) override;
    [[nodiscard]] int DeviceConnect(AmDevice* device) override;
    [[nodiscard]] int DeviceIsPaired(AmDevice* device) override;
    [[nodiscard]] int DeviceValidatePairing(AmDevice* device) override;
    [[nodiscard]] int DeviceStartSession(AmDevice* device) override;
    [[nodiscard]] int DeviceStartService(AmDevice* device, const char* name, AmService** service) override;
    [[nodiscard]] int AfcConnectionOpen(AmService* service, AfcConnection** connection) override;
    void AfcConnectionClose(AfcConnection* connection) override;
    [[nodiscard]] int AfcDirectoryOpen(AfcConnection* connection, const char* path, AfcDirectory** directory) override;
    [[nodiscard]] int AfcDirectoryRead(AfcConnection* connection, AfcDirectory* directory, const char** name) override;
    void AfcDirectoryClose(AfcConnection* connection, AfcDirectory* directory) override;
    [[nodiscard]] int AfcFileInfoOpen(AfcConnection* connection, const char* path, AfcInfo** info) override;
    [[nodiscard]] int AfcKeyValueRead(AfcInfo* info, const char** key, const char** value) override;
    void AfcKeyValueClose(AfcInfo* info) override;
    [[nodiscard]] int AfcFileRefOpen(AfcConnection* connection, const char* path, std::uint64_t mode,
                                     std::uint64_t* ref) override;
    [[nodiscard]] int AfcFileRefRead(AfcConnection* connection, std::uint64_t ref, void* buffer,
                                     std::uint32_t* length) override;
    [[nodiscard]] int AfcFileRefWrite(AfcConnection* connection, std::uint64_t ref, const void* buffer,
                                      std::uint32_t length) override;
    [[nodiscard]] int AfcFileRefSeek(AfcConnection* connection, std::uint64_t ref, std::uint64_t offset) override;
    [[nodiscard]] int AfcFileRefClose(AfcConnection* connection, std::uint64_t ref) override;
    [[nodiscard]] int AfcRemovePath(AfcConnection* connection, const char* path) override;
    [[nodiscard]] int AfcDirectoryCreate(AfcConnection* connection, const char* path) override;
    [[nodiscard]] int AfcRenamePath(AfcConnection* connection, const char* from, const char* to) override;
    [[nodiscard]] int AfcSetFileTime(AfcConnection* connection, const char* path, std::uint64_t nanoseconds) override;

private:
    struct OpenFile {
        std::string path;
        std::uint64_t mode;
        std::size_t position = 0;
        bool failed = false;
    };
    struct Listing {
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    struct Info {
        std::vector<std::pair<std::string, std::string>> pairs;
        std::size_t next = 0;
    };

    [[nodiscard]] bool Alive(AfcConnection* connection) const;
    [[nodiscard]] std::vector<std::string> Children(const std::string& folder) const;

    DeviceNotificationCallback callback_ = nullptr;
    void* context_ = nullptr;
    std::vector<std::unique_ptr<FakeDevice>> devices_;
    std::set<AmService*> services_;
    std::set<AfcConnection*> connections_;
    std::set<AfcConnection*> cut_;
    std::map<std::uint64_t, OpenFile> refs_;
    std::uint64_t nextRef_ = 1;
    std::int64_t bytesRead_ = 0;
    std::int64_t bytesWritten_ = 0;
};

} // namespace orvex::test
