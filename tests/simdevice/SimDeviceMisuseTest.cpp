// Hostile and broken clients: malformed usbmuxd, lockdownd and AFC packets,
// oversized lengths, clients that vanish mid-packet or hold connections open.
// The simulator answers what it can, drops what it cannot parse, and keeps
// serving everyone else.
#include "tests/simdevice/AfcTestClient.h"
#include "tests/simdevice/SimDevice.h"

#include <gtest/gtest.h>

#include <plist/plist.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <usbmuxd.h>

#include <cerrno>
#include <cstring>

namespace drovik::test {
namespace {

// Service ports the tests ask the simulator to connect to; MuxConnect swaps their two bytes before
// putting them in the request.
constexpr uint16_t kLockdownPort = 62078;
constexpr uint16_t kAfcPort = 49200;

// Appends the low `bytes` bytes of value, least significant first; 0x0102 with bytes 4 appends 02
// 01 00 00.
void PutLe(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Reads from the highest byte down so the first byte ends up least significant, the inverse of
// PutLe; the caller must make sure in holds offset + bytes bytes.
uint64_t GetLe(const std::string& in, std::size_t offset, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[offset + i]);
    return value;
}

// A bare socket to the simulator's usbmuxd endpoint that sends exactly the bytes it is given, so
// tests can build packets a library never would; after a Connect with result 0 the tests keep
// using the same socket to talk to the device service.
class RawClient {
public:
    explicit RawClient(const std::string& address)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        // The address must start with a five-character prefix, and the rest plus its NUL must fit
        // in sun_path, since memcpy copies path.size() + 1 bytes unchecked.
        std::string path = address.substr(5); // after "UNIX:"
        std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            throw std::runtime_error("cannot connect to the simulator");
        timeval timeout{5, 0}; // a bound for a broken test, never reached when it passes
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void Send(const std::string& bytes)
    {
        // MSG_NOSIGNAL turns a send to an already closed peer into an error instead of a SIGPIPE
        // that would kill the test process; the ASSERT only returns from Send.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // Exactly n bytes, or fewer when the simulator closed the connection.
    std::string Receive(std::size_t n)
    {
        std::string out;
        char buffer[4096];
        while (out.size() < n) {
            // Asks only for the bytes still missing, so bytes of a following packet stay in the
            // socket for the next call.
            ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, n - out.size()), 0);
            // 0 is an orderly close; a negative value is an error or the 5-second receive timeout,
            // and both end the loop with a short result.
            if (got <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }
    // True when the simulator has closed its end (a reset counts: closing
    // with unread input sends one).
    bool Closed()
    {
        char c;
        ssize_t got = ::recv(fd_, &c, 1, 0);
        // EAGAIN or EWOULDBLOCK means the receive timeout ran out with the peer still open, so
        // that counts as not closed; a byte that does arrive also counts as not closed and is
        // consumed.
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    // Frames body behind a 16-byte header of four little-endian 32-bit words; message defaults to
    // 8, the value every plist request in these tests uses.
    void SendMux(const std::string& body, uint32_t message = 8)
    {
        std::string packet;
        // The length word counts the header too: a 100-byte body is announced as 116.
        PutLe(packet, 16 + body.size(), 4);
        PutLe(packet, 1, 4);
        PutLe(packet, message, 4);
        PutLe(packet, 7, 4);
        Send(packet + body);
    }
    // The Result number of the reply, -1 when none came.
    int64_t MuxResult()
    {
        std::string header = Receive(16);
        if (header.size() != 16)
            return -1;
        // The reply's length word includes its own 16-byte header, so the body is that value less
        // 16.
        std::string body = Receive(GetLe(header, 0, 4) - 16);
        plist_t dict = nullptr;
        // A body that is not XML leaves dict null, which makes the result -1 just like a missing
        // Number key.
        plist_from_xml(body.data(), static_cast<uint32_t>(body.size()), &dict);
        plist_t number = dict ? plist_dict_get_item(dict, "Number") : nullptr;
        uint64_t value = 0;
        if (number)
            plist_get_uint_val(number, &value);
        plist_free(dict);
        return number ? static_cast<int64_t>(value) : -1;
    }
    int64_t MuxConnect(uint64_t deviceId, uint16_t port)
    {
        // Swaps the two bytes of the port: 62078 (0xF27E) is sent as 0x7EF2, that is 32498.
        uint16_t swapped = static_cast<uint16_t>((port >> 8) | (port << 8));
        SendMux(Request("Connect", "<key>DeviceID</key><integer>" + std::to_string(deviceId)
                                       + "</integer><key>PortNumber</key><integer>" + std::to_string(swapped)
                                       + "</integer>"));
        return MuxResult();
    }

    // more is pasted unescaped inside the dict, so callers pass ready-made key and value XML.
    static std::string Request(const std::string& type, const std::string& more = "")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>MessageType</key><string>"
               + type + "</string>" + more + "</dict></plist>";
    }

private:
    int fd_ = -1;
};

// Each test gets a fresh simulator holding a ten-byte file and the usbmuxd handle of its default
// device.
class SimDeviceMisuseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ExpectHealthy reads this file back, so its content must match the string compared there.
        WriteFile(sim.Root(SimDevice::kUdid) / "small", "0123456789");
        usbmuxd_device_info_t info{};
        // The lookup returns 1 when the UDID is found; the handle becomes the DeviceID of Connect
        // requests.
        ASSERT_EQ(usbmuxd_get_device_by_udid(SimDevice::kUdid, &info), 1);
        deviceId = info.handle;
    }

