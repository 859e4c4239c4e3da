/*
 * Serves the AFC file protocol on one connection: Serve reads each 40-byte header, checks its
 * lengths against fixed limits, reads the header data and payload, lets the simulated device stall
 * the request or replace it with an injected status, then hands it to Dispatch. Dispatch maps each
 * operation code to a RootedFs call or to work on an open file, answering with a status, a single
 * value or a data packet that echoes the request's packet number. Open files live in files_ under
 * handles taken from nextHandle_, and FileOf finds one from the first eight bytes of the header
 * data. Any false return ends Serve, whether a write to the client failed or PassBytes cut a
 * transfer short to imitate a broken connection.
 */
#include "AfcService.h"

#include "tests/simdevice/program/AfcStatus.h"
#include "tests/simdevice/program/Log.h"
#include "tests/simdevice/program/SimulatedDevice.h"
#include "tests/simdevice/program/SocketIo.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace simdevice {

namespace {

// 8 magic bytes plus four 64-bit fields: entire length, this length, packet number and operation.
constexpr std::uint64_t kHeaderSize = 40;
// sizeof kMagic counts its NUL, so callers copy and compare exactly 8 bytes.
constexpr char kMagic[] = "CFA6LPAA";
// A path or two, or a handle and a few numbers.
constexpr std::uint64_t kMaxHeaderData = 64 * 1024;
// The client sends a whole write buffer as one packet.
constexpr std::uint64_t kMaxPayload = 64ull * 1024 * 1024;
// A read may give fewer bytes than asked for; clients ask again.
constexpr std::uint64_t kMaxReadReply = 8ull * 1024 * 1024;

// Dispatch handles only request codes; kStatus, kData, kFileOpenResult and kFileTellResult are
// used as reply operations, and a client sending one of them gets kNotSupported.
enum Operation : std::uint64_t {
    kStatus = 0x01,
    kData = 0x02,
    kReadDir = 0x03,
    kTruncate = 0x07,
    kRemovePath = 0x08,
    kMakeDir = 0x09,
    kGetFileInfo = 0x0A,
    kGetDevInfo = 0x0B,
    kFileOpen = 0x0D,
    kFileOpenResult = 0x0E,
    kFileRead = 0x0F,
    kFileWrite = 0x10,
    kFileSeek = 0x11,
    kFileTell = 0x12,
    kFileTellResult = 0x13,
    kFileClose = 0x14,
    kFileSetSize = 0x15,
    kRenamePath = 0x18,
    kFileLock = 0x1B,
    kMakeLink = 0x1C,
    kSetFileModTime = 0x1E,
};

// The NUL-terminated text at `offset`, or the rest when no NUL follows.
std::string_view TextAt(std::string_view data, std::size_t offset)
{
    if (offset >= data.size())
        return {};
    std::string_view rest = data.substr(offset);
    // find gives npos when no NUL follows, and min clamps it to the rest; with "ab\0cd", offset 0
    // gives "ab" and offset 3 gives "cd".
    return rest.substr(0, std::min(rest.find('\0'), rest.size()));
}

std::uint64_t NumberAt(std::string_view data, std::size_t offset)
{
    // Short data yields 0 rather than failing, so operations that need the number check
    // data.size() themselves.
    if (data.size() < offset + 8)
        return 0;
    return GetLe64(reinterpret_cast<const unsigned char*>(data.data() + offset));
}

// Each pair becomes key, NUL, value, NUL: {st_size, 10} gives "st_size\0" followed by "10\0".
std::string Joined(const KeyValues& pairs)
{
    std::string out;
    for (const auto& [key, value] : pairs) {
        out += key;
        out.push_back('\0');
        out += value;
        out.push_back('\0');
    }
    return out;
}

std::string Header(std::uint64_t entire, std::uint64_t thisLength, std::uint64_t packet, std::uint64_t operation)
{
    std::string header(kMagic, 8);
    PutLe64(header, entire);
    PutLe64(header, thisLength);
    PutLe64(header, packet);
    PutLe64(header, operation);
    return header;
}

} // namespace

