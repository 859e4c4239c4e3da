/*
 * A test proxy with one acceptor thread that takes client connections and starts one Serve thread
 * per connection; each connection is kept in a std::list, so the reference a thread holds stays
 * valid while more are added. Serve reads a single request head, records it under the mutex and
 * checks Proxy-Authorization against the stored Basic value. It then opens the upstream socket and
 * sends a rewritten head before copying the answer back until the origin closes. Stop shuts the
 * listener first, joins the acceptor, then shuts every client and upstream socket so that blocked
 * reads return, and only after that joins the connection threads.
 */
#include "HttpTestProxy.h"

#include <sstream>

namespace drovik::test {

namespace {

// Standard Base64 with '=' padding. The loop consumes whole 3-byte groups, and the tail covers
// what is left: for a 4-byte input the loop handles bytes 0–2, and the single byte left over gives
// two digits plus "==".
std::string Base64(const std::string& text)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8)
                     | static_cast<unsigned char>(text[i + 2]);
        out += {digits[(v >> 18) & 63], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
    }
    // An input that is a multiple of 3 long leaves nothing behind, so neither branch adds
    // anything.
    if (i + 1 == text.size()) {
        unsigned v = static_cast<unsigned char>(text[i]) << 16;
        out += {digits[(v >> 18) & 63], digits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == text.size()) {
        unsigned v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
        out += {digits[(v >> 18) & 63], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
    }
    return out;
}

// "http://host:port/path" into its parts; false for anything else.
bool SplitAbsolute(const std::string& target, std::string& host, int& port, std::string& path)
{
    const std::string scheme = "http://";
    if (target.rfind(scheme, 0) != 0)
        return false;
    std::string rest = target.substr(scheme.size());
    auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    path = slash == std::string::npos ? "/" : rest.substr(slash);
    // rfind takes the last colon, so the text after it is the port. Without a colon, substr(0,
    // npos) keeps the whole authority as the host.
    auto colon = authority.rfind(':');
    host = authority.substr(0, colon);
    port = colon == std::string::npos ? 80 : std::stoi(authority.substr(colon + 1));
    return !host.empty();
}

} // namespace

// port_ is declared after listener_, so the listener already exists when its port is read here.
HttpTestProxy::HttpTestProxy() : listener_(TestSocket::ListenOnLoopback()), port_(listener_.LocalPort())
{
    // The acceptor starts last, once listener_ and port_ are set up.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpTestProxy::~HttpTestProxy()
{
    Stop();
}

void HttpTestProxy::RequireCredentials(std::string user, std::string password)
{
    std::lock_guard lock(mutex_);
    // Serve compares this whole string with the header, so user "u" with password "p" needs
    // exactly "Basic " followed by the Base64 of "u:p".
    expectedAuthorization_ = "Basic " + Base64(user + ":" + password);
}

std::vector<RecordedRequest> HttpTestProxy::Requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

int HttpTestProxy::RequestCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(requests_.size());
}

void HttpTestProxy::Stop()
{
    // exchange makes a second call return at once; the destructor calls Stop again after an
    // explicit Stop.
    if (stopping_.exchange(true))
        return;
    // Shutting the listener down makes the blocked Accept return an invalid socket, so AcceptLoop
    // ends. connections_ is only iterated after that join, once nothing can append to it any more.
    listener_.Shutdown();
    if (acceptor_.joinable())
        acceptor_.join();
    // Shutting both ends wakes a Serve thread blocked in ReadHead or Receive; joining before this
    // could wait forever.
    for (auto& c : connections_) {
        c.socket.Shutdown();
        c.upstream.Shutdown();
    }
    for (auto& c : connections_)
        if (c.thread.joinable())
            c.thread.join();
    connections_.clear();
    listener_.Close();
}

void HttpTestProxy::AcceptLoop()
{
    while (!stopping_.load()) {
        TestSocket socket = listener_.Accept();
        if (!socket.Valid() || stopping_.load())
            return;
        // Only the acceptor thread appends, and the new thread gets a reference to its own list
        // element.
        auto& c = connections_.emplace_back();
        c.socket = std::move(socket);
        c.thread = std::thread([this, &c] { Serve(c); });
    }
}

void HttpTestProxy::Serve(Connection& c)
{
    std::string pending;
    std::string head;
    if (!c.socket.ReadHead(pending, head))
        return;
    RecordedRequest request = RecordedRequest::Parse(head);
    std::string expected;
    {
        std::lock_guard lock(mutex_);
        // The request is recorded before the credential check, which is why Requests() also lists
        // the ones answered with 407.
        requests_.push_back(request);
        expected = expectedAuthorization_;
    }
    // An empty expected value means RequireCredentials was never called, so every request is let
    // through.
    if (!expected.empty() && request.Header("Proxy-Authorization") != expected) {
        (void)c.socket.SendAll("HTTP/1.1 407 Proxy Authentication Required\r\n"
                               "Proxy-Authenticate: Basic realm=\"test\"\r\n"
                               "Content-Length: 0\r\nConnection: close\r\n\r\n");
        c.socket.Shutdown();
        return;
    }
    std::string host;
    std::string path;
    int port = 0;
    // The assignment stores the upstream socket in the connection itself, so Stop can shut it down
    // while this thread is blocked reading from it.
    if (!SplitAbsolute(request.target, host, port, path) || !(c.upstream = TestSocket::Connect(host, port)).Valid()) {
        (void)c.socket.SendAll("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        c.socket.Shutdown();
        return;
    }

    // Forward the head in origin form, without the proxy's own headers.
    std::istringstream in(head);
    std::string line;
    // Drops the absolute-form request line; a new one holding only the path is written in its
    // place.
    std::getline(in, line);
    std::string forward = request.method + " " + path + " HTTP/1.1\r\n";
    while (std::getline(in, line)) {
        // getline splits on '\n' only, so the '\r' of each CRLF is stripped here and added back
        // below.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // Header names are compared in lower case; a line with no colon uses the whole line as its
        // name.
        const std::string name = RecordedRequest::Lower(line.substr(0, line.find(':')));
        if (name == "connection" || name == "proxy-connection" || name == "proxy-authorization")
            continue;
        forward += line + "\r\n";
    }
    // Asking the origin to close makes Receive return 0 after the answer, which ends the copy loop
    // below.
    forward += "Connection: close\r\n\r\n";
    if (c.upstream.SendAll(forward)) {
        char buffer[64 * 1024];
        for (;;) {
            // Copying stops at end of stream, at a receive error, or when the client can no longer
            // be written to.
            long n = c.upstream.Receive(buffer, sizeof buffer);
            if (n <= 0 || !c.socket.SendAll(std::string_view(buffer, static_cast<std::size_t>(n))))
                break;
        }
    }
    c.upstream.Shutdown();
    c.socket.Shutdown();
}

} // namespace drovik::test