    // The simulator still runs and a well-behaved client gets its file.
    void ExpectHealthy()
    {
        // An ASSERT failure here ends only this helper; the calling test still records the
        // failure.
        ASSERT_TRUE(sim.Running());
        AfcTestClient afc(SimDevice::kUdid);
        std::string bytes;
        EXPECT_EQ(afc.ReadAll("/small", bytes), AFC_E_SUCCESS);
        EXPECT_EQ(bytes, "0123456789");
    }

    SimDevice sim;
    uint32_t deviceId = 0;
};

TEST_F(SimDeviceMisuseTest, BrokenUsbmuxdHeadersEndOnlyTheirConnection)
{
    struct Case {
        const char* what;
        uint32_t length;
        std::string extra;
    };
    // Length 0 and 15 are below the 16-byte header, 0xffffffff and 1048577 are above a 1 MiB
    // limit, and the last case announces 1000 bytes but sends only five.
    for (const Case& c :
         {Case{"length 0", 0, ""}, Case{"shorter than the header", 15, ""}, Case{"4 GiB", 0xffffffffu, ""},
          Case{"just over the limit", (1u << 20) + 1, ""}, Case{"body cut short", 1000, "<?xml"}}) {
        RawClient client(sim.SocketAddress());
        std::string packet;
        PutLe(packet, c.length, 4);
        PutLe(packet, 1, 4);
        PutLe(packet, 8, 4);
        PutLe(packet, 1, 4);
        client.Send(packet + c.extra);
        // The cut-short body is not checked for closing: the simulator still waits for the other
        // 995 bytes, and the client's destructor hangs up at the end of the iteration.
        if (c.extra.empty()) {
            EXPECT_TRUE(client.Closed()) << c.what;
        }
    }
    {
        RawClient client(sim.SocketAddress());
        // Three of the sixteen header bytes, then the destructor closes the socket.
        client.Send(std::string("\x20\x00\x00", 3)); // half a header, then gone
    }
    // Every broken connection above must have left the simulator serving a normal client.
    ExpectHealthy();
}

TEST_F(SimDeviceMisuseTest, BadUsbmuxdRequestsGetResults)
{
    struct Case {
        const char* what;
        std::string body;
        uint32_t message;
        int64_t result;
    };
    const std::string array = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
    for (const Case& c : {
             // Each request the simulator cannot read as a plist dictionary with a known
             // MessageType is expected to get Result 1 on a reply, not a dropped connection; only
             // the unknown pair record gets 2.
             Case{"not a plist", "garbage\x01\x02", 8, 1},
             Case{"broken XML", "<?xml version=\"1.0\"?><plist><dict><key>Messa", 8, 1},
             Case{"binary plist", std::string("bplist00\xd0\x08", 10), 8, 1},
             Case{"not a dictionary", array, 8, 1},
             Case{"binary protocol", "", 3, 1},
             Case{"unknown message", RawClient::Request("Explode"), 8, 1},
             Case{"no message type", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>", 8, 1},
             Case{"unknown pair record",
                  RawClient::Request("ReadPairRecord", "<key>PairRecordID</key><string>x</string>"), 8, 2},
         }) {
        RawClient client(sim.SocketAddress());
        client.SendMux(c.body, c.message);
        EXPECT_EQ(client.MuxResult(), c.result) << c.what;
    }
    {
        RawClient client(sim.SocketAddress());
        // deviceId + 1000 matches no device of this simulator, which is expected to give Result 2.
        EXPECT_EQ(client.MuxConnect(deviceId + 1000, kLockdownPort), 2);
    }
    {
        RawClient client(sim.SocketAddress());
        // Port 22 is not one of the simulator's service ports; the expected Result is 3.
        EXPECT_EQ(client.MuxConnect(deviceId, 22), 3);
    }
    {
        RawClient client(sim.SocketAddress());
        // DeviceID as a string instead of an integer is expected to give the same Result as a
        // device that does not exist.
        client.SendMux(RawClient::Request("Connect", "<key>DeviceID</key><string>1</string>"));
        EXPECT_EQ(client.MuxResult(), 2);
    }
    ExpectHealthy();
}

TEST_F(SimDeviceMisuseTest, BrokenLockdownPacketsCloseThePipe)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Lockdown frames are a 4-byte big-endian length and then the plist: "\0\0\0\x05hello"
    // announces the five bytes of hello.
    for (const Case& c :
         {Case{"length 0", std::string(4, '\0')}, Case{"4 GiB", "\xff\xff\xff\xff"},
          Case{"not a plist", std::string("\0\0\0\x05hello", 9)},
          Case{"not a dictionary", std::string("\0\0\0\x2c", 4) + "<?xml version=\"1.0\"?><plist><array/></plist>"}}) {
        RawClient client(sim.SocketAddress());
        // Connect must answer 0 before the following bytes reach the lockdown service instead of
        // usbmuxd.
        ASSERT_EQ(client.MuxConnect(deviceId, kLockdownPort), 0);
        client.Send(c.bytes);
        EXPECT_TRUE(client.Closed()) << c.what;
    }
    {
        RawClient client(sim.SocketAddress());
        ASSERT_EQ(client.MuxConnect(deviceId, kLockdownPort), 0);
        // Announces 0x1000 = 4096 body bytes but sends five before the socket closes.
        client.Send(std::string("\0\0\x10\0<?xml", 9)); // then gone mid-body
    }
    ExpectHealthy();
}

TEST_F(SimDeviceMisuseTest, BrokenAfcPacketsCloseTheConnection)
{
    // Builds a 40-byte AFC header: 8 magic bytes, then entire length, this length, packet number 1
    // and operation as 64-bit little-endian values.
    auto header = [](const std::string& magic, uint64_t entire, uint64_t thisLength, uint64_t operation) {
        std::string h = magic;
        PutLe(h, entire, 8);
        PutLe(h, thisLength, 8);
        PutLe(h, 1, 8);
        PutLe(h, operation, 8);
        return h;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c : {Case{"wrong magic", header("CFA6LPAX", 40, 40, 3)},
                          Case{"this length below the header", header("CFA6LPAA", 40, 39, 3)},
                          Case{"entire below this", header("CFA6LPAA", 50, 60, 3)},
                          Case{"huge payload", header("CFA6LPAA", 1ull << 40, 40, 0x10)},
                          Case{"huge header data", header("CFA6LPAA", 1ull << 30, 1ull << 30, 3)},
                          Case{"lengths that wrap", header("CFA6LPAA", ~0ull, ~0ull - 10, 3)}}) {
        RawClient client(sim.SocketAddress());
        ASSERT_EQ(client.MuxConnect(deviceId, kAfcPort), 0);
        client.Send(c.bytes);
        EXPECT_TRUE(client.Closed()) << c.what;
    }
    {
        RawClient client(sim.SocketAddress());
        ASSERT_EQ(client.MuxConnect(deviceId, kAfcPort), 0);
        // Announces 4000 - 40 = 3960 payload bytes and sends only 7 before closing.
        client.Send(header("CFA6LPAA", 4000, 40, 0x10) + "partial"); // then gone mid-payload
    }
    ExpectHealthy();
}

TEST_F(SimDeviceMisuseTest, OddAfcRequestsGetStatuses)
{
    RawClient client(sim.SocketAddress());
    ASSERT_EQ(client.MuxConnect(deviceId, kAfcPort), 0);
    // Sends one request with packet number 9 and no payload, reads the 40-byte reply header and
    // its body, and returns the reply's operation with the body.
    auto request = [&](uint64_t operation, const std::string& data) {
        std::string h = "CFA6LPAA";
        PutLe(h, 40 + data.size(), 8);
        PutLe(h, 40 + data.size(), 8);
        PutLe(h, 9, 8);
        PutLe(h, operation, 8);
        client.Send(h + data);
        std::string reply = client.Receive(40);
        EXPECT_EQ(reply.size(), 40u);
        EXPECT_EQ(GetLe(reply, 24, 8), 9u); // the request's packet number
        // The reply's entire length at offset 8 includes the 40-byte header.
        std::string body = client.Receive(GetLe(reply, 8, 8) - 40);
        return std::make_pair(GetLe(reply, 32, 8), body);
    };
    auto number = [](uint64_t v) {
        std::string s;
        PutLe(s, v, 8);
        return s;
    };
    // Status 7 for a handle that was never opened, and for data too short.
    EXPECT_EQ(request(0x0F, number(99) + number(10)), std::make_pair(uint64_t(1), number(7)));
    EXPECT_EQ(request(0x0D, "abc"), std::make_pair(uint64_t(1), number(7)));
    EXPECT_EQ(request(0x14, ""), std::make_pair(uint64_t(1), number(7)));
    // Unknown operation: not supported.
    EXPECT_EQ(request(0x99, ""), std::make_pair(uint64_t(1), number(15)));
    // A path without its NUL is read to the end of the data.
    auto [operation, names] = request(0x03, "/private");
    EXPECT_EQ(operation, 2u);
    // Names come NUL-separated, starting with "." and "..".
    EXPECT_EQ(names.substr(0, 5), std::string(".\0..\0", 5));
    // A read asking for far more than there is gives what there is.
    auto [opened, handle] = request(0x0D, number(1) + "/small" + std::string(1, '\0'));
    ASSERT_EQ(opened, 0x0Eu);
    // The handle bytes are reused as they came; the simulator caps the 2^62 length and reads until
    // end of file, so all ten bytes come back.
    auto [kind, bytes] = request(0x0F, handle + number(1ull << 62));
    EXPECT_EQ(kind, 2u);
    EXPECT_EQ(bytes, "0123456789");
    ExpectHealthy();
}

TEST_F(SimDeviceMisuseTest, StuckClientsHoldUpNoOne)
{
    std::vector<std::unique_ptr<RawClient>> stuck;
    for (int i = 0; i < 40; ++i) {
        stuck.push_back(std::make_unique<RawClient>(sim.SocketAddress()));
        // Even clients announce a 64-byte usbmuxd packet and send 5 of its 16 header bytes; odd
        // clients reach the AFC service and send 6 of the 8 magic bytes.
        if (i % 2 == 0)
            stuck.back()->Send(std::string("\x40\0\0\0\x01", 5));
        else {
            ASSERT_EQ(stuck.back()->MuxConnect(deviceId, kAfcPort), 0);
            stuck.back()->Send("CFA6LP");
        }
    }
    // A normal client must be served while all 40 stuck connections stay open.
    ExpectHealthy();
    // Detaching also frees the pipes that were stuck mid-packet.
    sim.Detach(SimDevice::kUdid);
    // Only odd clients are checked: even ones never reached a device, so detaching has nothing of
    // theirs to close.
    for (int i = 1; i < 40; i += 2)
        EXPECT_TRUE(stuck[i]->Closed());
}

} // namespace
} // namespace drovik::test
