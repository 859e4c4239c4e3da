/*
 * Implements the device services over libimobiledevice and libusbmuxd, which are loaded at run
 * time. Load reads the library names and an optional reply limit from the environment and binds
 * the function table f_ that the other methods call. Devices, services, AFC connections, listings
 * and file-info lists go out as opaque pointers to private records, each freed by its matching
 * close. Each AFC call runs under Watched, which watches the connection's socket and turns an
 * overdue reply into AFC_NO_REPLY. Reads and writes that carry a close build AFC packets here and
 * send them as one batch over the service client.
 */
#include "plugin/LibIMobileDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>

namespace orvex {

namespace {

constexpr const char* kLabel = "Orvex";
constexpr int kAfcReadOnly = 1;            // the library's mode for reading
constexpr int kAfcReadWrite = 2;           // an existing file, neither made nor emptied
constexpr int kAfcWriteCreateTruncate = 3; // and for writing a new or emptied file
// AfcFileRefWrite reports this code when the library wrote fewer bytes than it was asked to.
constexpr int kAfcWriteError = 5;
// Returned for null handles, an unknown open mode or an offset beyond INT64_MAX, without calling
// the library.
constexpr int kInvalidArgument = 7;

// What DeviceStartService hands out as an AmService. It holds the device and the started service's
// descriptor, which AfcConnectionOpen needs; that method takes the record and deletes it.
struct ServiceRecord {
    void* idevice;
    void* descriptor;
};

// What AfcConnectionOpen hands out as an AfcConnection. AfcConnectionClose frees both clients and
// deletes the record.
struct ConnectionRecord {
    void* client;
    void* service; // the service client under the AFC client, ours to free
    int fd;        // its socket, or -1 when it could not be told
    // It is pre-incremented by AppendPacket's callers, so the first packet built here gets number
    // 1.
    std::uint64_t packet = 0; // the number of the last packet of our own
};

// AFC packets: a header of five little-endian words (magic, whole length,
// length of the header with its fixed arguments, number, operation), the
// arguments, then any data.
constexpr char kAfcMagic[] = "CFA6LPAA";
// Five 8-byte words: the magic and the four length, number and operation fields.
constexpr std::uint32_t kAfcHeaderSize = 40;
constexpr std::uint64_t kAfcStatus = 0x01;
constexpr std::uint64_t kAfcData = 0x02;
constexpr std::uint64_t kAfcFileRead = 0x0F;
constexpr std::uint64_t kAfcFileWrite = 0x10;
constexpr std::uint64_t kAfcFileClose = 0x14;
// Bytes of a write up to this many are copied to go in one send with the
// packets' headers.
constexpr std::uint32_t kJoinedBytes = 16 * 1024;
// The library's own wait for the service's bytes; the watchdog ends it sooner.
constexpr unsigned kReceiveTimeoutMs = 30000;

// Writes the least significant byte first: 0x0102 appends 0x02, then 0x01, then six zero bytes.
void PutLe64(std::string& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Starts at in[7] and shifts left at each step, so in[0] ends in the lowest byte, which reverses
// PutLe64.
std::uint64_t GetLe64(const unsigned char* in)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

// Appends a packet's header and arguments; `payload` more bytes, sent after
// them, belong to the packet.
void AppendPacket(std::string& out, std::uint64_t number, std::uint64_t operation,
                  std::initializer_list<std::uint64_t> arguments, std::uint32_t payload = 0)
{
    // The first length counts the header and its arguments; the second adds the payload. A read
    // with two arguments gives 56 for both; a 1000-byte write with one argument gives 48 and 1048.
    const std::uint64_t thisLength = kAfcHeaderSize + 8 * arguments.size();
    out.append(kAfcMagic, 8);
    PutLe64(out, thisLength + payload);
    PutLe64(out, thisLength);
    PutLe64(out, number);
    PutLe64(out, operation);
    for (std::uint64_t argument : arguments)
        PutLe64(out, argument);
}

// A service client's connection, its first member (see the header).
void* ServiceConnection(void* serviceClient)
{
    // Reads the first pointer-sized field of the service client, and gives null for a null client.
    return serviceClient ? *static_cast<void**>(serviceClient) : nullptr;
}

// Only a descriptor that is a socket of stream type is handed to the watchdog; any other
// descriptor leaves the connection unwatched.
bool IsStreamSocket(int fd)
{
    struct stat info {};
    int type = 0;
    socklen_t length = sizeof type;
    return fd >= 0 && ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode)
           && ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

// A key/value or name list as the library returns it, walked entry by entry.
struct ListRecord {
    // A null-terminated array from the library, freed with afc_dictionary_free; for file
    // information, its entries alternate key and value.
    char** list;
    // Index of the next entry to hand out.
    std::size_t next;
};

// An unset variable and an empty one both give the fallback.
std::string EnvOr(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    return value && *value ? value : fallback;
}

template <typename To, typename From>
To* As(From* handle)
{
    return reinterpret_cast<To*>(handle);
}

} // namespace

// Returns the name of the library that failed to open or bind, or empty on success. The
// environment is read on the first call only. Once binding has succeeded, later calls return at
// once; after a failure, the next call opens and binds again.
std::string LibIMobileDevice::Load()
{
    if (!namesRead_) {
        deviceLibraryName_ = EnvOr("ORVEX_IMOBILEDEVICE_LIB", kDefaultDeviceLibrary);
        muxLibraryName_ = EnvOr("ORVEX_USBMUXD_LIB", kDefaultMuxLibrary);
        // The limit must be digits up to the end and lie from 1 to 600000: "250ms" stops at 'm'
        // and "0" fails the range, and both leave the watchdog's limit as it was.
        const std::string limit = EnvOr("ORVEX_REPLY_TIMEOUT_MS", "");
        char* end = nullptr;
        const unsigned long milliseconds = std::strtoul(limit.c_str(), &end, 10);
        if (!limit.empty() && *end == '\0' && milliseconds > 0 && milliseconds <= 600000)
            watchdog_.SetLimit(std::chrono::milliseconds(milliseconds));
        namesRead_ = true;
    }
    if (bound_)
        return {};
    // The mux library is opened before the device library, and whichever fails first is the name
    // returned.
    if (!muxLibrary_.IsOpen() && !muxLibrary_.Open(muxLibraryName_))
        return muxLibraryName_;
    if (!deviceLibrary_.IsOpen() && !deviceLibrary_.Open(deviceLibraryName_))
        return deviceLibraryName_;
    if (!BindAll()) {
        // A library of that name without the functions we need is as good as missing.
        deviceLibrary_.Close();
        muxLibrary_.Close();
        return deviceLibraryName_;
    }
    // The name and version only word the host's texts: without them all works.
    (void)deviceLibrary_.Bind(f_.lockdownd_get_device_name, "lockdownd_get_device_name");
    (void)deviceLibrary_.Bind(f_.lockdownd_get_value, "lockdownd_get_value");
    (void)deviceLibrary_.Bind(f_.plist_get_string_val, "plist_get_string_val");
    (void)deviceLibrary_.Bind(f_.plist_free, "plist_free");
    // The batched read and write need both send and receive, so when either is missing both are
    // cleared; AfcFileRefReadAndClose and AfcFileRefWriteBlocks then take the base class's path
    // because they test service_send.
    if (!deviceLibrary_.Bind(f_.service_send, "service_send")
        || !deviceLibrary_.Bind(f_.service_receive_with_timeout, "service_receive_with_timeout")) {
        f_.service_send = nullptr;
        f_.service_receive_with_timeout = nullptr;
    }
    bound_ = true;
    return {};
}

bool LibIMobileDevice::BindAll()
{
    const DynamicLibrary& d = deviceLibrary_;
    const DynamicLibrary& m = muxLibrary_;
    // Every function listed is required: the chain stops at the first missing symbol, and Load
    // then closes both libraries.
    return d.Bind(f_.idevice_event_subscribe, "idevice_event_subscribe") && d.Bind(f_.idevice_new, "idevice_new")
           && d.Bind(f_.lockdownd_client_new, "lockdownd_client_new")
           && d.Bind(f_.lockdownd_client_new_with_handshake, "lockdownd_client_new_with_handshake")
           && d.Bind(f_.lockdownd_client_free, "lockdownd_client_free")
           && d.Bind(f_.lockdownd_start_service, "lockdownd_start_service")
           && d.Bind(f_.lockdownd_service_descriptor_free, "lockdownd_service_descriptor_free")
           && d.Bind(f_.service_client_new, "service_client_new")
           && d.Bind(f_.service_client_free, "service_client_free")
           && d.Bind(f_.afc_client_new_with_service_client, "afc_client_new_with_service_client")
           && d.Bind(f_.idevice_connection_get_fd, "idevice_connection_get_fd")
           && d.Bind(f_.afc_client_free, "afc_client_free") && d.Bind(f_.afc_read_directory, "afc_read_directory")
           && d.Bind(f_.afc_get_file_info, "afc_get_file_info") && d.Bind(f_.afc_dictionary_free, "afc_dictionary_free")
           && d.Bind(f_.afc_file_open, "afc_file_open") && d.Bind(f_.afc_file_read, "afc_file_read")
           && d.Bind(f_.afc_file_write, "afc_file_write") && d.Bind(f_.afc_file_seek, "afc_file_seek")
           && d.Bind(f_.afc_file_close, "afc_file_close") && d.Bind(f_.afc_remove_path, "afc_remove_path")
           && d.Bind(f_.afc_make_directory, "afc_make_directory") && d.Bind(f_.afc_rename_path, "afc_rename_path")
           && d.Bind(f_.afc_set_file_time, "afc_set_file_time")
           && m.Bind(f_.libusbmuxd_set_use_inotify, "libusbmuxd_set_use_inotify")
           && m.Bind(f_.usbmuxd_read_pair_record, "usbmuxd_read_pair_record");
}

// Returns -1 before Load has bound the libraries, 0 when already subscribed with the same callback
// and context, and otherwise the library's subscribe code.
int LibIMobileDevice::NotificationSubscribe(DeviceNotificationCallback callback, void* context)
{
    if (!bound_)
        return -1;
    // A host that initialises the plugin again gets the events it already
    // has: subscribing anew would make the library stop its event thread
    // while that may be reading a message (the message is then lost, its
    // memory too) and tell every device's arrival once more.
    if (subscribed_ && callback == callback_ && context == context_)
        return 0;
    callback_ = callback;
    context_ = context;
    // Without this the event thread waits for /var/run/usbmuxd to appear when
    // the daemon is not there yet, and never reconnects.
    f_.libusbmuxd_set_use_inotify(0);
    const int rc = f_.idevice_event_subscribe(&LibIMobileDevice::OnEvent, this);
    // A failed subscribe leaves subscribed_ false, so the next call tries again.
    subscribed_ = rc == 0;
    return rc;
}

// Runs on libusbmuxd's thread while it holds its listener lock: the UDID lives
// only for this call, and nothing here may unsubscribe.
void LibIMobileDevice::OnEvent(const IdeviceEvent* event, void* self)
{
    try {
        auto* services = static_cast<LibIMobileDevice*>(self);
        // An event without a UDID, or one that arrives before a callback is stored, is dropped.
        if (!event || !event->udid || !services->callback_)
            return;
        DeviceRecord* record = nullptr;
        {
            std::lock_guard lock(services->devicesMutex_);
            // For any event but an arrival, the newest record with that UDID is used, searched
            // from the back, since each arrival appends a record of its own.
            if (event->event != DEVICE_CONNECTED) {
                for (auto it = services->devices_.rbegin(); it != services->devices_.rend(); ++it) {
                    if ((*it)->udid == event->udid) {
                        record = it->get();
                        break;
                    }
                }
            }
            // Every arrival gets a record of its own; so does a pairing of a
            // device whose arrival came before we listened.
            if (event->event == DEVICE_CONNECTED || (event->event == DEVICE_PAIRED && !record)) {
                // The records are held by unique_ptr, so growing the vector does not move the
                // records whose pointers were handed out before.
                services->devices_.push_back(std::make_unique<DeviceRecord>());
                record = services->devices_.back().get();
                record->udid = event->udid;
            }
        }
        // For an event about a device that has no record, such as a removal seen first, the
        // callback gets a null device.
        DeviceNotification info{reinterpret_cast<AmDevice*>(record), event->event};
        services->callback_(&info, services->context_);
    } catch (...) {
        // Nothing may unwind into the C library's thread.
    }
}

// Creates the record's idevice once and keeps it. It then opens a lockdown client without a
// handshake and frees it at once, only to test that the device answers, and returns that code.
int LibIMobileDevice::DeviceConnect(AmDevice* device)
{
    auto* record = As<DeviceRecord>(device);
    if (!record)
        return kInvalidArgument;
    if (!record->idevice) {
        // A failed idevice_new clears the handle, so the next connect tries again.
        if (int rc = f_.idevice_new(&record->idevice, record->udid.c_str()); rc != 0) {
            record->idevice = nullptr;
            return rc;
        }
    }
    void* client = nullptr;
    int rc = f_.lockdownd_client_new(record->idevice, &client, kLabel);
    if (client)
        f_.lockdownd_client_free(client);
    return rc;
}

// Answers 1 when usbmuxd holds a pair record for the UDID, else 0; the record's bytes are only
// freed, never read.
int LibIMobileDevice::DeviceIsPaired(AmDevice* device)
{
    auto* record = As<DeviceRecord>(device);
    if (!record)
        return 0;
    char* data = nullptr;
    std::uint32_t size = 0;
    int rc = f_.usbmuxd_read_pair_record(record->udid.c_str(), &data, &size);
    std::free(data);
    return rc == 0 ? 1 : 0;
}

// 0 once DeviceConnect has made the record's idevice, else kInvalidArgument.
int LibIMobileDevice::DeviceValidatePairing(AmDevice* device)
{
    return As<DeviceRecord>(device) && As<DeviceRecord>(device)->idevice ? 0 : kInvalidArgument;
}

// On failure, any client the library still returned is freed. The caller thus gets either 0 with a
// client it must free, or an error code with null.
int LibIMobileDevice::Handshake(DeviceRecord& device, void** client)
{
    *client = nullptr;
    int rc = f_.lockdownd_client_new_with_handshake(device.idevice, client, kLabel);
    if (rc != 0 && *client) {
        f_.lockdownd_client_free(*client);
        *client = nullptr;
    }
    return rc;
}

// Opens a handshaken lockdown session and closes it again, only to report whether one can be made.
int LibIMobileDevice::DeviceStartSession(AmDevice* device)
{
    auto* record = As<DeviceRecord>(device);
    if (!record || !record->idevice)
        return kInvalidArgument;
    void* client = nullptr;
    int rc = Handshake(*record, &client);
    if (client)
        f_.lockdownd_client_free(client);
    return rc;
}

// The name and value functions may be unbound. Without the name function the result is empty;
// without the value functions the version is left out. With name "N" and version "V" the result is
// "N (iOS V)"; with no name it is "iOS V".
std::string LibIMobileDevice::DeviceDescription(AmDevice* device)
{
    auto* record = As<DeviceRecord>(device);
    if (!record || !record->idevice || !f_.lockdownd_get_device_name)
        return {};
    void* client = nullptr;
    if (Handshake(*record, &client) != 0)
        return {};
    std::string name;
    char* text = nullptr;
    if (f_.lockdownd_get_device_name(client, &text) == 0 && text)
        name = text;
    std::free(text);
    std::string version;
    void* node = nullptr;
    if (f_.lockdownd_get_value && f_.plist_get_string_val && f_.plist_free
        && f_.lockdownd_get_value(client, nullptr, "ProductVersion", &node) == 0 && node) {
        char* value = nullptr;
        f_.plist_get_string_val(node, &value);
        if (value)
            version = value;
        std::free(value);
        f_.plist_free(node);
    }
    f_.lockdownd_client_free(client);
    if (version.empty())
        return name;
    return name.empty() ? "iOS " + version : name + " (iOS " + version + ")";
}

// The lockdown client is needed only to start the service and is freed at once. The descriptor and
// the idevice go into a ServiceRecord, which AfcConnectionOpen consumes.
int LibIMobileDevice::DeviceStartService(AmDevice* device, const char* name, AmService** service)
{
    *service = nullptr;
    auto* record = As<DeviceRecord>(device);
    if (!record || !record->idevice || !name)
        return kInvalidArgument;
    void* client = nullptr;
    if (int rc = Handshake(*record, &client); rc != 0)
        return rc;
    void* descriptor = nullptr;
    int rc = f_.lockdownd_start_service(client, name, &descriptor);
    f_.lockdownd_client_free(client);
    if (rc != 0) {
        if (descriptor)
            f_.lockdownd_service_descriptor_free(descriptor);
        return rc;
    }
    *service = reinterpret_cast<AmService*>(new ServiceRecord{record->idevice, descriptor});
    return 0;
}

int LibIMobileDevice::AfcConnectionOpen(AmService* service, AfcConnection** connection)
{
    *connection = nullptr;
    // Ownership of the ServiceRecord is taken here, so the record is deleted on every return,
    // whether the connection opens or not.
    std::unique_ptr<ServiceRecord> record(As<ServiceRecord>(service));
    if (!record)
        return kInvalidArgument;
    void* serviceClient = nullptr;
    int rc = f_.service_client_new(record->idevice, record->descriptor, &serviceClient);
    // The descriptor is freed as soon as service_client_new has run, whether it succeeded or not;
    // nothing after this uses it.
    f_.lockdownd_service_descriptor_free(record->descriptor);
    if (rc != 0) {
        if (serviceClient)
            f_.service_client_free(serviceClient);
        return rc;
    }
    void* client = nullptr;
    rc = f_.afc_client_new_with_service_client(serviceClient, &client);
    // When the AFC client fails, the service client under it is freed here, since no
    // ConnectionRecord will own it.
    if (rc != 0) {
        if (client)
            f_.afc_client_free(client);
        f_.service_client_free(serviceClient);
        return rc;
    }
    int fd = -1;
    // The socket is looked up only so that Watched can watch it; any failure leaves fd at -1.
    if (void* link = ServiceConnection(serviceClient);
        !link || f_.idevice_connection_get_fd(link, &fd) != 0 || !IsStreamSocket(fd))
        fd = -1; // unwatched: the library's own wait applies
    *connection = reinterpret_cast<AfcConnection*>(new ConnectionRecord{client, serviceClient, fd, 0});
    return 0;
}

// Frees the AFC client before the service client it runs over, then deletes the record.
void LibIMobileDevice::AfcConnectionClose(AfcConnection* connection)
{
    std::unique_ptr<ConnectionRecord> record(As<ConnectionRecord>(connection));
    if (!record)
        return;
    // An AFC client made over a service client leaves that one to its maker.
    if (record->client)
        f_.afc_client_free(record->client);
    if (record->service)
        f_.service_client_free(record->service);
}

namespace {

// Gives null for a null connection; each AFC wrapper checks it first and answers kInvalidArgument.
void* Client(AfcConnection* connection)
{
    return connection ? As<ConnectionRecord>(connection)->client : nullptr;
}

} // namespace

// Runs one library call under the reply watchdog for the connection's socket, or -1 when
// unwatched. When Finish reports true, AFC_NO_REPLY replaces the call's own code.
template <typename Call>
int LibIMobileDevice::Watched(AfcConnection* connection, Call call)
{
    ReplyWatchdog::Watch watch(watchdog_, connection ? As<ConnectionRecord>(connection)->fd : -1);
    const int rc = call();
    return watch.Finish() ? AFC_NO_REPLY : rc;
}

// On success, the library's name list is wrapped in a ListRecord that AfcDirectoryRead walks and
// AfcDirectoryClose frees; a list left by a failed call is freed here.
int LibIMobileDevice::AfcDirectoryOpen(AfcConnection* connection, const char* path, AfcDirectory** directory)
{
    *directory = nullptr;
    if (!Client(connection))
        return kInvalidArgument;
    char** list = nullptr;
    if (int rc = Watched(connection, [&] { return f_.afc_read_directory(Client(connection), path, &list); }); rc != 0) {
        if (list)
            f_.afc_dictionary_free(list);
        return rc;
    }
    *directory = reinterpret_cast<AfcDirectory*>(new ListRecord{list, 0});
    return 0;
}

// Hands out one name per call and returns 0. At the end of the list it returns 0 with a null name.
// Each name belongs to the list and lives until AfcDirectoryClose.
int LibIMobileDevice::AfcDirectoryRead(AfcConnection*, AfcDirectory* directory, const char** name)
{
    *name = nullptr;
    auto* record = As<ListRecord>(directory);
    if (!record)
        return kInvalidArgument;
    if (record->list && record->list[record->next])
        *name = record->list[record->next++];
    return 0;
}

void LibIMobileDevice::AfcDirectoryClose(AfcConnection*, AfcDirectory* directory)
{
    std::unique_ptr<ListRecord> record(As<ListRecord>(directory));
    if (record && record->list)
        f_.afc_dictionary_free(record->list);
}

int LibIMobileDevice::AfcFileInfoOpen(AfcConnection* connection, const char* path, AfcInfo** info)
{
    *info = nullptr;
    if (!Client(connection))
        return kInvalidArgument;
    char** list = nullptr;
    if (int rc = Watched(connection, [&] { return f_.afc_get_file_info(Client(connection), path, &list); }); rc != 0) {
        if (list)
            f_.afc_dictionary_free(list);
        return rc;
    }
    *info = reinterpret_cast<AfcInfo*>(new ListRecord{list, 0});
    return 0;
}

// Hands out one key and value pair per call. A key with no value after it ends the walk, and both
// outputs stay null.
int LibIMobileDevice::AfcKeyValueRead(AfcInfo* info, const char** key, const char** value)
{
    *key = nullptr;
    *value = nullptr;
    auto* record = As<ListRecord>(info);
    if (!record)
        return kInvalidArgument;
    if (record->list && record->list[record->next] && record->list[record->next + 1]) {
        *key = record->list[record->next];
        *value = record->list[record->next + 1];
        record->next += 2;
    }
    return 0;
}

void LibIMobileDevice::AfcKeyValueClose(AfcInfo* info)
{
    std::unique_ptr<ListRecord> record(As<ListRecord>(info));
    if (record && record->list)
        f_.afc_dictionary_free(record->list);
}

// Maps the plugin's modes onto the library's: read; write, which creates or empties the file; and
// update, which opens an existing file without making or emptying it. Any other mode is refused
// before the device is asked.
int LibIMobileDevice::AfcFileRefOpen(AfcConnection* connection, const char* path, std::uint64_t mode,
                                     std::uint64_t* ref)
{
    *ref = 0;
    if (!Client(connection))
        return kInvalidArgument;
    int libraryMode = 0;
    if (mode == AFC_MODE_READ)
        libraryMode = kAfcReadOnly;
    else if (mode == AFC_MODE_WRITE)
        libraryMode = kAfcWriteCreateTruncate;
    else if (mode == AFC_MODE_UPDATE)
        libraryMode = kAfcReadWrite;
    else
        return kInvalidArgument;
    return Watched(connection, [&] { return f_.afc_file_open(Client(connection), path, libraryMode, ref); });
}

int LibIMobileDevice::AfcFileRefRead(AfcConnection* connection, std::uint64_t ref, void* buffer, std::uint32_t* length)
{
    if (!Client(connection)) {
        *length = 0;
        return kInvalidArgument;
    }
    std::uint32_t wanted = *length;
    std::uint32_t got = 0;
    int rc = Watched(connection, [&] {
        return f_.afc_file_read(Client(connection), ref, static_cast<char*>(buffer), wanted, &got);
    });
    *length = rc == 0 ? got : 0;
    return rc;
}

int LibIMobileDevice::AfcFileRefWrite(AfcConnection* connection, std::uint64_t ref, const void* buffer,
                                      std::uint32_t length)
{
    if (!Client(connection))
        return kInvalidArgument;
    std::uint32_t written = 0;
    int rc = Watched(connection, [&] {
        return f_.afc_file_write(Client(connection), ref, static_cast<const char*>(buffer), length, &written);
    });
    if (rc != 0)
        return rc; // the count of a failed write means nothing
    // A short write counts as a failure: 65536 bytes asked and 65000 written gives kAfcWriteError.
    return written == length ? 0 : kAfcWriteError;
}

int LibIMobileDevice::AfcFileRefSeek(AfcConnection* connection, std::uint64_t ref, std::uint64_t offset)
{
    // Offsets above INT64_MAX would turn negative in the library's signed seek, so they are
    // refused.
    if (!Client(connection) || offset > static_cast<std::uint64_t>(INT64_MAX))
        return kInvalidArgument;
    return Watched(connection, [&] {
        return f_.afc_file_seek(Client(connection), ref, static_cast<std::int64_t>(offset), SEEK_SET);
    });
}

int LibIMobileDevice::AfcFileRefClose(AfcConnection* connection, std::uint64_t ref)
{
    if (!Client(connection))
        return kInvalidArgument;
    return Watched(connection, [&] { return f_.afc_file_close(Client(connection), ref); });
}

// Calls service_send until every byte has gone. An error, or a send of zero bytes, fails the whole
// send.
bool LibIMobileDevice::SendAll(void* service, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        std::uint32_t part = 0;
        if (f_.service_send(service, bytes, static_cast<std::uint32_t>(size), &part) != 0 || part == 0)
            return false;
        bytes += part;
        size -= part;
    }
    return true;
}

// The receiving side of SendAll. Each wait lasts at most kReceiveTimeoutMs, and a timeout or a
// receive of zero bytes fails the whole.
bool LibIMobileDevice::ReceiveAll(void* service, void* data, std::uint32_t size)
{
    auto* out = static_cast<char*>(data);
    while (size > 0) {
        std::uint32_t got = 0;
        if (f_.service_receive_with_timeout(service, out, size, &got, kReceiveTimeoutMs) != 0 || got == 0)
            return false;
        out += got;
        size -= got;
    }
    return true;
}

// Reads one answer packet. A status yields its code and stores nothing. A data answer that fits in
// room is copied into data, sets *got and yields 0. A bad magic, bad lengths or any other
// operation yields AFC_MUX_ERROR.
int LibIMobileDevice::ReceiveAnswer(void* service, void* data, std::uint32_t room, std::uint32_t* got)
{
    *got = 0;
    unsigned char header[kAfcHeaderSize];
    if (!ReceiveAll(service, header, sizeof header) || std::memcmp(header, kAfcMagic, 8) != 0)
        return AFC_MUX_ERROR;
    const std::uint64_t entire = GetLe64(header + 8);
    const std::uint64_t thisLength = GetLe64(header + 16);
    const std::uint64_t operation = GetLe64(header + 32);
    if (thisLength < kAfcHeaderSize || entire < thisLength)
        return AFC_MUX_ERROR;
    // A status carries its code as its one argument; data may come as
    // arguments, as payload, or both.
    const std::uint64_t size = entire - kAfcHeaderSize;
    // A status answer with whole length 48 leaves a size of 8, exactly its code; any other size is
    // rejected.
    if (operation == kAfcStatus) {
        unsigned char code[8];
        if (size != sizeof code || !ReceiveAll(service, code, sizeof code))
            return AFC_MUX_ERROR;
        return static_cast<int>(GetLe64(code));
    }
    // A data answer of 70000 bytes to a read of 65536 exceeds room, so it is refused rather than
    // read in part.
    if (operation != kAfcData || size > room || !ReceiveAll(service, data, static_cast<std::uint32_t>(size)))
        return AFC_MUX_ERROR; // the stream is out of step: the connection cannot be used on
    *got = static_cast<std::uint32_t>(size);
    return 0;
}

// Sends the read and the close of the same file as one batch, then reads both answers in order, so
// the close's result comes back with the read. A missing connection, client or send function takes
// the base class's path instead.
int LibIMobileDevice::AfcFileRefReadAndClose(AfcConnection* connection, std::uint64_t ref, void* buffer,
                                             std::uint32_t* length, int* closeRc)
{
    auto* record = As<ConnectionRecord>(connection);
    if (!record || !record->client || !f_.service_send)
        return DeviceServices::AfcFileRefReadAndClose(connection, ref, buffer, length, closeRc);
    const std::uint32_t wanted = *length;
    *length = 0;
    *closeRc = AFC_MUX_ERROR;
    std::uint32_t got = 0;
    int closeAnswer = AFC_MUX_ERROR;
    const int rc = Watched(connection, [&] {
        std::string packets;
        // Two headers with their arguments: 56 bytes for the read with its two arguments and 48
        // for the close.
        packets.reserve(2 * kAfcHeaderSize + 24);
        AppendPacket(packets, ++record->packet, kAfcFileRead, {ref, wanted});
        AppendPacket(packets, ++record->packet, kAfcFileClose, {ref});
        if (!SendAll(record->service, packets.data(), packets.size()))
            return AFC_MUX_ERROR;
        const int readRc = ReceiveAnswer(record->service, buffer, wanted, &got);
        // When the read's answer breaks the stream, the close's answer is not awaited, and closeRc
        // stays AFC_MUX_ERROR.
        if (readRc == AFC_MUX_ERROR)
            return readRc;
        std::uint32_t none = 0;
        closeAnswer = ReceiveAnswer(record->service, nullptr, 0, &none);
        return readRc;
    });
    // When the watchdog steps in, AFC_NO_REPLY goes to both codes, and the length stays 0.
    if (rc == AFC_NO_REPLY) {
        *closeRc = AFC_NO_REPLY;
        return rc;
    }
    *length = rc == 0 ? got : 0;
    *closeRc = closeAnswer;
    return rc;
}

// Splits length into writes of block bytes and sends them all, with an optional close, before
// reading any answer. Every answer is then read in order. Returns the first nonzero write code;
// accepted counts the bytes of the writes before it. For length 150000 and block 65536, the writes
// are 65536, 65536 and 18928 bytes; if the second fails, accepted is 65536.
int LibIMobileDevice::AfcFileRefWriteBlocks(AfcConnection* connection, std::uint64_t ref, const void* data,
                                            std::uint32_t length, std::uint32_t block, bool close, int* closeRc,
                                            std::uint32_t* accepted)
{
    auto* record = As<ConnectionRecord>(connection);
    // A block of 0 would never advance the loop, so it takes the base class's path, as do a
    // missing connection, client or send function.
    if (!record || !record->client || !f_.service_send || block == 0)
        return DeviceServices::AfcFileRefWriteBlocks(connection, ref, data, length, block, close, closeRc, accepted);
    *accepted = 0;
    if (close)
        *closeRc = AFC_MUX_ERROR;
    const auto* bytes = static_cast<const char*>(data);
    std::uint32_t taken = 0;
    int closeAnswer = AFC_MUX_ERROR;
    const int rc = Watched(connection, [&] {
        // Every write's header, then its bytes, and the close last. Small
        // bytes join the headers in one send; large ones go straight from
        // the caller's buffer, not copied.
        std::string packets;
        std::uint32_t writes = 0;
        for (std::uint32_t offset = 0; offset < length; offset += block, ++writes) {
            const std::uint32_t part = std::min(block, length - offset);
            AppendPacket(packets, ++record->packet, kAfcFileWrite, {ref}, part);
            // A write of 4096 bytes is appended after its header. One of 65536 bytes first flushes
            // what is queued, then goes straight from the caller's buffer.
            if (part <= kJoinedBytes) {
                packets.append(bytes + offset, part);
                continue;
            }
            if (!SendAll(record->service, packets.data(), packets.size())
                || !SendAll(record->service, bytes + offset, part))
                return AFC_MUX_ERROR;
            packets.clear();
        }
        if (close)
            AppendPacket(packets, ++record->packet, kAfcFileClose, {ref});
        if (!packets.empty() && !SendAll(record->service, packets.data(), packets.size()))
            return AFC_MUX_ERROR;
        // Every answer is read, in order, so the stream stays in step.
        int first = 0;
        std::uint32_t none = 0;
        for (std::uint32_t i = 0, offset = 0; i < writes; ++i, offset += block) {
            const int answer = ReceiveAnswer(record->service, nullptr, 0, &none);
            // A broken answer ends the reading at once, and the rest of the answers are left
            // unread.
            if (answer == AFC_MUX_ERROR)
                return answer;
            if (answer != 0 && first == 0)
                first = answer;
            if (first == 0)
                taken += std::min(block, length - offset);
        }
        if (close)
            closeAnswer = ReceiveAnswer(record->service, nullptr, 0, &none);
        return first;
    });
    *accepted = taken;
    // When the watchdog steps in, the close is reported as AFC_NO_REPLY, whatever its answer was.
    if (close)
        *closeRc = rc == AFC_NO_REPLY ? AFC_NO_REPLY : closeAnswer;
    return rc;
}

// Like the wrappers below for folder creation, rename and time setting, this passes one library
// call through Watched after the null check.
int LibIMobileDevice::AfcRemovePath(AfcConnection* connection, const char* path)
{
    if (!Client(connection))
        return kInvalidArgument;
    return Watched(connection, [&] { return f_.afc_remove_path(Client(connection), path); });
}

int LibIMobileDevice::AfcDirectoryCreate(AfcConnection* connection, const char* path)
{
    if (!Client(connection))
        return kInvalidArgument;
    return Watched(connection, [&] { return f_.afc_make_directory(Client(connection), path); });
}

int LibIMobileDevice::AfcRenamePath(AfcConnection* connection, const char* from, const char* to)
{
    if (!Client(connection))
        return kInvalidArgument;
    return Watched(connection, [&] { return f_.afc_rename_path(Client(connection), from, to); });
}

int LibIMobileDevice::AfcSetFileTime(AfcConnection* connection, const char* path, std::uint64_t nanoseconds)
{
    if (!Client(connection))
        return kInvalidArgument;
    return Watched(connection, [&] { return f_.afc_set_file_time(Client(connection), path, nanoseconds); });
}

} // namespace orvex