// Handles one request per iteration until the peer goes away, a header is malformed or a reply
// cannot be sent.
void AfcService::Serve()
{
    for (;;) {
        unsigned char header[kHeaderSize];
        // End of stream or a read error before a full header ends the connection.
        if (!ReadExact(fd_, header, sizeof header))
            return;
        std::uint64_t entire = GetLe64(header + 8);
        std::uint64_t thisLength = GetLe64(header + 16);
        std::uint64_t packet = GetLe64(header + 24);
        std::uint64_t operation = GetLe64(header + 32);
        // The order matters: thisLength >= 40 and entire >= thisLength are checked before the two
        // subtractions, so neither can wrap below zero; with entire 50 and this 60 the check stops
        // before entire - thisLength is ever computed.
        if (std::memcmp(header, kMagic, 8) != 0 || thisLength < kHeaderSize || entire < thisLength
            || thisLength - kHeaderSize > kMaxHeaderData || entire - thisLength > kMaxPayload) {
            Log("afc: malformed packet header, closing the connection");
            return;
        }
        // Allocation only after the limits hold, so one request buffers at most 64 KiB of header
        // data plus 64 MiB of payload.
        std::string data(thisLength - kHeaderSize, '\0');
        std::string payload(entire - thisLength, '\0');
        if (!ReadExact(fd_, data.data(), data.size()) || !ReadExact(fd_, payload.data(), payload.size()))
            return;
        // Both device_ calls run after the whole packet has been read, so a stall or an injected
        // failure never leaves unread request bytes in the stream.
        device_.WaitIfStalled();
        // An injected status is sent in place of doing the operation, and the connection keeps
        // serving.
        if (std::optional<std::uint64_t> status = device_.TakeFailure(operation)) {
            Log("afc: failing operation " + std::to_string(operation) + " with " + std::to_string(*status));
            if (!SendStatus(packet, *status))
                return;
            continue;
        }
        if (!Dispatch(packet, operation, data, payload))
            return;
    }
}

