/*
 * A loopback HTTP/1.1 test server. An acceptor thread starts one Serve thread per connection and
 * reaps the finished ones each time it accepts another. Serve reads request heads one after
 * another on a keep-alive connection, records each one and answers it from, in order, a reply set
 * with SetReply, bytes set with SetFile, or a regular file under root_; anything else gets 404.
 * Reply values select the framing (Content-Length, none, or a length larger than the body) and an
 * optional pause partway through the body. Stop wakes paused replies through stopped_ and shuts
 * every socket down before joining the threads.
 */
#include "HttpTestServer.h"

#include <fcntl.h>
#include <unistd.h>

namespace drovik::test {

namespace {

// Unknown codes get the generic phrase "Status"; Status() also uses this text as the default body.
std::string Reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool WantsClose(const RecordedRequest& request)
{
    // Lowercasing makes "Close" and "CLOSE" count the same; a missing header never matches.
    return RecordedRequest::Lower(request.Header("Connection")) == "close";
}

// Keeps a request path inside the served folder.
bool SafeRelative(const std::string& path)
{
    // Only rooted paths are accepted, and any ".." component rejects the path: "/a/../b" is
    // refused, while "/a/b" maps to root_/a/b.
    if (path.empty() || path[0] != '/')
        return false;
    for (const auto& part : std::filesystem::path(path.substr(1)))
        if (part == "..")
            return false;
    return true;
}

} // namespace

HttpTestServer::Reply HttpTestServer::Ok(std::string body)
{
    Reply r;
    r.body = std::move(body);
    return r;
}

HttpTestServer::Reply HttpTestServer::Status(int status, std::string body)
{
    Reply r;
    r.status = status;
    // An empty body is replaced by the reason phrase, so Status(404) sends "Not Found" as its
    // body.
    r.body = body.empty() ? Reason(status) : std::move(body);
    return r;
}

HttpTestServer::Reply HttpTestServer::Redirect(std::string location, int status)
{
    Reply r = Status(status, "moved");
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

HttpTestServer::Reply HttpTestServer::NoContentLength(std::string body)
{
    Reply r = Ok(std::move(body));
    // With no length, SendReply adds "Connection: close", and the end of the body is the close
    // itself.
    r.framing = Framing::NoContentLength;
    return r;
}

HttpTestServer::Reply HttpTestServer::ShortBody(std::string body, std::size_t missing)
{
    Reply r = Ok(std::move(body));
    r.framing = Framing::ShortBody;
    // The declared length is body.size() + missing: a 10-byte body with missing 5 announces 15
    // bytes, sends 10 and then closes.
    r.missing = missing;
    return r;
}

HttpTestServer::Reply HttpTestServer::Stall(std::string body, std::size_t stallAfter, std::chrono::milliseconds stall)
{
    Reply r = Ok(std::move(body));
    r.stall = stall;
    // SendReply sends the first stallAfter bytes, waits stall, then sends the rest; a stallAfter
    // beyond the body size sends the whole body before waiting.
    r.stallAfter = stallAfter;
    return r;
}

HttpTestServer::HttpTestServer(std::filesystem::path root)
    : root_(std::move(root)),
      listener_(TestSocket::ListenOnLoopback()),
      port_(listener_.LocalPort())
{
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer()
{
    Stop();
}

std::string HttpTestServer::UrlFor(const std::string& host, const std::string& path) const
{
    return "http://" + host + ":" + std::to_string(port_) + path;
}

void HttpTestServer::SetFile(const std::string& path, std::string bytes)
{
    std::lock_guard lock(mutex_);
    // A SetReply entry for the same path takes precedence over this one in Answer.
    files_[path] = std::move(bytes);
}

void HttpTestServer::SetReply(const std::string& path, Reply reply)
{
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

void HttpTestServer::Clear(const std::string& path)
{
    std::lock_guard lock(mutex_);
    files_.erase(path);
    replies_.erase(path);
}

std::vector<RecordedRequest> HttpTestServer::Requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

RecordedRequest HttpTestServer::LastRequest(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    // Searching from the newest entry returns the latest match; with no match the result is a
    // default-constructed request.
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
        if (it->path == path)
            return *it;
    return {};
}

int HttpTestServer::RequestCount(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& r : requests_)
        count += r.path == path ? 1 : 0;
    return count;
}

void HttpTestServer::ClearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void HttpTestServer::Stop()
{
    // A second call returns at once; the destructor calls Stop again after an explicit one.
    if (stopping_.exchange(true))
        return;
    // Wakes the blocked Accept so AcceptLoop ends. connections_ is only iterated once the
    // acceptor, its only writer, has been joined.
    listener_.Shutdown();
    if (acceptor_.joinable())
        acceptor_.join();
    {
        // Notifying under the mutex means a SendReply waiting in wait_for either sees stopping_
        // when it checks the predicate or receives this notification, so no wakeup is missed.
        std::lock_guard lock(mutex_);
        stopped_.notify_all();
    }
    // Shutting the sockets down unblocks Serve threads waiting in ReadHead; joining first could
    // hang.
    for (auto& c : connections_)
        c.socket.Shutdown();
    for (auto& c : connections_)
        if (c.thread.joinable())
            c.thread.join();
    connections_.clear();
    listener_.Close();
}

void HttpTestServer::AcceptLoop()
{
    while (!stopping_.load()) {
        TestSocket socket = listener_.Accept();
        if (!socket.Valid() || stopping_.load())
            return;
        // Joins and removes threads that have already set finished, so a long test does not pile
        // up dead connection threads. Only this thread erases during the run, and erasing from a
        // std::list leaves the other elements' references valid.
        ReapFinished();
        auto& c = connections_.emplace_back();
        c.socket = std::move(socket);
        c.thread = std::thread([this, &c] { Serve(c); });
    }
}

void HttpTestServer::ReapFinished()
{
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->finished.load()) {
            it->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void HttpTestServer::Serve(Connection& c)
{
    std::string pending;
    std::string head;
    // A connection serves requests until stop, until the client closes or sends an unreadable
    // head, until Answer says the connection must close, or until the client asked for close.
    while (!stopping_.load() && c.socket.ReadHead(pending, head)) {
        RecordedRequest request = RecordedRequest::Parse(head);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        if (!Answer(c.socket, request) || WantsClose(request))
            break;
    }
    c.socket.Shutdown();
    // finished is set as the last step, so the join in ReapFinished only waits for the thread to
    // return.
    c.finished.store(true);
}

bool HttpTestServer::Answer(const TestSocket& socket, const RecordedRequest& request)
{
    Reply reply;
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        if (auto it = replies_.find(request.path); it != replies_.end()) {
            reply = it->second;
            found = true;
        } else if (auto file = files_.find(request.path); file != files_.end()) {
            reply = Ok(file->second);
            found = true;
        }
    }
    if (found)
        return SendReply(socket, request, reply);
    // An empty root_ means no folder is served. Errors from is_regular_file go into ec and are
    // treated as not found, which gives 404.
    if (!root_.empty() && SafeRelative(request.path)) {
        auto file = root_ / request.path.substr(1);
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec))
            return SendFile(socket, request, file);
    }
    return SendReply(socket, request, Status(404));
}

bool HttpTestServer::SendReply(const TestSocket& socket, const RecordedRequest& request, const Reply& reply)
{
    // The connection closes after the reply unless it is framed by an exact Content-Length and the
    // client did not ask for close.
    const bool closes = reply.framing != Framing::ContentLength || WantsClose(request);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (reply.framing == Framing::ContentLength)
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    else if (reply.framing == Framing::ShortBody)
        head += "Content-Length: " + std::to_string(reply.body.size() + reply.missing) + "\r\n";
    if (closes)
        head += "Connection: close\r\n";
    head += "\r\n";
    if (!socket.SendAll(head))
        return false;
    // HEAD gets only the head, with the same headers as GET, so the declared length is still
    // reported.
    if (request.method == "HEAD")
        return !closes;

    std::string_view body(reply.body);
    if (reply.stall.count() > 0) {
        const std::size_t first = std::min(reply.stallAfter, body.size());
        if (!socket.SendAll(body.substr(0, first)))
            return false;
        body.remove_prefix(first);
        std::unique_lock lock(mutex_);
        // wait_for releases the mutex while waiting and returns true only when stopping_ became
        // set, so the reply is abandoned during Stop rather than delaying it by the whole stall.
        if (stopped_.wait_for(lock, reply.stall, [this] { return stopping_.load(); }))
            return false;
    }
    if (!socket.SendAll(body))
        return false;
    // true tells Serve that this connection may carry another request.
    return !closes;
}

bool HttpTestServer::SendFile(const TestSocket& socket, const RecordedRequest& request,
                              const std::filesystem::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that exists but cannot be opened is answered with 500.
    if (fd < 0)
        return SendReply(socket, request, Status(500));
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n";
    if (WantsClose(request))
        head += "Connection: close\r\n";
    head += "\r\n";
    bool ok = socket.SendAll(head);
    if (ok && request.method != "HEAD") {
        // The file is streamed in 256 KiB chunks rather than read into memory whole.
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0) {
                // read returns 0 at end of file, which is success; a negative value is a read
                // error and ends the connection.
                ok = n == 0;
                break;
            }
            if (!socket.SendAll(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
                ok = false;
                break;
            }
        }
    }
    ::close(fd);
    // Even after a complete send, a client that asked for close gets false, so Serve stops
    // reading.
    return ok && !WantsClose(request);
}

} // namespace drovik::test
