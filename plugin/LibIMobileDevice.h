// The device services over libimobiledevice and libusbmuxd, loaded at run time
// and bound by name with our own prototypes, so a machine without them still
// loads the plugin and the user is told what is missing.
//
// The library names are read once, from ORVEX_IMOBILEDEVICE_LIB and
// ORVEX_USBMUXD_LIB when set, else the Debian sonames; a retry loads the same
// names again.
//
// How the device operations map onto libimobiledevice:
//   DeviceConnect         a device handle for the UDID and a first word with its lockdownd
//   DeviceIsPaired        a pair record for the UDID exists (usbmuxd_read_pair_record)
//   DeviceValidatePairing nothing of its own: the session handshake validates the pairing
//   DeviceStartSession    a lockdownd handshake (QueryType, ValidatePair when needed, StartSession)
//   DeviceStartService    a fresh handshake and StartService; lockdownd drops idle clients
//                         within seconds, so none is kept
// Device records are never freed: open AFC connections point to them, and the
// process holds at most one record per device arrival.
//
// Every AFC request waits at most ReplyWatchdog's limit for the device's
// reply (10 s; ORVEX_REPLY_TIMEOUT_MS sets another, for tests); a device that
// stays silent longer fails the request with AFC_NO_REPLY. To watch the
// connection's socket, the AFC client is built over a service client of our
// own, whose connection is its first and only member in libimobiledevice
// 1.2 and 1.3 (the library gives no other way to the socket); the number it
// gives is used only when it is a stream socket.
//
// A copy's writes go to the device several at a time, and the last read or
// write of a copy with the file's close, in AFC packets of our own over that
// service client (the library sends one request and awaits its answer before
// the next): the device answers them in order, so a copy waits for one round
// trip per group instead of one per request. The packets' numbers are our
// own; the device only echoes them.
#pragma once

#include "plugin/DeviceServices.h"
#include "plugin/DynamicLibrary.h"
#include "plugin/ReplyWatchdog.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace orvex {

class LibIMobileDevice : public DeviceServices {
public:
    static constexpr const char* kDefaultDeviceLibrary = "libimobiledevice-1.0.so.6";
    static constexpr const char* kDefaultMuxLibrary = "libusbmuxd-2.0.so.6";

    LibIMobileDevice() = default;
    LibIMobileDevice(const LibIMobileDevice&) = delete;
    LibIMobileDevice& operator=(const LibIMobileDevice&) = delete;

    [[nodiscard]] std::string Load() override;

    [[nodiscard]] int NotificationSubscribe(DeviceNotificationCallback callback, void* context) override;
    [[nodiscard]] int DeviceConnect(AmDevice* device) override;
    [[nodiscard]] int DeviceIsPaired(AmDevice* device) override;
    [[nodiscard]] int DeviceValidatePairing(AmDevice* device) override;
    [[nodiscard]] int DeviceStartSession(AmDevice* device) override;
    [[nodiscard]] std::string DeviceDescription(AmDevice* device) override;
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
    [[nodiscard]] int AfcFileRefReadAndClose(AfcConnection* connection, std::uint64_t ref, void* buffer,
                                             std::uint32_t* length, int* closeRc) override;
    [[nodiscard]] int AfcFileRefWriteBlocks(AfcConnection* connection, std::uint64_t ref, const void* data,
                                            std::uint32_t length, std::uint32_t block, bool close, int* closeRc,
                                            std::uint32_t* accepted) override;

    [[nodiscard]] int AfcRemovePath(AfcConnection* connection, const char* path) override;
    [[nodiscard]] int AfcDirectoryCreate(AfcConnection* connection, const char* path) override;
    [[nodiscard]] int AfcRenamePath(AfcConnection* connection, const char* from, const char* to) override;
    [[nodiscard]] int AfcSetFileTime(AfcConnection* connection, const char* path, std::uint64_t nanoseconds) override;

private:
    // Our own prototypes of the functions bound by name.
    struct IdeviceEvent {
        int event; // 1 added, 2 removed, 3 paired
        const char* udid;
        int connectionType;
    };
    using IdeviceEventCallback = void (*)(const IdeviceEvent*, void*);

