/*
 * Answers page requests from a local folder over loopback HTTP. Start launches one thread, whose
 * Run opens the listener and gives each connection an HttpExchange that reads the request, picks
 * the file by the request table, sends the reply and lingers before closing. The exchanges share
 * one PageCopies, so replies in progress with the same file content hold a single copy of it. Stop
 * sets the flags, wakes the thread and joins it. ReadRequest, WriteAll and ServeRequest handle a
 * single request in sequence on a Stream, with MemoryStream as its in-memory form.
 */
#include "desktop/tracker/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "desktop/carddata/card_readers.h"
#include "desktop/tracker/marker_file.h"
#include "platform/desktop/connection_loop.h"
#include "platform/desktop/file_reader.h"

namespace tracker::http {

namespace {

// Each form is its header text with the body length between the two parts, then the body.
struct FormText {
    std::string_view before_length;
    std::string_view after_length;
};

constexpr FormText FormTextOf(ResponseForm form) {
    switch (form) {
        case ResponseForm::kScript:
            return {
                "HTTP/1.0 200 OK\r\nServer: KXTracker\r\nAccept-Ranges: bytes \r\n"
                "Cotent_Length: ",
                "\r\nConnection: close \r\nContent-Type: application/javascript \r\n"};
        case ResponseForm::kXml:
            return {
                "HTTP/1.0 200 OK\r\nServer: KXTracker\r\n"
                "Last-Modified: Sat, 30 Nov 2013 03:57:45 GMT \r\nAccept-Ranges: bytes\r\n"
                "Content-Length: ",
                "\r\nConnection: close\r\nContent-Type: application/xml\r\n\r\n"};
        case ResponseForm::kHtml:
            return {
                "HTTP/1.0 200 OK\r\nServer: KXTracker\r\n"
                "Last-Modified: Sat, 30 Nov 2013 03:57:45 GMT \r\nAccept-Ranges: bytes \r\n"
                "Connection: close \r\nContent-Type: text/html\r\nContent-Length: ",
                "\r\n\r\n"};
    }
    return {};
}

// Owns a socket descriptor for a scope.
struct Socket {
    int fd;
    explicit Socket(int descriptor) : fd(descriptor) {}
    // The moved-from object is left at -1, so just one of the two closes the descriptor.
    Socket(Socket &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    ~Socket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// These are not failures of the connection: a signal interrupted the call, or a non-blocking
// socket has nothing to do yet. The errno must be passed before another call changes it.
bool Retry(int error) {
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

// A client that went away between the poll and the accept is no server fault.
bool AcceptCanWait(int error) {
    return Retry(error) || error == ECONNABORTED || error == EPROTO;
}

int BindLoopback(int fd, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
}

// One connection: its request read as it arrives, the reply sent as the client takes it, then
// the lingering close.
class HttpExchange final : public desktop::Exchange {
  public:
    HttpExchange(const ServerOptions &options, PageCopies &copies)
        : options_(options), copies_(copies) {}

    desktop::Wait Begin(int, desktop::LoopClock::time_point now) override {
        // Set once and not moved by later reads, so a client sending a byte at a time still has
        // one read timeout for the whole request.
        request_deadline_ = now + std::chrono::milliseconds(options_.read_timeout_ms);
        return desktop::Wait::Read(request_deadline_);
    }

    desktop::Wait Resume(int fd, desktop::LoopClock::time_point now) override {
        switch (phase_) {
            case Phase::kRequest:
                return ReadMore(fd, now);
            case Phase::kReply:
                return SendMore(fd, now);
            case Phase::kLinger:
                return Drain(fd);
        }
        return desktop::Wait::Close();
    }

    // A request that has not ended by its deadline is answered as far as it came.
    desktop::Wait TimedOut(int fd, desktop::LoopClock::time_point now) override {
        return phase_ == Phase::kRequest ? StartReply(fd, now) : desktop::Wait::Close();
    }

  private:
    enum class Phase { kRequest, kReply, kLinger };

    desktop::Wait ReadMore(int fd, desktop::LoopClock::time_point now) {
        char chunk[kRequestLimit];
        // The room asked for is never 0: at kRequestLimit bytes RequestComplete is true and no
        // further read follows. An end of the stream or a hard error falls through to StartReply
        // with what has come so far.
        const ssize_t n = ::recv(fd, chunk, kRequestLimit - request_.size(), 0);
        if (n < 0 && Retry(errno)) {
            return desktop::Wait::Read(request_deadline_);
        }
        if (n > 0) {
            request_.append(chunk, static_cast<size_t>(n));
            if (!RequestComplete(request_)) {
                return desktop::Wait::Read(request_deadline_);
            }
        }
        return StartReply(fd, now);
    }

    // An unknown request or an unreadable file closes the connection without a byte of reply.
    // Otherwise both reply clocks start, and the first send is tried at once instead of waiting
    // for the socket to become writable.
    desktop::Wait StartReply(int fd, desktop::LoopClock::time_point now) {
        CutAtNul(request_);
        const RequestRow *row = MatchRequest(request_);
        if (row == nullptr) {
            return desktop::Wait::Close();
        }
        body_ = copies_.Get(carddata::JoinPath(options_.folder, row->file));
        if (body_ == nullptr) {
            return desktop::Wait::Close();
        }
        head_ = ResponseHead(row->form, body_->size());
        reply_deadline_ = now + std::chrono::milliseconds(options_.reply_timeout_ms);
        last_progress_ = now;
        phase_ = Phase::kReply;
        return SendMore(fd, now);
    }

    // The head, the shared body and the closing NUL, sent straight from where they lie.
    desktop::Wait SendMore(int fd, desktop::LoopClock::time_point now) {
        static constexpr char kNul = '\0';
        const std::string_view parts[] = {head_, *body_, {&kNul, 1}};
        // sent_ counts over all three parts: a head of 150 bytes and a body of 1000 are done at
        // 1151. SendParts resumes at that offset and gives back the new total. The closing NUL is
        // not in the announced length.
        const ssize_t sent = desktop::SendParts(fd, parts, sent_);
        if (sent < 0) {
            return desktop::Wait::Close();
        }
        if (static_cast<size_t>(sent) != sent_) {
            sent_ = static_cast<size_t>(sent);
            last_progress_ = now;
        }
        if (sent_ == head_.size() + body_->size() + 1) {
            return StartLinger(fd, now);
        }
        // A client that takes nothing for kWriteTimeoutMs is dropped; one that keeps taking a
        // little is still held to the reply deadline.
        return desktop::Wait::Write(
            std::min(reply_deadline_, last_progress_ + std::chrono::milliseconds(kWriteTimeoutMs)));
    }

    // Closing a socket with unread request bytes resets the connection, and the reset can
    // destroy the reply before the client read it: end the sending side, then drain a while.
    desktop::Wait StartLinger(int fd, desktop::LoopClock::time_point now) {
        ::shutdown(fd, SHUT_WR);
        body_.reset();
        phase_ = Phase::kLinger;
        linger_deadline_ = now + std::chrono::milliseconds(kLingerMs);
        return desktop::Wait::Read(linger_deadline_);
    }

    desktop::Wait Drain(int fd) {
        char sink[4096];
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n < 0 && Retry(errno)) {
            return desktop::Wait::Read(linger_deadline_);
        }
        // Ends at the client's close, at an error or at the 64th read, so at most 64 * 4096 =
        // 262144 bytes are thrown away.
        if (n <= 0 || ++drained_ >= kLingerReads) {
            return desktop::Wait::Close();
        }
        return desktop::Wait::Read(linger_deadline_);
    }

    static constexpr int kLingerReads = 64;

    // Both references must outlive the exchange: the options belong to the server, the copies to
    // Run, which declares them before the loop.
    const ServerOptions &options_;
    PageCopies &copies_;
    Phase phase_ = Phase::kRequest;
    std::string request_;
    std::string head_;
    std::shared_ptr<const std::string> body_;
    size_t sent_ = 0;
    int drained_ = 0;
    desktop::LoopClock::time_point request_deadline_{};
    desktop::LoopClock::time_point reply_deadline_{};
    desktop::LoopClock::time_point last_progress_{};
    desktop::LoopClock::time_point linger_deadline_{};
};

}  // namespace

// The text is looked for in the whole request, header lines included, but not at its first
// character. The first matching row wins, so the table's order counts. An empty request matches no
// row.
const RequestRow *MatchRequest(std::string_view request) {
    request = request.substr(0, request.find('\0'));
    for (const RequestRow &row : kRequestTable) {
        if (request.find(row.contains, 1) != std::string_view::npos) {
            return &row;
        }
    }
    return nullptr;
}

std::string ResponseHead(ResponseForm form, size_t body_length) {
    const FormText text = FormTextOf(form);
    std::string head;
    head.reserve(text.before_length.size() + text.after_length.size() + 24);
    head += text.before_length;
    head += std::to_string(body_length);
    head += text.after_length;
    return head;
}

// The content ends at its first NUL and the length counts up to there; one closing NUL is then
// added uncounted. Content of "abc", a NUL and "def" announces 3 and puts 4 bytes after the head.
std::string BuildResponse(ResponseForm form, std::string_view content) {
    const std::string_view body = content.substr(0, content.find('\0'));
    std::string response = ResponseHead(form, body.size());
    response.reserve(response.size() + body.size() + 1);
    response += body;
    response += '\0';
    return response;
}

// A full buffer counts as complete too, so reading ends even if no blank line comes. Bare line
// feeds are accepted beside CRLF.
bool RequestComplete(std::string_view request) {
    return request.size() >= kRequestLimit || request.find("\r\n\r\n") != std::string_view::npos ||
           request.find("\n\n") != std::string_view::npos;
}

void CutAtNul(std::string &request) {
    request.resize(std::min(request.find('\0'), request.size()));
}

// The file is read on each call, so a change on disk shows at the next request; what is saved is
// memory, not reading. The map holds weak references, so a copy lives as long as some reply uses
// it. The result is null for a file that cannot be opened, exceeds kMaxBodyBytes or ends early.
std::shared_ptr<const std::string> PageCopies::Get(const std::string &path) {
    desktop::FileReader file;
    if (!file.open(path) || file.length() > kMaxBodyBytes) {
        return nullptr;
    }
    std::erase_if(copies_, [](const auto &entry) { return entry.second.expired(); });
    const std::shared_ptr<const std::string> kept = copies_[path].lock();
    // While the file still reads as the kept copy, nothing new is held; at the first difference
    // the copy so far is taken over and the rest read after it.
    size_t matched = 0;
    bool same = kept != nullptr;
    std::string fresh;
    if (!same) {
        fresh.reserve(static_cast<size_t>(file.length()));
    }
    std::vector<char> piece(kReadPiece);
    for (uint64_t left = file.length(); left > 0;) {
        const size_t n =
            file.read(piece.data(), static_cast<size_t>(std::min<uint64_t>(left, piece.size())));
        if (n == 0) {
            return nullptr;  // cut shorter or unreadable since it was opened
        }
        left -= n;
        std::string_view got(piece.data(), n);
        const size_t nul = got.find('\0');
        got = got.substr(0, nul);
        // matched never passes the kept length, as equal pieces lie inside it; a file grown beyond
        // the copy compares unequal here. With "abcdef" kept and "abcxyz" read in threes, the
        // second piece differs and fresh becomes "abc" plus "xyz".
        if (same && kept->compare(matched, got.size(), got) != 0) {
            same = false;
            fresh.reserve(static_cast<size_t>(file.length()));
            fresh.assign(*kept, 0, matched);
        }
        if (same) {
            matched += got.size();
        } else {
            fresh.append(got);
        }
        if (nul != std::string_view::npos) {
            break;
        }
    }
    if (same && matched == kept->size()) {
        return kept;
    }
    // The file is now a shorter beginning of the kept copy: "abc" against "abcdef" matches to its
    // end but needs a copy of its own.
    if (same) {
        fresh.assign(*kept, 0, matched);
    }
    auto copy = std::make_shared<const std::string>(std::move(fresh));
    copies_[path] = copy;
    return copy;
}

// Hands out at most piece_ bytes a call, so callers meet split reads as on a real connection. At
// the end of the input it gives 0, which ReadRequest takes as the end.
ssize_t MemoryStream::read(char *data, size_t size, int) {
    const size_t n = std::min({size, piece_, input_.size() - at_});
    std::copy_n(input_.data() + at_, n, data);
    at_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t MemoryStream::write(const char *data, size_t size, int) {
    const size_t n = std::min(size, piece_);
    written_.append(data, n);
    return static_cast<ssize_t>(n);
}

// The time limit covers the whole request: of 1000 ms, a read after 300 ms is offered the
// remaining 700. A timeout, an end and an error are not told apart; the caller gets what arrived,
// cut at its first NUL.
std::string ReadRequest(Stream &stream, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string request;
    char chunk[kRequestLimit];
    while (request.size() < kRequestLimit) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        const ssize_t n =
            stream.read(chunk, kRequestLimit - request.size(), static_cast<int>(left));
        if (n <= 0) {
            break;
        }
        request.append(chunk, static_cast<size_t>(n));
        if (RequestComplete(request)) {
            break;
        }
    }
    CutAtNul(request);
    return request;
}

bool WriteAll(Stream &stream, std::string_view bytes, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!bytes.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        const ssize_t n = stream.write(bytes.data(), bytes.size(),
                                       static_cast<int>(std::min<int64_t>(left, kWriteTimeoutMs)));
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool ServeRequest(Stream &stream, const std::string &folder, int timeout_ms, int reply_timeout_ms) {
    const RequestRow *row = MatchRequest(ReadRequest(stream, timeout_ms));
    if (row == nullptr) {
        return false;
    }
    PageCopies copies;
    const auto body = copies.Get(carddata::JoinPath(folder, row->file));
    if (body == nullptr) {
        return false;
    }
    return WriteAll(stream, BuildResponse(row->form, *body), reply_timeout_ms);
}

bool LocalHttpServer::Start(ServerOptions options) {
    // A thread that has ended by itself is still joinable, so Stop has to come before a new Start.
    // The flags below are reset before the thread that reads them exists.
    if (thread_.joinable()) {
        return false;
    }
    options_ = std::move(options);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stopping_.store(false, std::memory_order_relaxed);
    ended_.store(false);
    thread_ = std::thread([this] {
        Run();
        ended_.store(true);
    });
    return true;
}

// Gives up early when the thread has ended without listening. Time goes in steps of 10 ms, so a
// limit of 95 waits up to about 100.
bool LocalHttpServer::WaitListening(int timeout_ms) {
    for (int waited = 0; run_flag() == 0 && !ended_.load() && waited < timeout_ms; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return run_flag() != 0;
}

// The flags are set before the wake-up, so the woken loop has them to find. The descriptor is
// closed only after the join because the loop uses it until then. A repeated call finds nothing
// left to do. The server's own thread must not call this, as it cannot join itself.
void LocalHttpServer::Stop() {
    stopping_.store(true, std::memory_order_relaxed);
    run_flag_.store(0, std::memory_order_relaxed);
    if (wake_fd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
        wake_fd_ = -1;
    }
}

int LocalHttpServer::Listen() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        std::printf("Socket Error No : %d\n", errno);
        std::fflush(stdout);
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    bool bound;
    if (options_.fixed_port) {
        bound = BindLoopback(fd, *options_.fixed_port) == 0;
    } else {
        // Port 80 needs privileges or may be taken; any free loopback port serves as well, since
        // the program puts the port into every address it navigates to.
        bound = BindLoopback(fd, kStandardPort) == 0 || BindLoopback(fd, 0) == 0;
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (!bound || ::listen(fd, kListenBacklog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port_.store(ntohs(local.sin_port), std::memory_order_relaxed);
    return fd;
}

void LocalHttpServer::Run() {
    const Socket listener{Listen()};
    if (listener.fd < 0 || stopping_.load(std::memory_order_relaxed)) {
        return;
    }
    // A Stop that falls between the check above and this store has its 0 overwritten, but
    // stopping_ stays set and the loop's test looks at both.
    run_flag_.store(1, std::memory_order_relaxed);
    PageCopies copies;
    desktop::ConnectionLoop loop({
        .exchange = [this, &copies] { return std::make_unique<HttpExchange>(options_, copies); },
        .accept_failed =
            [](int error) {
                return AcceptCanWait(error) ? desktop::ConnectionLoop::AcceptAction::kRetry
                                            : desktop::ConnectionLoop::AcceptAction::kEnd;
            },
        .stopping =
            [this] {
                return run_flag_.load(std::memory_order_relaxed) == 0 ||
                       stopping_.load(std::memory_order_relaxed);
            },
        .stop_check_ms = kAcceptPollMs,
    });
    // A stop ends quietly; only an accept failure that cannot be waited out is reported.
    if (loop.Run(listener.fd, wake_fd_) == desktop::ConnectionLoop::Ended::kAcceptFailed &&
        options_.notifier != nullptr) {
        options_.notifier->show(std::string(kAcceptErrorText));
    }
}

void ShutdownLocalServer(LocalHttpServer &server, const std::string &folder,
                         std::string_view picture_address) {
    // Stop joins the server thread first, so no request of this server reads the files while they
    // are rewritten.
    server.Stop();
    WriteWholeFile(carddata::JoinPath(folder, kStartPageFile), StartPageText(picture_address, true),
                   nullptr);
    WriteWholeFile(carddata::JoinPath(folder, kMarkerFile), kMarkerPlaceholder, nullptr);
}

}  // namespace tracker::http
