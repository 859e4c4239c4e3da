/*
 * Serves the lockdown protocol on one connection. Serve reads each request as a 4-byte big-endian
 * length followed by an XML plist dictionary, hands it to Answer, and writes the reply plist with
 * the same framing. Answer chooses a reply by the "Request" string and asks the SimulatedDevice
 * for its pairing state, host ID, configuration and any armed service error. StartSession must
 * succeed on the connection before StartService is answered, and Values builds the dictionary that
 * GetValue reads from.
 */
#include "LockdownService.h"

#include "tests/simdevice/program/Log.h"
#include "tests/simdevice/program/ServicePorts.h"
#include "tests/simdevice/program/SimulatedDevice.h"
#include "tests/simdevice/program/SocketIo.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace simdevice {

namespace {

// A request longer than 1 << 20 = 1048576 bytes ends the connection instead of being buffered.
constexpr std::uint32_t kMaxRequest = 1u << 20;

// A host that pairs asks for the device's public key to make its certificates;
// any valid RSA key will do, the simulator never uses the private half.
constexpr const char* kDevicePublicKey = "-----BEGIN RSA PUBLIC KEY-----\n"
                                         "MIIBCgKCAQEA35n4z+QPNFr11A4+hqi4MmmNlTdSzIM97zobyOGWzAcG3vEhF21F\n"
                                         "6CuSDvbr71TsAvf0Nx6t3TJZz3ncnc4VyzyBlgQ8jzO9DD9FSdZc3ElZgbN1x0X6\n"
                                         "5eLKgR1a63M/E6HHQXTz0OWAOcBIKQ8iwUpHS2Xj5uByqKMMMrrTTn8+nddX8ams\n"
                                         "OZzOdpp1D3SQAmpZBfQvvQuHO6WeyKkco/vcu6m0svPiHpq/BdU75gyElU/WR0pO\n"
                                         "jGXa16X+ZMoNPbtzw+sHtgcFiTLgXY+Uqo/rXA83Cq5HEa4j2RT6/kzSvrNcXF6E\n"
                                         "5AlJP1Gioo3yXsqSeBXoxZL2NKs2c+YFpQIDAQAB\n"
                                         "-----END RSA PUBLIC KEY-----\n";

// Every reply echoes the request name under "Request"; Failure adds an "Error" string to that.
Plist Reply(const std::string& request)
{
    Plist reply = Plist::NewDict();
    reply.SetString("Request", request);
    return reply;
}

Plist Failure(const std::string& request, const std::string& error)
{
    Plist reply = Reply(request);
    reply.SetString("Error", error);
    return reply;
}

} // namespace

void LockdownService::Serve()
{
    for (;;) {
        unsigned char prefix[4];
        if (!ReadExact(fd_, prefix, sizeof prefix))
            return;
        // Big-endian: prefix bytes 00 00 01 2C give a length of 300.
        std::uint32_t length = (std::uint32_t(prefix[0]) << 24) | (std::uint32_t(prefix[1]) << 16)
                               | (std::uint32_t(prefix[2]) << 8) | prefix[3];
        // A zero or oversized length ends the connection without a reply.
        if (length == 0 || length > kMaxRequest) {
            Log("lockdown: refused a request of " + std::to_string(length) + " bytes");
            return;
        }
        std::string body(length, '\0');
        if (!ReadExact(fd_, body.data(), body.size()))
            return;
        Plist request = Plist::ParseXmlDict(body);
        if (!request.Valid()) {
            Log("lockdown: malformed request");
            return;
        }
        // Answer sets done only for Goodbye, and the reply is still written before Serve returns.
        bool done = false;
        std::string xml = Answer(request, done).ToXml();
        std::string packet;
        std::uint32_t size = static_cast<std::uint32_t>(xml.size());
        packet.push_back(static_cast<char>(size >> 24));
        packet.push_back(static_cast<char>(size >> 16));
        packet.push_back(static_cast<char>(size >> 8));
        packet.push_back(static_cast<char>(size));
        packet += xml;
        if (!WriteAll(fd_, packet) || done)
            return;
    }
}

