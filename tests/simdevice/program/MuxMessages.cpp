/*
 * Builds usbmuxd result, device and event dictionaries as Plist values. MuxPacket frames any of
 * them, with a tag, into the bytes sent on the socket. The Attached, Detached and Paired messages
 * all carry the DeviceID, so a client can tell which device an event is about.
 */
#include "MuxMessages.h"

#include "tests/simdevice/program/SimulatedDevice.h"
#include "tests/simdevice/program/SocketIo.h"

namespace simdevice {

std::string MuxPacket(const Plist& body, std::uint32_t tag)
{
    std::string xml = body.ToXml();
    std::string packet;
    packet.reserve(kMuxHeaderSize + xml.size());
    // The total length includes the 16 header bytes, so a 300-byte XML body gives 316. The fields
    // then follow in order: version 1, plist message type 8, tag.
    PutLe32(packet, static_cast<std::uint32_t>(kMuxHeaderSize + xml.size()));
    PutLe32(packet, 1);
    PutLe32(packet, kMuxPlistMessage);
    PutLe32(packet, tag);
    packet += xml;
    return packet;
}

Plist MuxResult(std::uint64_t number)
{
    Plist result = Plist::NewDict();
    result.SetString("MessageType", "Result");
    result.SetUint("Number", number);
    return result;
}

Plist MuxDeviceRecord(const SimulatedDevice& device, std::uint32_t deviceId)
{
    Plist properties = Plist::NewDict();
    properties.SetString("ConnectionType", "USB");
    properties.SetUint("DeviceID", deviceId);
    // Offset by the device ID, so device 3 reports 0x14100003 and each device gets a distinct
    // LocationID.
    properties.SetUint("LocationID", 0x14100000u + deviceId);
    properties.SetUint("ProductID", 0x12a8);
    properties.SetUint("ConnectionSpeed", 480000000);
    // The device's UDID is reported as its serial number.
    properties.SetString("SerialNumber", device.Udid());
    Plist record = Plist::NewDict();
    record.SetString("MessageType", "Attached");
    record.SetUint("DeviceID", deviceId);
    record.SetNode("Properties", std::move(properties));
    return record;
}

Plist MuxDetached(std::uint32_t deviceId)
{
    Plist message = Plist::NewDict();
    message.SetString("MessageType", "Detached");
    message.SetUint("DeviceID", deviceId);
    return message;
}

Plist MuxPaired(std::uint32_t deviceId)
{
    Plist message = Plist::NewDict();
    message.SetString("MessageType", "Paired");
    message.SetUint("DeviceID", deviceId);
    return message;
}

} // namespace simdevice
