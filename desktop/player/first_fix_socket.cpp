/*
 * Answers other programs that ask for the first fix over a local socket. On the listener's thread
 * a FirstFixExchange collects the request word and passes the connection to Take, which files it
 * under a number and posts that number to the dialog. Reply, called with the number, takes the
 * connection out again and writes the answer. The map of waiting connections is the state both
 * threads share, guarded by lock_.
 */
#include "desktop/player/first_fix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace player {

namespace {

// Shifting puts the lowest byte first whatever the host's byte order: 1124 (0x464) becomes 64 04
// 00 00.
void PutWord(uint8_t *out, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(word >> (8 * i));
    }
}

}  // namespace

bool IsFirstFixRequest(std::span<const uint8_t> bytes) {
    uint8_t expected[kFirstFixRequestBytes];
    PutWord(expected, desktop::WM_KX_GETFIRSTFIX);
    // The size is compared first, so memcmp never reads past a shorter span.
    return bytes.size() == kFirstFixRequestBytes &&
           std::memcmp(bytes.data(), expected, kFirstFixRequestBytes) == 0;
}

bool IsWholeFirstFixRequest(Connection &connection, std::span<const uint8_t> got) {
    return got.size() == kFirstFixRequestBytes && !connection.MoreWaiting() &&
           IsFirstFixRequest(got);
}

bool ReadFirstFixRequest(Connection &connection, int timeout_ms) {
    uint8_t request[kFirstFixRequestBytes];
    const size_t got = connection.ReadFor(request, timeout_ms);
    return IsWholeFirstFixRequest(connection, std::span(request, got));
}

// One asking connection: its request word read as it arrives; a whole request hands the
// connection to the socket's waiting askers, anything else closes it.
class FirstFixExchange final : public desktop::Exchange {
  public:
    FirstFixExchange(FirstFixSocket &socket, int stop_fd) : socket_(socket), stop_fd_(stop_fd) {}

    desktop::Wait Begin(int, desktop::LoopClock::time_point now) override {
        // Set once and handed back by every later wait, so a peer sending one byte at a time gains
        // no extra time.
        deadline_ = now + std::chrono::milliseconds(kFirstFixRequestTimeoutMs);
        return desktop::Wait::Read(deadline_);
    }

    desktop::Wait Resume(int fd, desktop::LoopClock::time_point) override {
        // Asks for no more than the missing bytes, so anything sent after the word stays in the
        // socket for MoreWaiting to find. The length is never 0 here, so a result of 0 means the
        // peer has closed.
        const ssize_t n = ::recv(fd, request_.data() + got_, request_.size() - got_, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            return desktop::Wait::Read(deadline_);
        }
        if (n <= 0) {
            return desktop::Wait::Close();
        }
        got_ += static_cast<size_t>(n);
        if (got_ < request_.size()) {
            return desktop::Wait::Read(deadline_);
        }
        Connection connection(fd, stop_fd_);
        if (IsWholeFirstFixRequest(connection, request_)) {
            socket_.Take(std::move(connection));
        }
        // Release rather than Close, because the descriptor now belongs to the Connection: either
        // Take has it, or it closes when the local goes out of scope.
        return desktop::Wait::Release();
    }

  private:
    FirstFixSocket &socket_;
    int stop_fd_;
    std::array<uint8_t, kFirstFixRequestBytes> request_{};
    size_t got_ = 0;
    desktop::LoopClock::time_point deadline_{};
};

std::array<uint8_t, kFirstFixReplyBytes> FirstFixReply(FixPair answer) {
    std::array<uint8_t, kFirstFixReplyBytes> reply{};
    PutWord(reply.data(), desktop::WM_KX_FIRSTFIX);
    // Going through int32 keeps a negative value's two's complement form: -2 is sent as FE FF FF
    // FF.
    PutWord(reply.data() + 4, static_cast<uint32_t>(static_cast<int32_t>(answer.longitude)));
    PutWord(reply.data() + 8, static_cast<uint32_t>(static_cast<int32_t>(answer.latitude)));
    return reply;
}

// stat follows a link, so the folder it leads to is what counts. Only write bits matter for group
// and others: mode 0755 passes, 0775 does not.
bool IsPrivateFolder(const std::string &folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string FirstFixSocket::PathFromEnvironment() {
    const char *folder = std::getenv("XDG_RUNTIME_DIR");
    if (folder == nullptr || folder[0] != '/') {
        return {};
    }
    // In a folder that others may write to, another user's socket could stand at the name and
    // answer in this program's place.
    if (!IsPrivateFolder(folder)) {
        // The exchange lets one caller print the notice per process, even if several threads get
        // here together.
        static std::atomic<bool> said{false};
        if (!said.exchange(true)) {
            std::fprintf(stderr,
                         "DriveReplay: XDG_RUNTIME_DIR %s is not a private folder of this user; "
                         "no first-fix socket\n",
                         folder);
        }
        return {};
    }
    return std::string(folder) + "/" + kFirstFixSocketName;
}

std::unique_ptr<FirstFixSocket> FirstFixSocket::Start(const std::string &path,
                                                      desktop::MessageTarget *dialog) {
    std::unique_ptr<FirstFixSocket> socket(new FirstFixSocket(dialog));
    // The raw pointer stays good because the object is on the heap and owns the listener that
    // holds this callback.
    socket->listener_ = LocalListener::UnixSocket(path, [s = socket.get()](int stop_fd) {
        return std::make_unique<FirstFixExchange>(*s, stop_fd);
    });
    if (!socket->listener_) {
        return nullptr;
    }
    return socket;
}

FirstFixSocket::~FirstFixSocket() {
    // The exchanges refer to this object, so listening must end before the lock and the map are
    // destroyed. Connections still waiting then go unanswered.
    listener_.reset();
}

void FirstFixSocket::Take(Connection connection) {
    intptr_t asker;
    {
        std::lock_guard<std::mutex> hold(lock_);
        asker = next_asker_++;
        waiting_.emplace(asker, std::move(connection));
    }
    // Posted only after the connection is filed, since the dialog's thread may call Reply at once
    // and must find it. Numbers count up and are not reused, so a late Reply cannot reach another
    // asker.
    dialog_->post({desktop::WM_KX_GETFIRSTFIX, asker, 0});
}

void FirstFixSocket::Reply(intptr_t asker, FixPair answer) {
    Connection connection;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = waiting_.find(asker);
        if (it == waiting_.end()) {
            return;
        }
        // Moved out under the lock but written to after it is released, so a slow peer does not
        // hold up Take on the listener's thread. With the entry erased, a second Reply for the
        // same number does nothing.
        connection = std::move(it->second);
        waiting_.erase(it);
    }
    const auto reply = FirstFixReply(answer);
    connection.WriteAll(reply, kFirstFixRequestTimeoutMs);
}

}  // namespace player