Plist LockdownService::Answer(const Plist& request, bool& done)
{
    std::string name = request.String("Request").value_or("");
    Log("lockdown: " + name);
    // Only Pairing::Paired counts here, so Unpaired, WrongHost and a Later device whose
    // CurrentPairing is not yet Paired are all treated as untrusted.
    const bool paired = device_.CurrentPairing() == Pairing::Paired;
    if (name == "QueryType") {
        Plist reply = Reply(name);
        reply.SetString("Type", "com.apple.mobile.lockdown");
        return reply;
    }
    if (name == "GetValue") {
        // Any Domain key is answered with MissingValue, so only the default set of values is
        // served.
        if (request.Has("Domain"))
            return Failure(name, "MissingValue");
        Plist values = Values();
        std::optional<std::string> key = request.String("Key");
        Plist reply = Reply(name);
        // Without a Key the whole dictionary is returned; with one, that single value is copied
        // out, and a key that Values lacks gives MissingValue.
        if (!key) {
            reply.SetNode("Value", std::move(values));
            return reply;
        }
        plist_t item = plist_dict_get_item(values.Get(), key->c_str());
        if (!item)
            return Failure(name, "MissingValue");
        reply.SetString("Key", *key);
        plist_dict_set_item(reply.Get(), "Value", plist_copy(item));
        return reply;
    }
    if (name == "StartSession" || name == "ValidatePair") {
        std::optional<std::string> host = request.String("HostID");
        if (name == "ValidatePair") {
            // The host sends its whole pair record here.
            plist_t record = plist_dict_get_item(request.Get(), "PairRecord");
            // If PairRecord or a string HostID inside it is missing, the top-level HostID read
            // above is kept.
            plist_t id = record ? plist_dict_get_item(record, "HostID") : nullptr;
            char* text = nullptr;
            if (id && plist_get_node_type(id) == PLIST_STRING)
                plist_get_string_val(id, &text);
            if (text) {
                host = text;
                std::free(text);
            }
        }
        // An untrusted device and a host ID other than the device's both get InvalidHostID, which
        // is how paired=wronghost and paired=0 make sessions fail.
        if (!paired || host != device_.HostId())
            return Failure(name, "InvalidHostID");
        Plist reply = Reply(name);
        if (name == "StartSession") {
            // StartService checks session_, and StopSession clears it.
            session_ = true;
            reply.SetString("SessionID", "SIMSESSION-" + device_.Udid());
            reply.SetBool("EnableSessionSSL", false);
        }
        return reply;
    }
    if (name == "StopSession") {
        session_ = false;
        return Reply(name);
    }
    if (name == "StartService") {
        if (!session_)
            return Failure(name, "NoRunningSession");
        std::string service = request.String("Service").value_or("");
        // An error armed by failservice for this service name is returned instead of a port; per
        // Help, this happens on the next StartService of that service.
        if (std::optional<std::string> error = device_.TakeServiceError(service))
            return Failure(name, *error);
        std::uint16_t port = 0;
        // com.apple.afc needs afc=1, and com.apple.afc2 needs jailbroken=1 as well, so afc=0
        // refuses both; every other service name gets InvalidService.
        if (service == "com.apple.afc" && device_.Config().afc)
            port = kAfcPort;
        else if (service == "com.apple.afc2" && device_.Config().jailbroken && device_.Config().afc)
            port = kAfc2Port;
        if (port == 0)
            return Failure(name, "InvalidService");
        Plist reply = Reply(name);
        reply.SetString("Service", service);
        reply.SetUint("Port", port);
        return reply;
    }
    if (name == "Pair") {
        // An untrusted host: the device waits for the user's answer on screen.
        if (!paired)
            return Failure(name, "PairingDialogResponsePending");
        return Reply(name);
    }
    if (name == "Unpair")
        return Reply(name);
    if (name == "Goodbye") {
        done = true;
        return Reply(name);
    }
    return Failure(name, "UnsupportedRequest");
}

Plist LockdownService::Values() const
{
    const DeviceConfig& config = device_.Config();
    Plist values = Plist::NewDict();
    values.SetString("ActivationState", "Activated");
    values.SetString("BuildVersion", "18A373");
    values.SetString("CPUArchitecture", "arm64");
    values.SetString("DeviceClass", "iPhone");
    values.SetString("DeviceColor", "1");
    values.SetString("DeviceName", config.name);
    values.SetData("DevicePublicKey", kDevicePublicKey);
    values.SetString("HardwareModel", "D201AP");
    values.SetBool("PasswordProtected", false);
    values.SetString("ProductName", "iPhone OS");
    values.SetString("ProductType", config.productType);
    values.SetString("ProductVersion", config.productVersion);
    // substr copes with short UDIDs: "ab" gives "SIMab", and "0123456789AB" gives "SIM012345678".
    values.SetString("SerialNumber", "SIM" + device_.Udid().substr(0, 9));
    // The hash is cut to its low 48 bits; std::hash results are fixed only within one build, so
    // repeated calls agree but other builds may differ.
    values.SetUint("UniqueChipID", std::hash<std::string>{}(device_.Udid()) & 0xffffffffffffull);
    values.SetString("UniqueDeviceID", device_.Udid());
    values.SetString("WiFiAddress", "02:00:00:00:00:01");
    return values;
}

} // namespace simdevice
