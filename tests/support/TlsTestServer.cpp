/*
 * Runs openssl s_server as a child process with a fresh self-signed certificate made in dir_. The
 * constructor finds a free loopback port, forks and execs the server with its standard streams
 * sent to /dev/null. It then tries to connect up to 200 times, 20 ms apart, about four seconds in
 * all, and throws if none succeeds. The destructor sends SIGTERM and waits for the child.
 */
#include "TlsTestServer.h"

#include "tests/support/ShellTool.h"
#include "tests/support/TestSocket.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace drovik::test {

TlsTestServer::TlsTestServer(const std::string& commonName)
{
    RunTool("cd " + Quoted(dir_.Path())
            + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 -subj "
            + Quoted("/CN=" + commonName) + " >/dev/null 2>&1");
    {
        // A port that was free a moment ago; s_server takes it over.
        TestSocket probe = TestSocket::ListenOnLoopback();
        // The probe socket closes at the end of this block, freeing the port for s_server to bind.
        port_ = probe.LocalPort();
    }
    const std::string cert = (dir_ / "cert.pem").string();
    const std::string key = (dir_ / "key.pem").string();
    const std::string accept = "127.0.0.1:" + std::to_string(port_);
    pid_ = ::fork();
    if (pid_ == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key",
                 key.c_str(), "-www", "-quiet", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    for (int i = 0; i < 200; ++i) {
        if (TestSocket::Connect("127.0.0.1", port_).Valid())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("openssl s_server did not start");
}

TlsTestServer::~TlsTestServer()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

} // namespace drovik::test
