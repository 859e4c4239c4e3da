/*
 * Implements the scripted device behind the device-services interface: a map from normalized paths
 * to nodes serves the directory, info, file and path calls, while public fields set by a test
 * inject errors and collect counters and a request log. Handles given to the plugin are the fake's
 * own objects cast to the library's opaque types: FakeDevice pointers from NewDevice, one-byte
 * allocations for services and connections, and heap Listing and Info records that the matching
 * Close calls delete. Calls that log to requests do so before checking Alive, so requests on a
 * dead connection still show. Open file refs keep their own position.
 */
#include "tests/plugin/FakeDeviceServices.h"

#include <algorithm>
#include <cstring>

namespace orvex::test {

namespace {

// Strips trailing slashes but keeps a lone root: "/var/item//" gives "/var/item", and "/" or "//"
// gives "/"; backslashes are left as they are.
std::string Normal(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Everything before the last slash, with the root for top-level and slash-free names: "/var/item"
// gives "/var", while "/f" and "f" both give "/".
std::string Parent(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

// devices_ owns each device for the fake's lifetime, so the pointer stays valid as a handle after
// Leave.
FakeDevice* FakeDeviceServices::NewDevice()
{
    devices_.push_back(std::make_unique<FakeDevice>());
    return devices_.back().get();
}

// Does nothing until NotificationSubscribe has stored a callback; the FakeDevice pointer travels
// as the AmDevice handle that the Device calls cast back.
void FakeDeviceServices::Notify(FakeDevice* device, int message)
{
    if (!callback_)
        return;
    DeviceNotification info{reinterpret_cast<AmDevice*>(device), message};
    callback_(&info, context_);
}

void FakeDeviceServices::Arrive(FakeDevice* device)
{
    Notify(device, DEVICE_CONNECTED);
}

void FakeDeviceServices::Leave(FakeDevice* device)
{
    Notify(device, DEVICE_GONE);
}

void FakeDeviceServices::CutConnections()
{
    // Only connections open at this moment are marked; ones opened later stay alive.
    cut_.insert(connections_.begin(), connections_.end());
}

void FakeDeviceServices::AddFolder(const std::string& path)
{
    // The same values AfcFileInfoOpen reports for a root that has no node of its own.
    files[Normal(path)] = FakeNode{"S_IFDIR", {}, 102, 0};
}

void FakeDeviceServices::AddFile(const std::string& path, const std::string& content)
{
    files[Normal(path)] = FakeNode{"S_IFREG", content, -1, 8};
}

std::string FakeDeviceServices::Load()
{
    ++loads;
    return missingLibrary;
}

int FakeDeviceServices::NotificationSubscribe(DeviceNotificationCallback callback, void* context)
{
    ++subscriptions;
    callback_ = callback;
    context_ = context;
    return subscribeResult;
}

int FakeDeviceServices::DeviceConnect(AmDevice* device)
{
    return reinterpret_cast<FakeDevice*>(device)->connectResult;
}

int FakeDeviceServices::DeviceIsPaired(AmDevice* device)
{
    return reinterpret_cast<FakeDevice*>(device)->paired;
}

int FakeDeviceServices::DeviceValidatePairing(AmDevice* device)
{
    return reinterpret_cast<FakeDevice*>(device)->validateResult;
}

int FakeDeviceServices::DeviceStartSession(AmDevice* device)
{
    return reinterpret_cast<FakeDevice*>(device)->sessionResult;
}

int FakeDeviceServices::DeviceStartService(AmDevice* device, const char* name, AmService** service)
{
    // The name is logged before any check, so refused and failing starts appear too, with "(null)"
    // for a null name.
    startedServices.push_back(name ? name : "(null)");
    auto* fake = reinterpret_cast<FakeDevice*>(device);
    if (fake && fake->unplugged)
        return -8; // the library's "mux error": the device cannot be reached
    if (!fake || !name || fake->refusedServices.count(name))
        return SERVICE_UNKNOWN;
    // A scripted error is consumed by the start that returns it, so the next start of that name
    // succeeds.
    if (auto error = fake->serviceErrors.find(name); error != fake->serviceErrors.end()) {
        int rc = error->second;
        fake->serviceErrors.erase(error);
        return rc;
    }
    *service = reinterpret_cast<AmService*>(new char);
    services_.insert(*service);
    return 0;
}

int FakeDeviceServices::AfcConnectionOpen(AmService* service, AfcConnection** connection)
{
    // The service handle is released even when the open then fails, and connectionsOpened counts
    // only successful opens.
    if (services_.erase(service))
        delete reinterpret_cast<char*>(service);
    if (connectionOpenResult != 0)
        return connectionOpenResult;
    *connection = reinterpret_cast<AfcConnection*>(new char);
    connections_.insert(*connection);
    ++connectionsOpened;
    return 0;
}

void FakeDeviceServices::AfcConnectionClose(AfcConnection* connection)
{
    // Unknown or already closed connections are ignored, so a double close counts once in
    // connectionsClosed.
    if (connections_.erase(connection)) {
        cut_.erase(connection); // a new connection may get the same address
        delete reinterpret_cast<char*>(connection);
        ++connectionsClosed;
    }
}

bool FakeDeviceServices::Alive(AfcConnection* connection) const
{
    // Null, unknown, cut or globally broken connections are all dead, and every AFC call that
    // checks this answers AFC_MUX_ERROR.
    return connection && connections_.count(connection) && !cut_.count(connection) && !connectionBroken;
}

// Lists only direct children of an already normalized folder, always after "." and "..": "/a/b/c"
// has parent "/a/b", so it does not show under "/a". An empty folder therefore yields two names,
// which AfcRemovePath relies on.
std::vector<std::string> FakeDeviceServices::Children(const std::string& folder) const
{
    std::vector<std::string> names{".", ".."};
    for (const auto& [path, node] : files) {
        if (path != "/" && Parent(path) == folder)
            names.push_back(path.substr(path.rfind('/') + 1));
    }
    return names;
}

int FakeDeviceServices::AfcDirectoryOpen(AfcConnection* connection, const char* path, AfcDirectory** directory)
{
    requests.push_back("list " + std::string(path));
    if (!Alive(connection))
        return AFC_MUX_ERROR;
    std::string folder = Normal(path);
    auto it = files.find(folder);
    // The root can be listed without a node; any other missing path is not found.
    if (folder != "/" && it == files.end())
        return AFC_OBJECT_NOT_FOUND;
    // An existing node that is not a folder answers AFC_OBJECT_IS_DIR.
    if (it != files.end() && it->second.type != "S_IFDIR")
        return AFC_OBJECT_IS_DIR;
    *directory = reinterpret_cast<AfcDirectory*>(new Listing{Children(folder), 0});
    return 0;
}

int FakeDeviceServices::AfcDirectoryRead(AfcConnection* connection, AfcDirectory* directory, const char** name)
{
    *name = nullptr;
    if (!Alive(connection))
        return AFC_MUX_ERROR;
    auto* listing = reinterpret_cast<Listing*>(directory);
    if (listing->next < listing->names.size())
        *name = listing->names[listing->next++].c_str();
    return 0;
}

void FakeDeviceServices::AfcDirectoryClose(AfcConnection*, AfcDirectory* directory)
{
    delete reinterpret_cast<Listing*>(directory);
}

int FakeDeviceServices::AfcFileInfoOpen(AfcConnection* connection, const char* path, AfcInfo** info)
{
    requests.push_back("info " + std::string(path));
    if (!Alive(connection))
        return AFC_MUX_ERROR;
    std::string key = Normal(path);
    // Scripted errors are looked up by normalized path and win over the real node.
    if (auto error = infoErrors.find(key); error != infoErrors.end())
        return error->second;
    auto it = files.find(key);
    if (it == files.end() && key != "/")
        return AFC_OBJECT_NOT_FOUND;
    FakeNode node = it == files.end() ? FakeNode{"S_IFDIR", {}, 102, 0} : it->second;
    // sizeOverride wins when not negative, so a folder from AddFolder reports "102", and a file
    // with content "12345" and no override reports "5".
    std::int64_t size = node.sizeOverride >= 0 ? node.sizeOverride : static_cast<std::int64_t>(node.content.size());
    auto* record = new Info;
    record->pairs = {{"st_size", std::to_string(size)},
                     {"st_blocks", std::to_string(node.blocks)},
                     {"st_nlink", "1"},
                     {"st_ifmt", node.type}};
    // st_mtime is added only after AfcSetFileTime or a script has set a nonzero time.
    if (node.mtime != 0)
        record->pairs.emplace_back("st_mtime", std::to_string(node.mtime));
    *info = reinterpret_cast<AfcInfo*>(record);
    return 0;
}

int FakeDeviceServices::AfcKeyValueRead(AfcInfo* info, const char** key, const char** value)
{
    auto* record = reinterpret_cast<Info*>(info);
    *key = nullptr;
    *value = nullptr;
    // Yields the pairs in order, then null key and value with result 0 at the end.
    if (record->next < record->pairs.size()) {
        *key = record->pairs[record->next].first.c_str();
        *value = record->pairs[record->next].second.c_str();
        ++record->next;
    }
    return 0;
}

void FakeDeviceServices::AfcKeyValueClose(AfcInfo* info)
{
    delete reinterpret_cast<Info*>(info);
}

int FakeDeviceServices::AfcFileRefOpen(AfcConnection* connection, const char* path, std::uint64_t mode,
                                       std::uint64_t* ref)
{
    requests.push_back("open " + std::string(path));
    if (!Alive(connection))
        return AFC_MUX_ERROR;
    std::string key = Normal(path);
    if (auto error = openErrors.find(key); error != openErrors.end())
        return error->second;
    auto it = files.find(key);
    // A folder is refused before the mode is looked at, so no mode opens one.
    if (it != files.end() && it->second.type == "S_IFDIR")
        return AFC_OBJECT_IS_DIR;
    if (mode == AFC_MODE_READ) {
        if (it == files.end())
            return AFC_OBJECT_NOT_FOUND;
    } else if (mode == AFC_MODE_WRITE) {
        // Write mode needs the parent to exist (the root always does) and replaces any node there
        // with a default file, dropping its content.
        if (Parent(key) != "/" && !files.count(Parent(key)))
            return AFC_OBJECT_NOT_FOUND;
        files[key] = FakeNode{};
    } else if (mode == AFC_MODE_UPDATE) {
        if (it == files.end())
            return AFC_OBJECT_NOT_FOUND;
    } else {
        // Any other mode answers 7 and allocates no ref.
        return 7;
    }
    *ref = nextRef_++;
    refs_[*ref] = OpenFile{key, mode};
    ++openFileRefs;
    return 0;
}

int FakeDeviceServices::AfcFileRefRead(AfcConnection* connection, std::uint64_t ref, void* buffer,
                                       std::uint32_t* length)
{
    requests.push_back("read");
    // at throws std::out_of_range for a ref that is not open.
    auto& file = refs_.at(ref);
    if (!Alive(connection)) {
        *length = 0;
        return AFC_MUX_ERROR;
    }
    const std::string& content = files[file.path].content;
    // The smallest of the request, readLimit and what is left: content "12345" at position 3 with
    // a request of 10 gives 2; a position past the end gives 0.
    std::size_t count = std::min<std::size_t>(std::min(*length, readLimit),
                                              content.size() - std::min(file.position, content.size()));
    // The limit counts bytes over all refs since ResetTransferCounts: with failReadAfter 4, 3
    // bytes served and 2 asked, 5 > 4 fails, while a read of 0 bytes at the limit still passes.
    if (failReadAfter >= 0 && bytesRead_ + static_cast<std::int64_t>(count) > failReadAfter) {
        file.failed = true;
        // Here length keeps the size the caller passed, and connectionBroken makes every later AFC
        // call fail.
        if (lyingRead) {
            // The connection broke in the middle of the DATA reply, and the
            // library still calls the read good: the tail is garbage.
            std::memset(buffer, 0xEE, count);
            file.position += count;
            bytesRead_ += static_cast<std::int64_t>(count);
            connectionBroken = true;
            return 0;
        }
        *length = 0;
        return readError;
    }
    std::memcpy(buffer, content.data() + file.position, count);
    file.position += count;
    bytesRead_ += static_cast<std::int64_t>(count);
    *length = static_cast<std::uint32_t>(count);
    return 0;
}

int FakeDeviceServices::AfcFileRefWrite(AfcConnection* connection, std::uint64_t ref, const void* buffer,
                                        std::uint32_t length)
{
    requests.push_back("write");
    auto& file = refs_.at(ref);
    if (!Alive(connection))
        return AFC_MUX_ERROR;
    // Counts accepted bytes over all refs since ResetTransferCounts, like the read limit.
    if (failWriteAfter >= 0 && bytesWritten_ + length > failWriteAfter) {
        file.failed = true;
        return writeError;
    }
    std::string& content = files[file.path].content;
    // Writing past the end pads with zero bytes: "ab" with position 5 and "xy" gives "ab", three
    // zeros, then "xy".
    if (content.size() < file.position)
        content.resize(file.position, '\0');
    // Overwrites in place and extends only past the end: "abcdef" at position 2 with "XY" gives
    // "abXYef".
    content.replace(file.position, std::min<std::size_t>(length, content.size() - file.position),
                    static_cast<const char*>(buffer), length);
    lowestWriteOffset = std::min(lowestWriteOffset, file.position);
    file.position += length;
    bytesWritten_ += length;
    return 0;
}

int FakeDeviceServices::AfcFileRefSeek(AfcConnection* connection, std::uint64_t ref, std::uint64_t offset)
{
    requests.push_back("seek");
    auto& file = refs_.at(ref);
    if (!Alive(connection))
        return AFC_MUX_ERROR;
    // Any offset is taken; a later read past the end returns 0 bytes and a write pads with zeros.
    file.position = static_cast<std::size_t>(offset);
    return 0;
}

int FakeDeviceServices::AfcFileRefClose(AfcConnection* connection, std::uint64_t ref)
{
    requests.push_back("close");
    // The ref is released and counted before the liveness check, so a close on a dead connection
    // still frees it.
    refs_.erase(ref);
    --openFileRefs;
    if (!Alive(connection))
        return AFC_MUX_ERROR;
    return closeResult;
}

int FakeDeviceServices::AfcRemovePath(AfcConnection* connection, const char* path)
{
    requests.push_back("remove " + std::string(path));
    if (!Alive(connection))
        return AFC_MUX_ERROR;
    std::string key = Normal(path);
    auto it = files.find(key);
    if (it == files.end())
        return AFC_OBJECT_NOT_FOUND;
    // More than "." and ".." means a folder with contents, which is refused with 1.
    if (Children(key).size() > 2)
        return 1;
    files.erase(it);
    return 0;
}

int FakeDeviceServices::AfcDirectoryCreate(AfcConnection* connection, const char* path)
{
    requests.push_back("mkdir " + std::string(path));
    if (!Alive(connection))
        return AFC_MUX_ERROR;
    std::string key = Normal(path);
    // An existing path answers 16; only one level is made, so a missing parent is not found.
    if (files.count(key))
        return 16;
    if (Parent(key) != "/" && !files.count(Parent(key)))
        return AFC_OBJECT_NOT_FOUND;
    AddFolder(key);
    return 0;
}

int FakeDeviceServices::AfcRenamePath(AfcConnection* connection, const char* from, const char* to)
{
    requests.push_back("rename " + std::string(from) + " " + to);
    if (!Alive(connection))
        return AFC_MUX_ERROR;
    // A scripted result of 0 or more is returned before any lookup, leaving files unchanged.
    if (renameResult >= 0)
        return renameResult;
    auto it = files.find(Normal(from));
    if (it == files.end())
        return AFC_OBJECT_NOT_FOUND;
    // As rename(2): a file never takes the place of a folder.
    if (auto target = files.find(Normal(to));
        target != files.end() && target->second.type == "S_IFDIR" && it->second.type != "S_IFDIR")
        return AFC_OBJECT_IS_DIR;
    // Only the node at that exact path moves; entries below a renamed folder keep their old paths,
    // and a file or folder already at the target is replaced unless the rule above refuses it.
    FakeNode node = it->second;
    files.erase(it);
    files[Normal(to)] = node;
    return 0;
}

int FakeDeviceServices::AfcSetFileTime(AfcConnection* connection, const char* path, std::uint64_t nanoseconds)
{
    requests.push_back("time " + std::string(path));
    if (!Alive(connection))
        return AFC_MUX_ERROR;
    auto it = files.find(Normal(path));
    if (it == files.end())
        return AFC_OBJECT_NOT_FOUND;
    // Stored as given, so the next AfcFileInfoOpen reports it as st_mtime.
    it->second.mtime = nanoseconds;
    return 0;
}

} // namespace orvex::test