bool AfcService::Dispatch(std::uint64_t packet, std::uint64_t operation, std::string_view data,
                          std::string_view payload)
{
    const RootedFs& fs = fs_;
    switch (operation) {
    case kReadDir: {
        std::vector<std::string> names;
        // A nonzero status from the file system is sent back on its own, with no data.
        if (std::uint64_t status = fs.ReadDir(TextAt(data, 0), device_.Config().order, names))
            return SendStatus(packet, status);
        std::string out;
        for (const std::string& name : names) {
            out += name;
            out.push_back('\0');
        }
        return SendData(packet, out);
    }
    case kGetFileInfo: {
        std::string_view path = TextAt(data, 0);
        KeyValues info;
        if (std::uint64_t status = fs.FileInfo(path, info))
            return SendStatus(packet, status);
        // When the path normalises and the device fakes a format for it, only the st_ifmt value is
        // replaced; other keys keep what FileInfo gave.
        if (std::optional<std::string> normal = RootedFs::Normalise(path)) {
            if (std::optional<std::string> format = device_.FakeFormat(*normal)) {
                for (auto& [key, value] : info) {
                    if (key == "st_ifmt")
                        value = *format;
                }
            }
        }
        return SendData(packet, Joined(info));
    }
    case kGetDevInfo: {
        KeyValues info;
        if (std::uint64_t status = fs.DeviceInfo(device_.Config().productType, info))
            return SendStatus(packet, status);
        return SendData(packet, Joined(info));
    }
    case kFileOpen: {
        // The first 8 bytes are the open mode passed to fs.Open; the path starts at offset 8.
        if (data.size() < 8)
            return SendStatus(packet, afc::kInvalidArg);
        std::string_view path = TextAt(data, 8);
        std::optional<std::string> normal = RootedFs::Normalise(path);
        // A path with a faked format is refused before the file system is touched.
        if (normal && device_.FakeFormat(*normal))
            return SendStatus(packet, afc::kWrongType);
        UniqueFd file;
        if (std::uint64_t status = fs.Open(path, NumberAt(data, 0), file))
            return SendStatus(packet, status);
        // Handles only count up within a connection, so a closed handle's number is not handed out
        // again.
        std::uint64_t handle = nextHandle_++;
        files_.emplace(handle, std::move(file));
        return SendValue(packet, kFileOpenResult, handle);
    }
    case kFileRead: {
        // Header data is the handle at offset 0 and the length to read at offset 8.
        int file = FileOf(data);
        if (file < 0 || data.size() < 16)
            return SendStatus(packet, afc::kInvalidArg);
        return ReadFile(packet, file, NumberAt(data, 8));
    }
    case kFileWrite: {
        int file = FileOf(data);
        if (file < 0)
            return SendStatus(packet, afc::kInvalidArg);
        return WriteFile(packet, file, payload);
    }
    case kFileClose: {
        // erase returns how many entries it removed, so an unknown or already closed handle gets
        // kInvalidArg.
        if (data.size() < 8 || files_.erase(NumberAt(data, 0)) == 0)
            return SendStatus(packet, afc::kInvalidArg);
        return SendStatus(packet, afc::kSuccess);
    }
    case kFileSeek: {
        int file = FileOf(data);
        // whence 0, 1 and 2 map to SEEK_SET, SEEK_CUR and SEEK_END; anything above 2 is rejected.
        std::uint64_t whence = NumberAt(data, 8);
        if (file < 0 || data.size() < 24 || whence > 2)
            return SendStatus(packet, afc::kInvalidArg);
        // The offset is taken as signed, so 0xFFFFFFFFFFFFFFF6 means -10, a seek backwards.
        auto offset = static_cast<off_t>(static_cast<std::int64_t>(NumberAt(data, 16)));
        int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
        if (::lseek(file, offset, how) < 0)
            return SendStatus(packet, RootedFs::StatusFromErrno(errno));
        return SendStatus(packet, afc::kSuccess);
    }
    case kFileTell: {
        int file = FileOf(data);
        if (file < 0)
            return SendStatus(packet, afc::kInvalidArg);
        // Seeking by 0 from the current position returns the position without moving it.
        off_t position = ::lseek(file, 0, SEEK_CUR);
        if (position < 0)
            return SendStatus(packet, RootedFs::StatusFromErrno(errno));
        return SendValue(packet, kFileTellResult, static_cast<std::uint64_t>(position));
    }
    case kFileSetSize: {
        int file = FileOf(data);
        if (file < 0 || data.size() < 16)
            return SendStatus(packet, afc::kInvalidArg);
        if (::ftruncate(file, static_cast<off_t>(NumberAt(data, 8))) != 0)
            return SendStatus(packet, RootedFs::StatusFromErrno(errno));
        return SendStatus(packet, afc::kSuccess);
    }
    case kFileLock: {
        int file = FileOf(data);
        // Only the handle is checked; the file itself is not touched.
        return SendStatus(packet, file < 0 ? afc::kInvalidArg : afc::kSuccess);
    }
    case kTruncate:
        if (data.size() < 8)
            return SendStatus(packet, afc::kInvalidArg);
        // Size comes first at offset 0 and the path after it at offset 8.
        return SendStatus(packet, fs.Truncate(TextAt(data, 8), NumberAt(data, 0)));
    case kRemovePath: return SendStatus(packet, fs.Remove(TextAt(data, 0)));
    case kMakeDir: return SendStatus(packet, fs.MakeDir(TextAt(data, 0)));
    case kRenamePath: {
        std::string_view from = TextAt(data, 0);
        // The second path starts after the first one's NUL; with "a\0b\0" from is "a" and to is
        // read at offset 2 as "b", and a first path with no NUL leaves to empty.
        std::string_view to = TextAt(data, from.size() + 1);
        if (from.empty() || to.empty())
            return SendStatus(packet, afc::kInvalidArg);
        return SendStatus(packet, fs.Rename(from, to));
    }
    case kMakeLink: {
        if (data.size() < 8)
            return SendStatus(packet, afc::kInvalidArg);
        std::string_view target = TextAt(data, 8);
        // The link name follows the target's NUL, after the 8-byte number at offset 0 that
        // fs.MakeLink receives.
        std::string_view link = TextAt(data, 8 + target.size() + 1);
        if (target.empty() || link.empty())
            return SendStatus(packet, afc::kInvalidArg);
        return SendStatus(packet, fs.MakeLink(NumberAt(data, 0), target, link));
    }
    case kSetFileModTime:
        if (data.size() < 8)
            return SendStatus(packet, afc::kInvalidArg);
        return SendStatus(packet, fs.SetModTime(TextAt(data, 8), NumberAt(data, 0)));
    default:
        Log("afc: unsupported operation " + std::to_string(operation));
        return SendStatus(packet, afc::kNotSupported);
    }
}

