/*
 * Keeps one simulated device's state for the simulator, with everything mutable guarded by mutex_
 * so the control thread and every connection thread can share it. A test arms one-shot faults (a
 * failure status, a byte cut, a stall, an armed service error), and connection threads consume
 * them through TakeFailure, PassBytes, WaitIfStalled and TakeServiceError. Attach records the
 * DeviceID that RegisterPipe checks connections against. Detach, Release and ClearFaults each bump
 * releaseCount_ and notify released_, which is how they wake replies held in WaitIfStalled.
 */
#include "SimulatedDevice.h"

#include <sys/socket.h>

#include <filesystem>
#include <functional>

namespace simdevice {

namespace {

// A 24-character UDID with no dash gets one after its 8th character, so "00008030001A2B3C4D5E6F70"
// becomes "00008030-001A2B3C4D5E6F70". Any other length, or a UDID that already has a dash, is
// returned unchanged.
std::string ClientUdid(const std::string& udid)
{
    if (udid.size() == 24 && udid.find('-') == std::string::npos)
        return udid.substr(0, 8) + "-" + udid.substr(8);
    return udid;
}

} // namespace

// Members initialise in declaration order, so config_ is filled first and udid_ and fs_ read the
// moved-in config_, not the moved-from parameter. Either RootedFs constructor or
// create_directories can throw here.
SimulatedDevice::SimulatedDevice(DeviceConfig config)
    : config_(std::move(config)),
      udid_(ClientUdid(config_.udid)),
      fs_(config_.root)
{
    // The media folder is created before RootedFs opens it. Without media mode mediaFs_ stays null
    // and AfcFs always returns fs_.
    if (config_.mediaOnlyAfc) {
        std::filesystem::path media = config_.root / "private/var/mobile/Media";
        std::filesystem::create_directories(media);
        mediaFs_ = std::make_unique<RootedFs>(media);
    }
}

const RootedFs& SimulatedDevice::AfcFs(bool jailbrokenService) const
{
    // The jailbroken service always sees the whole root, even on a media-only device.
    return mediaFs_ && !jailbrokenService ? *mediaFs_ : fs_;
}

Pairing SimulatedDevice::CurrentPairing() const
{
    std::lock_guard lock(mutex_);
    // Only a Later device's answer changes over time, once Trust has set trusted_.
    if (config_.pairing == Pairing::Later)
        return trusted_ ? Pairing::Paired : Pairing::Unpaired;
    return config_.pairing;
}

bool SimulatedDevice::Trust()
{
    std::lock_guard lock(mutex_);
    // Succeeds once at most: only the first call on a Later device returns true.
    if (config_.pairing != Pairing::Later || trusted_)
        return false;
    trusted_ = true;
    return true;
}

void SimulatedDevice::ArmServiceError(const std::string& service, const std::string& error)
{
    std::lock_guard lock(mutex_);
    serviceErrors_[service] = error;
}

std::optional<std::string> SimulatedDevice::TakeServiceError(const std::string& service)
{
    std::lock_guard lock(mutex_);
    // One-shot: the armed error is erased when taken, so only the next StartService of that
    // service fails. Arming again before then replaces the text.
    auto it = serviceErrors_.find(service);
    if (it == serviceErrors_.end())
        return std::nullopt;
    std::string error = it->second;
    serviceErrors_.erase(it);
    return error;
}

std::string SimulatedDevice::HostId() const
{
    // The HostID suffix is the UDID's hash modulo 10^12, so it has at most 12 decimal digits and
    // is not zero-padded. It is the same for the same UDID within one process.
    return "5D1A7E00-0000-4000-8000-" + std::to_string(std::hash<std::string>{}(udid_) % 1000000000000ull);
}

std::string SimulatedDevice::PairRecordHostId() const
{
    // WrongHost puts a fixed HostID in the pair record that differs from HostId's prefix, so the
    // device refuses it.
    return config_.pairing == Pairing::WrongHost ? "0BADB0B0-0000-4000-8000-000000000000" : HostId();
}

std::uint32_t SimulatedDevice::DeviceId() const
{
    std::lock_guard lock(mutex_);
    return deviceId_;
}

void SimulatedDevice::Attach(std::uint32_t deviceId)
{
    std::lock_guard lock(mutex_);
    deviceId_ = deviceId;
}

void SimulatedDevice::Detach()
{
    std::lock_guard lock(mutex_);
    // DeviceID 0 marks the device detached, so RegisterPipe refuses every later connection until
    // the next Attach.
    deviceId_ = 0;
    // shutdown, not close: the connection's own thread closes its socket, so
    // a descriptor number is never closed twice or reused under it.
    for (int fd : pipes_)
        ::shutdown(fd, SHUT_RDWR);
    // Bumping the count and clearing stall and silence lets every reply held in WaitIfStalled
    // return.
    ++releaseCount_;
    stallArmed_ = false;
    silent_ = false;
    released_.notify_all();
}

bool SimulatedDevice::RegisterPipe(int fd, std::uint32_t deviceId)
{
    std::lock_guard lock(mutex_);
    // A connection opened under an earlier attach is refused even after a re-attach, because the
    // new DeviceID differs.
    if (deviceId_ == 0 || deviceId_ != deviceId)
        return false;
    pipes_.insert(fd);
    return true;
}

void SimulatedDevice::UnregisterPipe(int fd)
{
    std::lock_guard lock(mutex_);
    pipes_.erase(fd);
}

void SimulatedDevice::ArmFailure(std::uint64_t status, std::optional<std::uint64_t> operation)
{
    std::lock_guard lock(mutex_);
    // Replaces any failure already armed. An empty operation matches whatever request comes next.
    failStatus_ = status;
    failOperation_ = operation;
}

std::optional<std::uint64_t> SimulatedDevice::TakeFailure(std::uint64_t operation)
{
    std::lock_guard lock(mutex_);
    // Nothing is consumed when no failure is armed or the operation differs; a match returns the
    // status and disarms it.
    if (!failStatus_ || (failOperation_ && *failOperation_ != operation))
        return std::nullopt;
    std::optional<std::uint64_t> status = failStatus_;
    failStatus_.reset();
    failOperation_.reset();
    return status;
}

void SimulatedDevice::ArmBreak(std::uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    breakAfter_ = bytes;
}

std::uint64_t SimulatedDevice::PassBytes(std::uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    // Example with 10 bytes armed: PassBytes(4) returns 4 and leaves 6; PassBytes(8) returns 6 and
    // disarms the cut. Asking for exactly the remainder passes it all and leaves 0 armed, so the
    // next nonzero call returns 0.
    if (!breakAfter_)
        return bytes;
    if (bytes <= *breakAfter_) {
        *breakAfter_ -= bytes;
        return bytes;
    }
    std::uint64_t allowed = *breakAfter_;
    breakAfter_.reset();
    return allowed;
}

void SimulatedDevice::ArmStall(std::optional<std::chrono::milliseconds> duration)
{
    std::lock_guard lock(mutex_);
    // Only the next request stalls, and a new duration replaces the old one.
    stallArmed_ = true;
    stallFor_ = duration;
}

void SimulatedDevice::Silence()
{
    std::lock_guard lock(mutex_);
    silent_ = true;
}

void SimulatedDevice::Release()
{
    std::lock_guard lock(mutex_);
    stallArmed_ = false;
    silent_ = false;
    ++releaseCount_;
    released_.notify_all();
}

void SimulatedDevice::WaitIfStalled()
{
    std::unique_lock lock(mutex_);
    // Silence is checked first, so a stall armed meanwhile stays armed for a request after the
    // silence ends.
    if (silent_) {
        released_.wait(lock, [&] { return !silent_; });
        return;
    }
    if (!stallArmed_)
        return;
    // Disarmed before waiting, so only one request stalls. Waiting on a change of releaseCount_
    // makes any Release, Detach or ClearFaults wake it. With a duration it also returns once that
    // time has passed.
    stallArmed_ = false;
    std::uint64_t seen = releaseCount_;
    auto released = [&] { return releaseCount_ != seen; };
    if (stallFor_)
        released_.wait_for(lock, *stallFor_, released);
    else
        released_.wait(lock, released);
}

void SimulatedDevice::ClearFaults()
{
    std::lock_guard lock(mutex_);
    // Fake formats, armed service errors, pairing and attachment are left as they are.
    failStatus_.reset();
    failOperation_.reset();
    breakAfter_.reset();
    stallArmed_ = false;
    silent_ = false;
    ++releaseCount_;
    released_.notify_all();
}

void SimulatedDevice::SetFakeFormat(const std::string& normalPath, const std::string& format)
{
    std::lock_guard lock(mutex_);
    // Keyed by the exact path text given; marking the same path again replaces its format.
    fakeFormats_[normalPath] = format;
}

std::optional<std::string> SimulatedDevice::FakeFormat(const std::string& normalPath) const
{
    std::lock_guard lock(mutex_);
    auto it = fakeFormats_.find(normalPath);
    if (it == fakeFormats_.end())
        return std::nullopt;
    return it->second;
}

} // namespace simdevice
