/*
 * Serves one fixed page over HTTP on a loopback port. The listener makes one exchange object per
 * connection, which collects the request head, checks it, and then sends a response head followed
 * by the page. Each step returns a Wait that tells the loop whether to read, write or close, and
 * until when. The exchanges all refer to the page text held by the server object, so that object
 * has to outlive them.
 */
#include "desktop/player/map_page_server.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "desktop/player/map_window.h"

namespace player {

// Splits the first line at its first two blanks. The version must match exactly, so "GET /a b
// HTTP/1.1" is refused: the target is "/a" and the version "b HTTP/1.1".
bool IsMapPageRequest(std::string_view head) {
    const std::string_view line = head.substr(0, head.find("\r\n"));
    constexpr std::string_view kMethod = "GET ";
    if (line.substr(0, kMethod.size()) != kMethod) {
        return false;
    }
    const std::string_view rest = line.substr(kMethod.size());
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) {
        return false;
    }
    const std::string_view target = rest.substr(0, blank);
    const std::string_view version = rest.substr(blank + 1);
    if (version != "HTTP/1.0" && version != "HTTP/1.1") {
        return false;
    }
    return target.substr(0, target.find('?')) == kMapPagePath;
}

namespace {

// One connection: the head read until its empty line, then the page sent.
class PageExchange final : public desktop::Exchange {
  public:
    explicit PageExchange(const std::string &page) : page_(page) {}

    desktop::Wait Begin(int, desktop::LoopClock::time_point now) override {
        request_deadline_ = now + std::chrono::milliseconds(kPageRequestTimeoutMs);
        // This deadline is set once and reused for each further read, so a client sending byte by
        // byte gains no extra time.
        return desktop::Wait::Read(request_deadline_);
    }

    desktop::Wait Resume(int fd, desktop::LoopClock::time_point now) override {
        // An empty reply_ marks the reading phase; filling it switches the exchange to sending for
        // good.
        return reply_.empty() ? ReadMore(fd, now) : SendMore(fd, now);
    }

  private:
    // The head ends at the first empty line; a request that does not end it in time or within
    // the limit is not answered.
    desktop::Wait ReadMore(int fd, desktop::LoopClock::time_point now) {
        char chunk[kPageRequestLimit];
        // The length is at least 1, because a head that reaches the limit without its empty line
        // closes the connection below. A zero length would make recv return 0, which is taken as
        // the peer closing.
        const ssize_t n = ::recv(fd, chunk, kPageRequestLimit - head_.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            return desktop::Wait::Read(request_deadline_);
        }
        if (n <= 0) {
            return desktop::Wait::Close();
        }
        head_.append(chunk, static_cast<size_t>(n));
        const size_t end = head_.find("\r\n\r\n");
        if (end == std::string::npos) {
            return head_.size() < kPageRequestLimit ? desktop::Wait::Read(request_deadline_)
                                                    : desktop::Wait::Close();
        }
        if (!IsMapPageRequest(std::string_view(head_).substr(0, end + 4))) {
            return desktop::Wait::Close();
        }
        reply_ = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                 std::to_string(page_.size()) +
                 "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
        stall_deadline_ = now + std::chrono::milliseconds(kPageWriteTimeoutMs);
        return SendMore(fd, now);
    }

    desktop::Wait SendMore(int fd, desktop::LoopClock::time_point now) {
        const std::string_view parts[] = {reply_, page_};
        const ssize_t sent = desktop::SendParts(fd, parts, sent_);
        if (sent < 0 || static_cast<size_t>(sent) == reply_.size() + page_.size()) {
            return desktop::Wait::Close();
        }
        // Only progress renews the stall deadline, so a slow reader may take longer in total, but
        // not pause beyond the timeout.
        if (static_cast<size_t>(sent) != sent_) {
            sent_ = static_cast<size_t>(sent);
            stall_deadline_ = now + std::chrono::milliseconds(kPageWriteTimeoutMs);
        }
        return desktop::Wait::Write(stall_deadline_);
    }

    const std::string &page_;
    std::string head_;
    std::string reply_;  // the response's head, once the request asked for the page
    size_t sent_ = 0;
    desktop::LoopClock::time_point request_deadline_{};
    desktop::LoopClock::time_point stall_deadline_{};
};

}  // namespace

std::unique_ptr<MapPageServer> MapPageServer::Start(std::string page) {
    std::unique_ptr<MapPageServer> server(new MapPageServer(std::move(page)));
    // The lambda keeps the raw pointer, which stays valid when the unique_ptr is moved to the
    // caller.
    server->listener_ = LocalListener::Loopback(
        [s = server.get()](int) { return std::make_unique<PageExchange>(s->page_); });
    if (!server->listener_) {
        return nullptr;
    }
    return server;
}

std::string MapPageServer::PageAddress() const {
    return "http://127.0.0.1:" + std::to_string(port()) + kMapPagePath;
}

}  // namespace player
