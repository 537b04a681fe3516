#include "desktop/tracker/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include "desktop/carddata/card_readers.h"
#include "desktop/tracker/marker_file.h"
#include "platform/desktop/connection.h"
#include "platform/desktop/connection_workers.h"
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
    Socket(Socket &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    ~Socket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

using desktop::WaitForSocket;

bool Retry(int error) {
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

// A connected client socket (non-blocking, so a client that stops reading cannot hold a send
// past its timeout), whose waits end when the server is stopped.
class SocketStream final : public Stream {
  public:
    SocketStream(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}
    ssize_t read(char *data, size_t size, int timeout_ms) override {
        for (;;) {
            if (!WaitForSocket(fd_, POLLIN, timeout_ms, wake_fd_)) {
                return 0;
            }
            const ssize_t n = ::recv(fd_, data, size, 0);
            if (n >= 0 || !Retry(errno)) {
                return n;
            }
        }
    }
    ssize_t write(const char *data, size_t size, int timeout_ms) override {
        for (;;) {
            if (!WaitForSocket(fd_, POLLOUT, timeout_ms, wake_fd_)) {
                return 0;
            }
            const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
            if (n >= 0 || !Retry(errno)) {
                return n;
            }
        }
    }

  private:
    int fd_;
    int wake_fd_;
};

// A client that went away between the poll and the accept is no server fault.
bool AcceptCanWait(int error) {
    return Retry(error) || error == ECONNABORTED || error == EPROTO;
}

// The file's bytes, or nothing when it is missing, unreadable or too large to serve.
std::optional<std::string> ReadPageFile(const std::string &path) {
    desktop::FileReader file;
    if (!file.open(path) || file.length() > kMaxBodyBytes) {
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(file.length()), '\0');
    if (file.read(bytes.data(), bytes.size()) != bytes.size()) {
        return std::nullopt;
    }
    return bytes;
}

// Closing a socket with unread request bytes resets the connection, and the reset can destroy
// the reply before the client read it: end the sending side, then drain for a short while.
void LingeringClose(int fd, Stream &stream) {
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
    for (int rounds = 0; rounds < 64; ++rounds) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || stream.read(sink, sizeof sink, static_cast<int>(left)) <= 0) {
            return;
        }
    }
}

int BindLoopback(int fd, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
}

}  // namespace

const RequestRow *MatchRequest(std::string_view request) {
    request = request.substr(0, request.find('\0'));
    for (const RequestRow &row : kRequestTable) {
        if (request.find(row.contains, 1) != std::string_view::npos) {
            return &row;
        }
    }
    return nullptr;
}

std::string BuildResponse(ResponseForm form, std::string_view content) {
    const std::string_view body = content.substr(0, content.find('\0'));
    const FormText text = FormTextOf(form);
    std::string response;
    response.reserve(text.before_length.size() + text.after_length.size() + body.size() + 24);
    response += text.before_length;
    response += std::to_string(body.size());
    response += text.after_length;
    response += body;
    response += '\0';
    return response;
}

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
        if (request.find("\r\n\r\n") != std::string::npos ||
            request.find("\n\n") != std::string::npos) {
            break;
        }
    }
    request.resize(std::min(request.find('\0'), request.size()));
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
    const auto content = ReadPageFile(JoinPath(folder, row->file));
    if (!content) {
        return false;
    }
    return WriteAll(stream, BuildResponse(row->form, *content), reply_timeout_ms);
}

bool LocalHttpServer::Start(ServerOptions options) {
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

bool LocalHttpServer::WaitListening(int timeout_ms) {
    for (int waited = 0; run_flag() == 0 && !ended_.load() && waited < timeout_ms; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return run_flag() != 0;
}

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
    run_flag_.store(1, std::memory_order_relaxed);
    // Declared after the listener: every exchange has ended before the listener closes.
    desktop::ConnectionWorkers workers;
    const auto stopped = [this] {
        return run_flag_.load(std::memory_order_relaxed) == 0 ||
               stopping_.load(std::memory_order_relaxed);
    };
    while (!stopped()) {
        if (!workers.WaitForRoom(stopped) ||
            !WaitForSocket(listener.fd, POLLIN, kAcceptPollMs, wake_fd_)) {
            continue;
        }
        const int accepted = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0) {
            if (AcceptCanWait(errno)) {
                continue;
            }
            if (options_.notifier != nullptr) {
                options_.notifier->show(std::string(kAcceptErrorText));
            }
            return;
        }
        // Each exchange on its own worker: a client that sends nothing waits out its own
        // deadline without holding up the next one. Without a worker it is dropped unanswered.
        workers.Start([this, connection = Socket{accepted}] {
            SocketStream stream(connection.fd, wake_fd_);
            if (ServeRequest(stream, options_.folder, options_.read_timeout_ms,
                             options_.reply_timeout_ms)) {
                LingeringClose(connection.fd, stream);
            }
        });
    }
}

void ShutdownLocalServer(LocalHttpServer &server, const std::string &folder,
                         std::string_view picture_address) {
    server.Stop();
    WriteWholeFile(JoinPath(folder, kStartPageFile), StartPageText(picture_address, true), nullptr);
    WriteWholeFile(JoinPath(folder, kMarkerFile), kMarkerPlaceholder, nullptr);
}

}  // namespace tracker::http
