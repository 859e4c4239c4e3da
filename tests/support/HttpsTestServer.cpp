/*
 * Relays each accepted connection to the backend HTTP server, ending TLS first when the layer is
 * Tls. The constructor makes a test authority and a server certificate with the openssl tool in
 * dir_, loads them into an SSL_CTX, listens on loopback and starts AcceptLoop. AcceptLoop gives
 * each client a Connection in connections_ with its own Serve thread. Serve opens its own backend
 * connection and pumps bytes both ways until a side closes or stopping_ is set, then marks itself
 * finished so a later accept reaps it.
 */
#include "HttpsTestServer.h"

#include "tests/support/ShellTool.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>

namespace drovik::test {

namespace {

// Recovers the SSL_CTX kept as void* in context_.
SSL_CTX* Context(void* context)
{
    return static_cast<SSL_CTX*>(context);
}

} // namespace

HttpsTestServer::HttpsTestServer(const HttpTestServer& backend, Layer layer)
    : backendPort_(backend.Port()),
      layer_(layer)
{
    // OpenSSL writes to the socket with write(): a client that has gone must
    // end the connection's thread, not the test program.
    std::signal(SIGPIPE, SIG_IGN);
    // A test authority and a server certificate it signs, valid for the
    // addresses the tests use.
    RunTool("cd " + Quoted(dir_.Path())
            + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2"
              " -subj '/CN=Drovik test CA' >/dev/null 2>&1"
              " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=localhost'"
              " >/dev/null 2>&1"
              " && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext"
              " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem"
              " -days 2 -extfile san.ext >/dev/null 2>&1");
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context)
        throw std::runtime_error("SSL_CTX_new failed");
    context_ = context;
    if (SSL_CTX_use_certificate_file(context, (dir_ / "server.pem").c_str(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_use_PrivateKey_file(context, (dir_ / "server.key").c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("the test server certificate cannot be loaded");
    // The port is known only from here on, after the certificates have loaded.
    listener_ = TestSocket::ListenOnLoopback();
    port_ = listener_.LocalPort();
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpsTestServer::~HttpsTestServer()
{
    // stopping_ is set before the listener is shut down, so AcceptLoop sees it once Accept returns
    // invalid and leaves its loop.
    stopping_ = true;
    listener_.Shutdown();
    // The acceptor is joined first, so no Connection is added while the list is walked below.
    if (acceptor_.joinable())
        acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // Shutdown wakes threads blocked in SSL_accept, SSL_read or recv on the client; threads in
        // poll also see stopping_ within a second.
        for (Connection& c : connections_)
            c.client.Shutdown();
    }
    for (Connection& c : connections_)
        if (c.thread.joinable())
            c.thread.join();
    // Freed only after every Serve thread has ended, since each SSL object was made from this
    // context.
    SSL_CTX_free(Context(context_));
}

void HttpsTestServer::AcceptLoop()
{
    while (!stopping_) {
        TestSocket client = listener_.Accept();
        if (!client.Valid())
            break;
        // The lock is held while reaping and adding, so the destructor's shutdown pass sees a
        // whole list.
        std::lock_guard lock(mutex_);
        // Finished connections are reaped here, so a long run keeps few threads.
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->finished) {
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        // std::list keeps element addresses across emplace and erase, so the reference the thread
        // captures stays valid until this entry is reaped.
        Connection& c = connections_.emplace_back();
        c.client = std::move(client);
        c.thread = std::thread([this, &c] { Serve(c); });
    }
}

void HttpsTestServer::Serve(Connection& connection)
{
    const bool tls = layer_ == Layer::Tls;
    SSL* ssl = tls ? SSL_new(Context(context_)) : nullptr;
    TestSocket backend = TestSocket::Connect("127.0.0.1", backendPort_);
    // False when the backend cannot be reached or the handshake fails; the relay is then skipped
    // and the client is shut down.
    const bool ready =
        backend.Valid() && (!tls || (ssl && SSL_set_fd(ssl, connection.client.Fd()) == 1 && SSL_accept(ssl) == 1));
    // The client's side of the relay, with or without TLS.
    const auto fromClient = [&](char* buffer, int size) -> long {
        return tls ? SSL_read(ssl, buffer, size) : connection.client.Receive(buffer, static_cast<std::size_t>(size));
    };
    const auto toClient = [&](const char* buffer, long size) {
        return tls ? SSL_write(ssl, buffer, static_cast<int>(size)) == static_cast<int>(size)
                   : connection.client.SendAll(std::string_view(buffer, static_cast<std::size_t>(size)));
    };
    if (ready) {
        char buffer[65536];
        for (bool open = true; open && !stopping_;) {
            // Bytes the TLS layer holds already are read before waiting.
            const bool held = tls && SSL_pending(ssl) > 0;
            pollfd fds[2] = {{connection.client.Fd(), POLLIN, 0}, {backend.Fd(), POLLIN, 0}};
            // The one-second timeout makes the loop recheck stopping_; a timeout or poll error
            // starts the next round.
            if (!held && ::poll(fds, 2, 1000) <= 0)
                continue;
            // When held is true, poll was skipped and fds[1].revents stays 0, so backend bytes
            // wait for the next round.
            if (held || (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                const long got = fromClient(buffer, sizeof buffer);
                open = got > 0 && backend.SendAll(std::string_view(buffer, static_cast<std::size_t>(got)));
            }
            if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                const long got = backend.Receive(buffer, sizeof buffer);
                open = got > 0 && toClient(buffer, got);
            }
        }
        if (tls)
            SSL_shutdown(ssl);
    }
    // For the Plain layer ssl is null and SSL_free does nothing.
    SSL_free(ssl);
    ::shutdown(connection.client.Fd(), SHUT_RDWR);
    // Set last, so the join in AcceptLoop that follows does not wait long.
    connection.finished = true;
}

} // namespace drovik::test
