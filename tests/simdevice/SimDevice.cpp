/*
 * Runs the device simulator as a child process and drives it over two pipes. Each command is one
 * line on its input, answered by one line on its output, either "ok", "ok <value>" or an error.
 * The constructor passes one --device description per device, waits for "ready <address>" and
 * points USBMUXD_SOCKET_ADDRESS at that address. The destructor stops the child and restores the
 * variable's earlier value or removes it. Devices given without a root get a numbered folder with
 * a jailbroken layout, and roots_ maps each udid to its root for Root().
 */
#include "SimDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace drovik::test {

namespace {

// The bound on each reply line, the start-up "ready" line included.
constexpr auto kReplyTimeout = std::chrono::seconds(10);

std::string SimulatorPath()
{
    return std::string(DROVIK_BIN_DIR) + "/simdevice";
}

} // namespace

// Creating folders that already exist is harmless, and a symlink that cannot be made (for example
// because it exists) is ignored through ec, so the layout can be laid over an existing root.
void SimDevice::MakeJailbrokenLayout(const std::filesystem::path& root)
{
    for (const char* folder : {"private/var/lib/apt/lists", "private/etc/apt/sources.list.d",
                               "private/var/lib/dpkg/info", "private/var/cache/apt/archives",
                               "private/var/root/Media/Cydia/AutoInstall", "private/var/mobile/Media", "dev"})
        std::filesystem::create_directories(root / folder);
    // As on the device: /var and /etc are links into /private.
    std::error_code ec;
    std::filesystem::create_symlink("private/var", root / "var", ec);
    std::filesystem::create_symlink("private/etc", root / "etc", ec);
}

SimDevice::SimDevice(std::vector<SimDeviceInfo> devices)
{
    // The executable check comes before any pipe is made, so a missing build fails with a clear
    // message and no open descriptors.
    if (::access(SimulatorPath().c_str(), X_OK) != 0)
        throw std::runtime_error("the device simulator is not built: " + SimulatorPath());
    std::string socketPath = (dir_.Path() / "usbmuxd").string();
    std::vector<std::string> args = {SimulatorPath(), "--socket", socketPath};
    // Description takes each device by reference so it can assign a root and record it in roots_.
    for (SimDeviceInfo& device : devices) {
        args.push_back("--device");
        args.push_back(Description(device));
    }

    int in[2];
    int out[2];
    // The child gets its ends through dup2, which clears close-on-exec, while the originals close
    // at exec. The child therefore never holds the write end of its own input, and closing
    // toChild_ in Stop reaches it as end of input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps only the write end of the input pipe and the read end of the output pipe.
    toChild_ = in[1];
    fromChild_ = out[0];
    // pid_ is reset so Stop skips waiting for a child that never started and only closes the pipe
    // ends.
    if (rc != 0) {
        pid_ = -1;
        Stop();
        throw std::runtime_error(std::string("cannot start the device simulator: ") + std::strerror(rc));
    }
    // The first line must start with "ready "; everything after those 6 characters is the socket
    // address.
    std::string ready = ReadLine(kReplyTimeout);
    if (ready.rfind("ready ", 0) != 0) {
        Stop();
        throw std::runtime_error("the device simulator did not start: " + ready);
    }
    address_ = ready.substr(6);
    // The earlier value is saved only when one exists, so the destructor can tell restoring apart
    // from unsetting.
    if (const char* previous = std::getenv("USBMUXD_SOCKET_ADDRESS"))
        previousAddress_ = previous;
    ::setenv("USBMUXD_SOCKET_ADDRESS", address_.c_str(), 1);
}

SimDevice::~SimDevice()
{
    Stop();
    if (previousAddress_)
        ::setenv("USBMUXD_SOCKET_ADDRESS", previousAddress_->c_str(), 1);
    else
        ::unsetenv("USBMUXD_SOCKET_ADDRESS");
}

std::string SimDevice::Description(SimDeviceInfo& device)
{
    if (device.root.empty()) {
        // nextRoot_ numbers generated roots device0, device1 and so on within the temporary
        // directory.
        device.root = dir_.Path() / ("device" + std::to_string(nextRoot_++));
        std::filesystem::create_directories(device.root);
        MakeJailbrokenLayout(device.root);
    }
    // A repeated udid replaces the root recorded for it.
    roots_[device.udid] = device.root;
    // Every pairing value other than Paired, Unpaired and Later is sent as "wronghost".
    const char* pairing = device.pairing == SimPairing::Paired     ? "1"
                          : device.pairing == SimPairing::Unpaired ? "0"
                          : device.pairing == SimPairing::Later    ? "later"
                                                                   : "wronghost";
    return "udid=" + device.udid + ",name=" + device.name + ",version=" + device.productVersion
           + ",root=" + device.root.string() + ",jailbroken=" + (device.jailbroken ? "1" : "0")
           + ",afc=" + (device.afcService ? "1" : "0") + ",order=" + device.order + ",paired=" + pairing
           + ",media=" + (device.afcMediaOnly ? "1" : "0") + ",attached=" + (device.attached ? "1" : "0");
}