// Returns -1 for short data or an unknown handle; the descriptor stays owned by files_.
int AfcService::FileOf(std::string_view data) const
{
    if (data.size() < 8)
        return -1;
    auto it = files_.find(NumberAt(data, 0));
    return it == files_.end() ? -1 : it->second.Get();
}

bool AfcService::ReadFile(std::uint64_t packet, int file, std::uint64_t length)
{
    // Caps the reply at 8 MiB, so a request for 2^62 bytes reads at most that much, and the loop
    // also stops early at end of file.
    std::string bytes(std::min(length, kMaxReadReply), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(file, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SendStatus(packet, afc::kReadError);
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    // When PassBytes allows fewer bytes than were read, the header still announces all of them but
    // only the allowed prefix is sent, then false ends Serve.
    std::uint64_t allowed = device_.PassBytes(got);
    if (allowed < got) {
        // The header promises every byte; the connection ends before them.
        Log("afc: breaking the connection after " + std::to_string(allowed) + " bytes of a read");
        std::string partial = Header(kHeaderSize + got, kHeaderSize, packet, kData);
        partial.append(bytes, 0, allowed);
        (void)WriteAll(fd_, partial);
        return false;
    }
    return SendData(packet, bytes);
}

bool AfcService::WriteFile(std::uint64_t packet, int file, std::string_view bytes)
{
    // Only the allowed prefix of the payload is written; if it is shorter than the payload, no
    // reply is sent and the connection ends.
    std::uint64_t allowed = device_.PassBytes(bytes.size());
    std::string_view pass = bytes.substr(0, allowed);
    while (!pass.empty()) {
        ssize_t n = ::write(file, pass.data(), pass.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SendStatus(packet, errno == ENOSPC || errno == EDQUOT ? afc::kNoSpace : afc::kWriteError);
        pass.remove_prefix(static_cast<std::size_t>(n));
    }
    if (allowed < bytes.size()) {
        Log("afc: breaking the connection after " + std::to_string(allowed) + " bytes of a write");
        return false;
    }
    return SendStatus(packet, afc::kSuccess);
}

bool AfcService::SendStatus(std::uint64_t packet, std::uint64_t status)
{
    return SendValue(packet, kStatus, status);
}

bool AfcService::SendValue(std::uint64_t packet, std::uint64_t operation, std::uint64_t value)
{
    // The value rides as header data, so both lengths are 48 and there is no payload.
    std::string reply = Header(kHeaderSize + 8, kHeaderSize + 8, packet, operation);
    PutLe64(reply, value);
    return WriteAll(fd_, reply);
}

bool AfcService::SendData(std::uint64_t packet, std::string_view bytes)
{
    // Data goes as payload: this length stays 40 and entire length adds the byte count.
    std::string reply = Header(kHeaderSize + bytes.size(), kHeaderSize, packet, kData);
    reply.append(bytes);
    return WriteAll(fd_, reply);
}

} // namespace simdevice