    struct Functions {
        int (*idevice_event_subscribe)(IdeviceEventCallback, void*);
        int (*idevice_new)(void**, const char*);
        int (*lockdownd_client_new)(void*, void**, const char*);
        int (*lockdownd_client_new_with_handshake)(void*, void**, const char*);
        int (*lockdownd_client_free)(void*);
        int (*lockdownd_start_service)(void*, const char*, void**);
        int (*lockdownd_service_descriptor_free)(void*);
        int (*service_client_new)(void*, void*, void**);
        int (*service_client_free)(void*);
        int (*afc_client_new_with_service_client)(void*, void**);
        int (*idevice_connection_get_fd)(void*, int*);
        int (*afc_client_free)(void*);
        int (*afc_read_directory)(void*, const char*, char***);
        int (*afc_get_file_info)(void*, const char*, char***);
        int (*afc_dictionary_free)(char**);
        int (*afc_file_open)(void*, const char*, int, std::uint64_t*);
        int (*afc_file_read)(void*, std::uint64_t, char*, std::uint32_t, std::uint32_t*);
        int (*afc_file_write)(void*, std::uint64_t, const char*, std::uint32_t, std::uint32_t*);
        int (*afc_file_seek)(void*, std::uint64_t, std::int64_t, int);
        int (*afc_file_close)(void*, std::uint64_t);
        int (*afc_remove_path)(void*, const char*);
        int (*afc_make_directory)(void*, const char*);
        int (*afc_rename_path)(void*, const char*, const char*);
        int (*afc_set_file_time)(void*, const char*, std::uint64_t);
        void (*libusbmuxd_set_use_inotify)(int);
        int (*usbmuxd_read_pair_record)(const char*, char**, std::uint32_t*);
        // Optional: the device's name and iOS version for the host's texts.
        int (*lockdownd_get_device_name)(void*, char**);
        int (*lockdownd_get_value)(void*, const char*, const char*, void**);
        void (*plist_get_string_val)(void*, char**);
        void (*plist_free)(void*);
        // Optional: the service connection's own sending and receiving, for
        // the requests this class sends together; without them, one at a time.
        int (*service_send)(void*, const char*, std::uint32_t, std::uint32_t*);
        int (*service_receive_with_timeout)(void*, char*, std::uint32_t, std::uint32_t*, unsigned int);
    };

    struct DeviceRecord {
        std::string udid;
        void* idevice = nullptr;
    };

    static void OnEvent(const IdeviceEvent* event, void* self);
    [[nodiscard]] bool BindAll();
    [[nodiscard]] int Handshake(DeviceRecord& device, void** client);

    // The result of an AFC request under watch: AFC_NO_REPLY when the
    // device did not answer in time, else the library's own.
    template <typename Call>
    [[nodiscard]] int Watched(AfcConnection* connection, Call call);

    // Requests sent together: the AFC packets in `packets` go in one send,
    // then the answers are read in order. False when the connection failed.
    [[nodiscard]] bool SendAll(void* service, const void* data, std::size_t size);
    [[nodiscard]] bool ReceiveAll(void* service, void* data, std::uint32_t size);
    // One answer: its status (0 for data), the data into `data` (at most
    // `room` bytes, their count in `got`); AFC_MUX_ERROR when the connection
    // failed or the answer does not fit what was asked.
    [[nodiscard]] int ReceiveAnswer(void* service, void* data, std::uint32_t room, std::uint32_t* got);

    ReplyWatchdog watchdog_;
    bool namesRead_ = false;
    std::string deviceLibraryName_;
    std::string muxLibraryName_;
    DynamicLibrary deviceLibrary_;
    DynamicLibrary muxLibrary_;
    bool bound_ = false;
    Functions f_{};

    DeviceNotificationCallback callback_ = nullptr;
    void* context_ = nullptr;
    bool subscribed_ = false; // the library's event thread is running for us
    std::mutex devicesMutex_; // the notification thread adds records
    std::deque<std::unique_ptr<DeviceRecord>> devices_;
};

} // namespace orvex
