// One simulated device: its configuration and file system, whether it is
// attached (and under which DeviceID), the connections open to it, and the
// faults a test has asked for. Shared by every connection thread, so all
// mutable state is behind one lock.
#pragma once

#include "tests/simdevice/program/DeviceConfig.h"
#include "tests/simdevice/program/RootedFs.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace simdevice {

class SimulatedDevice {
public:
    explicit SimulatedDevice(DeviceConfig config);

    const DeviceConfig& Config() const { return config_; }
    // The UDID as clients see it: libusbmuxd writes a 24-character serial with
    // a "-" after the 8th character, so the device answers to that form.
    const std::string& Udid() const { return udid_; }
    [[nodiscard]] bool Matches(const std::string& udid) const { return udid == udid_ || udid == config_.udid; }
    // The HostID the device accepts, and the one usbmuxd's pair record holds.
    std::string HostId() const;
    std::string PairRecordHostId() const;
    const RootedFs& Fs() const { return fs_; }
    // What an AFC connection to that service sees: the media folder for
    // com.apple.afc when the device serves only that, else the whole root.
    const RootedFs& AfcFs(bool jailbrokenService) const;

    // The pairing as it stands: a "later" device is unpaired until Trust().
    [[nodiscard]] Pairing CurrentPairing() const;
    // The user trusts the computer; false unless the device was waiting for it.
    [[nodiscard]] bool Trust();

    // The next StartService of `service` answers lockdownd's error `error`.
    void ArmServiceError(const std::string& service, const std::string& error);
    [[nodiscard]] std::optional<std::string> TakeServiceError(const std::string& service);

    // 0 when detached.
    [[nodiscard]] std::uint32_t DeviceId() const;
    void Attach(std::uint32_t deviceId);
    // Cuts every open connection to the device and lets stalled replies go.
    void Detach();
    // A connection joins the device only while it is still attached under the
    // DeviceID it was opened with; a detach shuts the connection down.
    [[nodiscard]] bool RegisterPipe(int fd, std::uint32_t deviceId);
    void UnregisterPipe(int fd);

    // Faults, each for the next matching AFC request on any connection.
    void ArmFailure(std::uint64_t status, std::optional<std::uint64_t> operation);
    [[nodiscard]] std::optional<std::uint64_t> TakeFailure(std::uint64_t operation);
    void ArmBreak(std::uint64_t bytes);
    // How many of the next `bytes` of file data may pass before the armed cut.
    // Fewer than asked means: pass those, then close the connection.
    [[nodiscard]] std::uint64_t PassBytes(std::uint64_t bytes);
    // No duration: hold until Release() or a detach.
    void ArmStall(std::optional<std::chrono::milliseconds> duration);
    // Every AFC request from now on is held, the connections staying open,
    // as on a phone that stopped answering, until Release() or a detach.
    void Silence();
    void Release();
    void WaitIfStalled();
    void ClearFaults();

    // Character and block devices cannot be made without privileges: a file
    // of the folder can be marked to show as one.
    void SetFakeFormat(const std::string& normalPath, const std::string& format);
    [[nodiscard]] std::optional<std::string> FakeFormat(const std::string& normalPath) const;

private:
    DeviceConfig config_;
    std::string udid_;
    RootedFs fs_;
    std::unique_ptr<RootedFs> mediaFs_;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::uint32_t deviceId_ = 0;
    std::set<int> pipes_;
    std::optional<std::uint64_t> failStatus_;
    std::optional<std::uint64_t> failOperation_;
    std::optional<std::uint64_t> breakAfter_;
    bool stallArmed_ = false;
    bool silent_ = false;
    std::optional<std::chrono::milliseconds> stallFor_;
    std::uint64_t releaseCount_ = 0;
    std::map<std::string, std::string> fakeFormats_;
    bool trusted_ = false;
    std::map<std::string, std::string> serviceErrors_;
};

} // namespace simdevice