std::filesystem::path SimDevice::Root(const std::string& udid) const
{
    auto it = roots_.find(udid);
    if (it == roots_.end())
        throw std::runtime_error("no simulated device " + udid);
    return it->second;
}

// Serves lines from pending_ first and keeps bytes after the newline for the next call. For
// example, pending "ok\nready x" gives "ok" and keeps "ready x".
std::string SimDevice::ReadLine(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The deadline is fixed once per call, so retries after EINTR or short reads never extend
        // the total wait.
        if (left.count() <= 0)
            throw std::runtime_error("the device simulator did not answer");
        pollfd p{fromChild_, POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        // A poll timeout or any other poll error loops back, and the deadline check ends the wait.
        if (n <= 0)
            continue;
        char buffer[512];
        ssize_t got = ::read(fromChild_, buffer, sizeof buffer);
        // A read of 0 is end of file, meaning the child closed its output.
        if (got <= 0)
            throw std::runtime_error("the device simulator has stopped");
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

// mutex_ is held across the write and the reply read, so concurrent callers cannot take each
// other's replies.
std::string SimDevice::Command(const std::string& line)
{
    std::lock_guard lock(mutex_);
    std::string text = line + "\n";
    if (::write(toChild_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot reach the device simulator");
    std::string reply = ReadLine(kReplyTimeout);
    if (reply == "ok")
        return "";
    if (reply.rfind("ok ", 0) == 0)
        return reply.substr(3);
    throw std::runtime_error("simdevice: " + line + ": " + reply);
}

void SimDevice::AddDevice(SimDeviceInfo device)
{
    Command("add " + Description(device));
}

void SimDevice::Attach(const std::string& udid)
{
    Command("attach " + udid);
}

void SimDevice::Detach(const std::string& udid)
{
    Command("detach " + udid);
}

void SimDevice::Pair(const std::string& udid)
{
    Command("pair " + udid);
}

void SimDevice::FailServiceStart(const std::string& udid, const std::string& service, const std::string& error)
{
    Command("failservice " + udid + " " + service + " " + error);
}

void SimDevice::FailNext(const std::string& udid, std::uint64_t status, const std::string& operation)
{
    // The operation is appended only when given; otherwise the command carries just the udid and
    // status.
    Command("fail " + udid + " " + std::to_string(status) + (operation.empty() ? "" : " " + operation));
}

void SimDevice::BreakAfter(const std::string& udid, std::uint64_t bytes)
{
    Command("break " + udid + " " + std::to_string(bytes));
}

void SimDevice::Stall(const std::string& udid, std::chrono::milliseconds duration)
{
    Command("stall " + udid + " " + std::to_string(duration.count()));
}

void SimDevice::StallUntilReleased(const std::string& udid)
{
    Command("stall " + udid);
}

void SimDevice::Silence(const std::string& udid)
{
    Command("silence " + udid);
}

void SimDevice::Release(const std::string& udid)
{
    Command("release " + udid);
}

void SimDevice::ClearFaults(const std::string& udid)
{
    Command("clear " + udid);
}

void SimDevice::MakeFakeDevice(const std::string& udid, const std::string& devicePath, char kind)
{
    // 'b' asks for a block device; any other kind asks for a character device.
    Command("mknod " + udid + " " + devicePath + (kind == 'b' ? " blk" : " chr"));
}

// A child that has exited is reaped here and pid_ is cleared. A waitpid error counts as still
// running.
bool SimDevice::Running()
{
    std::lock_guard lock(mutex_);
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Input is closed first so the child can exit by itself. It then gets 5 seconds, checked every 2
// ms, before SIGKILL and a blocking wait. Every descriptor and pid_ is reset to -1, so a second
// call does nothing.
void SimDevice::Stop()
{
    if (toChild_ >= 0) {
        // End of input stops the simulator; it removes its socket file.
        ::close(toChild_);
        toChild_ = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pid_ = -1;
    }
    if (fromChild_ >= 0) {
        ::close(fromChild_);
        fromChild_ = -1;
    }
}

} // namespace drovik::test
