// simdevice: a stand-in for the usbmuxd daemon with simulated iPhones behind
// it (lockdownd and the AFC file services over a folder of this machine), so
// that libimobiledevice and every program on it can be tested and tried
// without a device.
#include "tests/simdevice/program/ControlCommands.h"
#include "tests/simdevice/program/DeviceRegistry.h"
#include "tests/simdevice/program/Log.h"
#include "tests/simdevice/program/MuxServer.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Printed together with ControlCommands::Help() for --help.
const char* kUsage = "usage: simdevice (--socket PATH | --port PORT) [--device DEVICE]... [--stay] [--verbose]\n"
                     "\n"
                     "Serves simulated iPhones the way the usbmuxd daemon serves real ones. Point\n"
                     "clients at it with USBMUXD_SOCKET_ADDRESS=UNIX:PATH (or 127.0.0.1:PORT).\n"
                     "\n"
                     "  --socket PATH   listen on this UNIX socket file (absolute, under 108 characters)\n"
                     "  --port PORT     listen on TCP 127.0.0.1:PORT instead (0: any free port);\n"
                     "                  no other address is ever used\n"
                     "  --device DEVICE a device, DEVICE = key=value,key=value...:\n"
                     "                    udid=ID         required; letters, digits, '-'; at most 43\n"
                     "                    root=FOLDER     required; the device's \"/\"\n"
                     "                    name=TEXT       DeviceName (iPhone)\n"
                     "                    version=X.Y     ProductVersion (14.0)\n"
                     "                    type=TEXT       ProductType (iPhone10,3)\n"
                     "                    jailbroken=1|0  offer com.apple.afc2 besides com.apple.afc (1)\n"
                     "                    afc=1|0         0: com.apple.afc cannot be started either (1)\n"
                     "                    paired=1|0|wronghost|later  0: no pair record; wronghost: a\n"
                     "                                    record whose HostID the device refuses; later:\n"
                     "                                    as 0 until the control command \"pair\" (1)\n"
                     "                    media=1|0       com.apple.afc serves only\n"
                     "                                    /private/var/mobile/Media, as on a real phone (0)\n"
                     "                    order=sorted|reverse|disk|mtime  listing order after \".\" and\n"
                     "                                    \"..\": by name, reversed, as the disk gives, oldest\n"
                     "                                    first (sorted)\n"
                     "                    attached=1|0    attached at start (1)\n"
                     "  --stay          keep running when standard input ends (until SIGINT/SIGTERM)\n"
                     "  --verbose       log requests on standard error\n"
                     "\n"
                     "Once listening it prints \"ready ADDRESS\" on standard output, then reads control\n"
                     "commands from standard input; without --stay it stops when standard input ends.\n"
                     "\n"
                     "Paths never leave a device's folder: links resolve inside it as in a chroot, and a\n"
                     "request that climbs above \"/\" (\"/../x\") gets the permission status (10). MAKE_DIR\n"
                     "creates missing parents and accepts an existing folder. FIFOs and UNIX sockets in\n"
                     "the folder show as S_IFIFO and S_IFSOCK; see mknod below for devices.\n"
                     "\n";

// When non-empty, Finish removes this socket file so a later run can bind the same path.
std::string g_socketPath;

// _exit neither flushes stdio nor runs destructors, so stdout is flushed by hand first, and
// replies or "ready" still reach a parent reading through a pipe.
[[noreturn]] void Finish(int code)
{
    if (!g_socketPath.empty())
        ::unlink(g_socketPath.c_str());
    std::fflush(stdout);
    // Connection threads may be blocked in a read: leave without unwinding them.
    ::_exit(code);
}

// Every start-up error exits with code 2, after removing any socket file already created.
[[noreturn]] void Fail(const std::string& text)
{
    std::fprintf(stderr, "simdevice: %s\n", text.c_str());
    Finish(2);
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<std::string> socketPath;
    std::optional<long> port;
    std::vector<std::string> devices;
    bool stay = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as this option's value and advances i past it; an option at the
        // end of the line fails instead.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Fail(arg + " needs a value (see --help)");
            return argv[++i];
        };
        // Help ends the run with 0 at once. Arguments after it are never examined.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(simdevice::ControlCommands::Help(), stdout);
            return 0;
        }
        if (arg == "--socket")
            socketPath = value();
        else if (arg == "--port") {
            std::string text = value();
            char* end = nullptr;
            // The whole text must be decimal in 0..65535, so "80x" and "-1" are refused. 0 lets
            // the system pick a free port.
            port = std::strtol(text.c_str(), &end, 10);
            if (*end != '\0' || *port < 0 || *port > 65535)
                Fail("bad port " + text);
        } else if (arg == "--device")
            devices.push_back(value());
        else if (arg == "--stay")
            stay = true;
        else if (arg == "--verbose")
            simdevice::SetVerbose(true);
        else
            Fail("unknown argument " + arg + " (see --help)");
    }
    // Exactly one listening address is required; both or neither is an error.
    if (socketPath.has_value() == port.has_value())
        Fail("give either --socket PATH or --port PORT (see --help)");

    ::signal(SIGPIPE, SIG_IGN);
    // Stop signals go to one waiting thread, which removes the socket file.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    // The mask must be set before any thread starts, because new threads inherit it. Only the
    // sigwait thread then receives these signals.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    simdevice::DeviceRegistry registry;
    // A malformed --device text or a registry refusal is reported with the option's name and ends
    // the run.
    try {
        for (const std::string& text : devices)
            registry.Add(simdevice::DeviceConfig::Parse(text));
    } catch (const std::exception& e) {
        Fail(std::string("--device: ") + e.what());
    }
    // Held in an optional so construction can sit inside the try while the server outlives it.
    std::optional<simdevice::MuxServer> server;
    try {
        server.emplace(socketPath ? simdevice::MuxServer::OnSocketFile(registry, *socketPath)
                                  : simdevice::MuxServer::OnLoopback(registry, static_cast<std::uint16_t>(*port)));
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    g_socketPath = server->SocketPath();

    // Any of SIGINT, SIGTERM or SIGHUP ends the process with code 0 through Finish.
    std::thread([stops] {
        int signal = 0;
        sigwait(&stops, &signal);
        Finish(0);
    }).detach();
    // Capturing server by reference holds because main never returns from here: every later path
    // ends in Finish.
    std::thread([&server] { server->Run(); }).detach();

    // The server is already constructed, so the printed address is ready for connections; flushing
    // lets a parent reading the pipe see the line at once.
    std::printf("ready %s\n", server->Address().c_str());
    std::fflush(stdout);

    simdevice::ControlCommands control(registry);
    std::string line;
    // Blank lines and lines starting with '#' get no reply. Every other line gets exactly one
    // reply line, flushed at once, and quit ends the run after its reply.
    while (std::getline(std::cin, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        bool quit = false;
        std::string reply = control.Execute(line, quit);
        std::printf("%s\n", reply.c_str());
        std::fflush(stdout);
        if (quit)
            Finish(0);
    }
    // With --stay, the end of standard input is not the end of the run: only a stop signal ends
    // it.
    if (stay) {
        for (;;)
            ::pause();
    }
    Finish(0);
}
