/*
 * Serves the usbmuxd requests of one client socket. Each request is a 16-byte little-endian header
 * followed by an XML dictionary, and each answer goes back with the request's tag. Serve loops
 * until a read or write fails. Listen hands the socket to the registry for events and then only
 * drains it. Connect registers the socket as a pipe to a device, hands it to LockdownService or
 * AfcService, and ends the connection when that service returns. Reply is the single write path
 * for every answer.
 */
#include "MuxConnection.h"

#include "tests/simdevice/program/AfcService.h"
#include "tests/simdevice/program/DeviceRegistry.h"
#include "tests/simdevice/program/LockdownService.h"
#include "tests/simdevice/program/Log.h"
#include "tests/simdevice/program/MuxMessages.h"
#include "tests/simdevice/program/ServicePorts.h"
#include "tests/simdevice/program/SocketIo.h"

#include <sys/socket.h>

namespace simdevice {

void MuxConnection::Serve()
{
    const int fd = socket_.Get();
    for (;;) {
        unsigned char header[kMuxHeaderSize];
        if (!ReadExact(fd, header, sizeof header))
            return;
        // Header layout: offset 0 is the total length including these 16 bytes, offset 4 (the
        // version) is not checked, offset 8 is the message type, and offset 12 is the tag that
        // every reply echoes.
        std::uint32_t length = GetLe32(header);
        std::uint32_t message = GetLe32(header + 8);
        std::uint32_t tag = GetLe32(header + 12);
        // A length under 16 would make the body size below wrap around, and the cap stops a huge
        // allocation. Either case closes the connection, because the stream can no longer be
        // framed.
        if (length < kMuxHeaderSize || length > kMuxMaxMessage) {
            Log("usbmuxd: refused a message of " + std::to_string(length) + " bytes");
            return;
        }
        std::string body(length - kMuxHeaderSize, '\0');
        if (!ReadExact(fd, body.data(), body.size()))
            return;
        // Any message type other than plist yields an empty Plist. It then takes the malformed
        // branch, which answers BadCommand and keeps reading.
        Plist request = message == kMuxPlistMessage ? Plist::ParseXmlDict(body) : Plist();
        if (!request.Valid()) {
            Log("usbmuxd: malformed message");
            if (!Reply(MuxResult(kMuxBadCommand), tag))
                return;
            continue;
        }
        // A missing or non-string MessageType becomes empty, which falls through to the final
        // BadCommand branch.
        std::string type = request.String("MessageType").value_or("");
        Log("usbmuxd: " + type);
        if (type == "ListDevices") {
            plist_t list = plist_new_array();
            for (const auto& device : registry_.All()) {
                // Devices whose DeviceId is 0 are left out of the list.
                if (std::uint32_t id = device->DeviceId(); id != 0)
                    plist_array_append_item(list, MuxDeviceRecord(*device, id).Release());
            }
            Plist reply = Plist::NewDict();
            reply.SetNode("DeviceList", Plist(list));
            if (!Reply(reply, tag))
                return;
        } else if (type == "Listen") {
            // StopListening runs even when StartListening refused, and the connection ends either
            // way.
            if (registry_.StartListening(fd, tag)) {
                // The client only reads from now on; its hanging up ends this.
                char ignored[256];
                // Incoming bytes are discarded. The loop ends when recv returns 0 on hang-up, or a
                // negative value on error.
                while (::recv(fd, ignored, sizeof ignored, 0) > 0) {}
            }
            registry_.StopListening(fd);
            return;
        } else if (type == "Connect") {
            if (!Connect(request, tag))
                return;
        } else if (type == "ReadPairRecord") {
            if (!ReadPairRecord(request, tag))
                return;
        } else if (type == "ReadBUID") {
            Plist reply = Plist::NewDict();
            reply.SetString("BUID", registry_.SystemBuid());
            if (!Reply(reply, tag))
                return;
        } else if (type == "SavePairRecord" || type == "DeletePairRecord") {
            // Pair records are never stored: saving and deleting only report success.
            if (!Reply(MuxResult(kMuxOk), tag))
                return;
        } else {
            if (!Reply(MuxResult(kMuxBadCommand), tag))
                return;
        }
    }
}

bool MuxConnection::Reply(const Plist& body, std::uint32_t tag)
{
    // One write: the client reads header and body with single reads.
    return WriteAll(socket_.Get(), MuxPacket(body, tag));
}

bool MuxConnection::Connect(const Plist& request, std::uint32_t tag)
{
    // A missing or non-integer key becomes 0, which then fails the device lookup or the port
    // match.
    std::uint64_t id = request.Uint("DeviceID").value_or(0);
    std::uint64_t swapped = request.Uint("PortNumber").value_or(0);
    // The client stores htons(port) as a plain number.
    auto port = static_cast<std::uint16_t>(((swapped & 0xff) << 8) | ((swapped >> 8) & 0xff));
    // IDs wider than 32 bits cannot match any device and are answered like an unknown device.
    auto device = id <= UINT32_MAX ? registry_.FindAttached(static_cast<std::uint32_t>(id)) : nullptr;
    if (!device)
        return Reply(MuxResult(kMuxBadDevice), tag);
    bool lockdown = port == kLockdownPort;
    // AFC ports are accepted only when the device's configuration enables AFC. kAfc2Port
    // additionally needs the jailbroken flag.
    bool afc = device->Config().afc && (port == kAfcPort || (port == kAfc2Port && device->Config().jailbroken));
    if (!lockdown && !afc)
        return Reply(MuxResult(kMuxConnectionRefused), tag);
    const int fd = socket_.Get();
    // A failed RegisterPipe is reported as BadDevice, the same as an unknown ID.
    if (!device->RegisterPipe(fd, static_cast<std::uint32_t>(id)))
        return Reply(MuxResult(kMuxBadDevice), tag);
    Log("usbmuxd: connected to port " + std::to_string(port) + " of " + device->Udid());
    // The OK result must reach the client before the service starts its own protocol on the same
    // socket.
    if (Reply(MuxResult(kMuxOk), tag)) {
        if (lockdown)
            LockdownService(*device, fd).Serve();
        else
            AfcService(*device, fd, device->AfcFs(port == kAfc2Port)).Serve();
    }
    // Runs whether the reply failed or the service ended, so the pipe never stays registered after
    // this call.
    device->UnregisterPipe(fd);
    return false; // the pipe is over: so is the connection
}

bool MuxConnection::ReadPairRecord(const Plist& request, std::uint32_t tag)
{
    auto device = registry_.Find(request.String("PairRecordID").value_or(""));
    // An unknown PairRecordID and an unpaired device both get BadDevice, so the client receives no
    // record.
    if (!device || device->CurrentPairing() == Pairing::Unpaired)
        return Reply(MuxResult(kMuxBadDevice), tag);
    Plist record = Plist::NewDict();
    record.SetString("HostID", device->PairRecordHostId());
    record.SetString("SystemBUID", registry_.SystemBuid());
    // The same fixed value is sent for every device.
    record.SetString("WiFiMACAddress", "02:00:00:00:00:01");
    Plist reply = Plist::NewDict();
    // The record travels as XML bytes inside a data value, not as a nested dictionary.
    reply.SetData("PairRecordData", record.ToXml());
    return Reply(reply, tag);
}

} // namespace simdevice
