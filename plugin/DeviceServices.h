// The device services the plugin works with: device notification, pairing,
// sessions, the AFC service and its file operations. Results are ints: 0 for
// success, otherwise the device's or the library's own error code, passed on
// unchanged (AFC 8 "not found" and 9 "wrong type" stay apart, 30 is a broken
// connection). Handles are opaque; each implementation owns what they point to.
#pragma once

#include <cstdint>
#include <string>

namespace orvex {

struct AmDevice;
struct AmService;
struct AfcConnection;
struct AfcDirectory;
struct AfcInfo;

// AFC error codes the plugin tells apart.
constexpr int AFC_OBJECT_NOT_FOUND = 8;
constexpr int AFC_OBJECT_IS_DIR = 9;
constexpr int AFC_MUX_ERROR = 30;
// Not the device's: it kept the connection open and did not answer a request
// in time. The connection is given up as a broken one is.
constexpr int AFC_NO_REPLY = 130;

// DeviceStartService's answers that mean the device has no such service for
// us: unknown ("InvalidService") or refused ("ServiceProhibited"). Any other
// failure may pass, and says nothing about what the device offers.
constexpr int SERVICE_UNKNOWN = -27;
constexpr int SERVICE_PROHIBITED = -34;

// File open modes as the plugin passes them.
constexpr std::uint64_t AFC_MODE_READ = 2;
constexpr std::uint64_t AFC_MODE_WRITE = 3;  // creates or empties the file
constexpr std::uint64_t AFC_MODE_UPDATE = 4; // an existing file, read and written where it stands

constexpr int DEVICE_CONNECTED = 1;
constexpr int DEVICE_GONE = 2;
constexpr int DEVICE_PAIRED = 3; // a device reported before it was trusted now is

struct DeviceNotification {
    AmDevice* device;
    int message; // DEVICE_CONNECTED, DEVICE_GONE, DEVICE_PAIRED or anything else
};

// Runs on the notifying library's own thread.
using DeviceNotificationCallback = void (*)(const DeviceNotification* info, void* context);

class DeviceServices {
public:
    virtual ~DeviceServices() = default;

    // Loads and binds the libraries behind the services. Empty when ready,
    // else the name of what could not be loaded. Safe to call again.
    [[nodiscard]] virtual std::string Load() = 0;

    [[nodiscard]] virtual int NotificationSubscribe(DeviceNotificationCallback callback, void* context) = 0;
    [[nodiscard]] virtual int DeviceConnect(AmDevice* device) = 0;
    [[nodiscard]] virtual int DeviceIsPaired(AmDevice* device) = 0; // nonzero: paired
    [[nodiscard]] virtual int DeviceValidatePairing(AmDevice* device) = 0;
    [[nodiscard]] virtual int DeviceStartSession(AmDevice* device) = 0;
    // "NAME (iOS VERSION)" as lockdown gives them, what of it it gives;
    // empty when it gives neither. Called once a session started.
    [[nodiscard]] virtual std::string DeviceDescription(AmDevice* device)
    {
        (void)device;
        return {};
    }
    [[nodiscard]] virtual int DeviceStartService(AmDevice* device, const char* name, AmService** service) = 0;

    // Opens the AFC connection over a started service, which it uses up
    // whether it succeeds or not.
    [[nodiscard]] virtual int AfcConnectionOpen(AmService* service, AfcConnection** connection) = 0;
    virtual void AfcConnectionClose(AfcConnection* connection) = 0;

    [[nodiscard]] virtual int AfcDirectoryOpen(AfcConnection* connection, const char* path,
                                               AfcDirectory** directory) = 0;
    // 0 and a name: the next entry; 0 and null: the end.
    [[nodiscard]] virtual int AfcDirectoryRead(AfcConnection* connection, AfcDirectory* directory,
                                               const char** name) = 0;
    virtual void AfcDirectoryClose(AfcConnection* connection, AfcDirectory* directory) = 0;

    [[nodiscard]] virtual int AfcFileInfoOpen(AfcConnection* connection, const char* path, AfcInfo** info) = 0;
    // 0 and a key with its value: the next pair; a null key: the end.
    [[nodiscard]] virtual int AfcKeyValueRead(AfcInfo* info, const char** key, const char** value) = 0;
    virtual void AfcKeyValueClose(AfcInfo* info) = 0;

    [[nodiscard]] virtual int AfcFileRefOpen(AfcConnection* connection, const char* path, std::uint64_t mode,
                                             std::uint64_t* ref) = 0;
    // In: room in the buffer; out: the bytes given (0 at the end of the file).
    [[nodiscard]] virtual int AfcFileRefRead(AfcConnection* connection, std::uint64_t ref, void* buffer,
                                             std::uint32_t* length) = 0;
    [[nodiscard]] virtual int AfcFileRefWrite(AfcConnection* connection, std::uint64_t ref, const void* buffer,
                                              std::uint32_t length) = 0;
    // Moves the file's position to `offset` bytes from its start.
    [[nodiscard]] virtual int AfcFileRefSeek(AfcConnection* connection, std::uint64_t ref, std::uint64_t offset) = 0;
    // The device's answer to the close: only a 0 means it has all the data.
    [[nodiscard]] virtual int AfcFileRefClose(AfcConnection* connection, std::uint64_t ref) = 0;
    // The last read of a copy together with the file's close: an
    // implementation may send both requests before it awaits either answer,
    // which saves a round trip per file. The close is made whatever the
    // read's answer; its own answer comes in `closeRc`. Here, the two
    // requests one after the other.
    [[nodiscard]] virtual int AfcFileRefReadAndClose(AfcConnection* connection, std::uint64_t ref, void* buffer,
                                                     std::uint32_t* length, int* closeRc)
    {
        const int rc = AfcFileRefRead(connection, ref, buffer, length);
        *closeRc = AfcFileRefClose(connection, ref);
        return rc;
    }
    // Consecutive writes of `length` bytes from `data`, `block` bytes each
    // (the last may be shorter), and with `close` the file's close after
    // them: an implementation may send them all before it awaits the first
    // answer. The first refusal's code comes back, and `accepted` tells the
    // bytes of the writes the device took before it; the close's answer
    // comes in `closeRc`. Here, one write after the other, up to the first
    // refusal.
    [[nodiscard]] virtual int AfcFileRefWriteBlocks(AfcConnection* connection, std::uint64_t ref, const void* data,
                                                    std::uint32_t length, std::uint32_t block, bool close,
                                                    int* closeRc, std::uint32_t* accepted)
    {
        *accepted = 0;
        int rc = 0;
        while (*accepted < length) {
            const std::uint32_t part = length - *accepted < block ? length - *accepted : block;
            rc = AfcFileRefWrite(connection, ref, static_cast<const char*>(data) + *accepted, part);
            if (rc != 0)
                break;
            *accepted += part;
        }
        if (close)
            *closeRc = AfcFileRefClose(connection, ref);
        return rc;
    }

    [[nodiscard]] virtual int AfcRemovePath(AfcConnection* connection, const char* path) = 0;
    [[nodiscard]] virtual int AfcDirectoryCreate(AfcConnection* connection, const char* path) = 0;
    [[nodiscard]] virtual int AfcRenamePath(AfcConnection* connection, const char* from, const char* to) = 0;
    // Sets a file's modification time, in nanoseconds since 1970.
    [[nodiscard]] virtual int AfcSetFileTime(AfcConnection* connection, const char* path,
                                             std::uint64_t nanoseconds) = 0;
};

} // namespace orvex
