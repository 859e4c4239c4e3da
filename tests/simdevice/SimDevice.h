// SimDevice: the device simulator `simdevice` around one test.
//
// It starts the built simulator (from DROVIK_BIN_DIR) on a fresh UNIX socket in
// its own temporary folder, with the devices given (by default one jailbroken,
// paired device whose root is a fresh folder laid out like a jailbroken
// iPhone), waits until it listens, and points USBMUXD_SOCKET_ADDRESS of this
// process at it; the destructor stops it and restores the variable. Child
// processes started meanwhile inherit the variable; SocketAddress() gives the
// value for an environment built by hand.
//
//     drovik::test::SimDevice sim;                       // one default device
//     auto root = sim.Root(drovik::test::SimDevice::kUdid);
//     drovik::test::WriteFile(root / "private/var/lib/apt/lists/x_Packages", "...");
//     ... code under test that uses libimobiledevice ...
//     sim.Detach(drovik::test::SimDevice::kUdid);        // unplug
//     sim.FailNext(drovik::test::SimDevice::kUdid, 5, "write");
//
// Faults apply to the next matching AFC request of that device on any
// connection: FailNext answers it with a status; BreakAfter lets that many
// more bytes of file data through (reads or writes) and then drops the
// connection; Stall holds the next request for a while or until Release().
// Character and block devices are shown by MakeFakeDevice (an empty file that
// the device reports as S_IFCHR or S_IFBLK); FIFOs are real (mkfifo).
//
// With libusbmuxd's event thread, call libusbmuxd_set_use_inotify(0) before
// idevice_event_subscribe, and unsubscribe before the SimDevice goes.
// Methods throw std::runtime_error when the simulator answers with an error.
#pragma once

#include "tests/support/TempDir.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace drovik::test {

// Later: unpaired until Pair(), as a phone before the user taps "Trust".
enum class SimPairing { Paired, Unpaired, WrongHost, Later };

struct SimDeviceInfo {
    std::string udid = "00008030-0019358E0C38802E";
    std::string name = "Test iPhone";
    std::string productVersion = "14.0";
    // Empty: a fresh folder inside the fixture's temporary folder, laid out
    // with MakeJailbrokenLayout.
    std::filesystem::path root;
    bool jailbroken = true;
    // false: even "com.apple.afc" cannot be started.
    bool afcService = true;
    // true: "com.apple.afc" serves only /private/var/mobile/Media, as on a
    // real phone; false: the whole root, as "com.apple.afc2".
    bool afcMediaOnly = false;
    SimPairing pairing = SimPairing::Paired;
    // Listing order after "." and "..": "sorted" (by name), "reverse", "disk"
    // or "mtime" (oldest first, for tests that need a given order).
    std::string order = "sorted";
    bool attached = true;
};

class SimDevice {
public:
    static constexpr const char* kUdid = "00008030-0019358E0C38802E";

    explicit SimDevice(std::vector<SimDeviceInfo> devices = {SimDeviceInfo{}});
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // "UNIX:/tmp/.../usbmuxd": the value of USBMUXD_SOCKET_ADDRESS.
    const std::string& SocketAddress() const { return address_; }
    std::filesystem::path Root(const std::string& udid) const;

    void AddDevice(SimDeviceInfo device);
    void Attach(const std::string& udid);
    void Detach(const std::string& udid);
    // The user trusts this computer on a SimPairing::Later device; listeners
    // hear a Paired event.
    void Pair(const std::string& udid);
    // The next start of `service` answers lockdownd's error `error`
    // ("InvalidService", "ServiceProhibited", "ServiceLimit", ...).
    void FailServiceStart(const std::string& udid, const std::string& service, const std::string& error);
    // operation: "" (any) or readdir, info, open, read, write, close, remove,
    // mkdir, rename, ... (see `simdevice --help`).
    void FailNext(const std::string& udid, std::uint64_t status, const std::string& operation = "");
    void BreakAfter(const std::string& udid, std::uint64_t bytes);
    void Stall(const std::string& udid, std::chrono::milliseconds duration);
    void StallUntilReleased(const std::string& udid);
    // Every AFC request of the device is held from now on, its connections
    // open, until Release(): a phone that stopped answering.
    void Silence(const std::string& udid);
    void Release(const std::string& udid);
    void ClearFaults(const std::string& udid);
    // kind 'c' (character) or 'b' (block).
    void MakeFakeDevice(const std::string& udid, const std::string& devicePath, char kind);
    // Any control line; gives the reply after "ok", throws on "error ...".
    std::string Command(const std::string& line);
    // True while the simulator process runs.
    [[nodiscard]] bool Running();

    // The folders of a jailbroken device that the program uses.
    static void MakeJailbrokenLayout(const std::filesystem::path& root);

private:
    [[nodiscard]] std::string Description(SimDeviceInfo& device);
    [[nodiscard]] std::string ReadLine(std::chrono::milliseconds timeout);
    void Stop();

    TempDir dir_;
    std::string address_;
    std::map<std::string, std::filesystem::path> roots_;
    std::optional<std::string> previousAddress_;
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
    std::mutex mutex_;
    int nextRoot_ = 0;
};

} // namespace drovik::test
