/*
 * Serves many sockets on one thread with poll. Run repeats a pass: it handles passed deadlines,
 * waits, resumes the connections that are ready, then accepts new ones. Each entry of open_ pairs
 * a descriptor with its exchange and the Wait that exchange last returned; Apply stores that Wait
 * or reports that the entry must go, and CloseOne removes it. SendParts is a separate helper that
 * keeps no state, so its caller carries the count of bytes sent from one call to the next.
 */
#include "platform/desktop/connection_loop.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace desktop {

namespace {

// Milliseconds from now until the time, rounded up so that a wait never ends before it.
int MsUntil(LoopClock::time_point when, LoopClock::time_point now) {
    if (when <= now) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    // The cap of one day keeps the value within int. Waking early at the cap does no harm, since
    // Run works out the time left again on its next pass.
    return static_cast<int>(std::min<int64_t>(ms, 24 * 3600 * 1000));
}

constexpr size_t kMostParts = 4;

}  // namespace

// Rebuilds the list of unsent pieces before each send. With parts of 5 and 10 bytes and sent at 7,
// the first part is skipped, skip drops to 2 and the only piece is the last 8 bytes. Parts that
// find no room among the kMostParts pieces go out in a later round.
ssize_t SendParts(int fd, std::span<const std::string_view> parts, size_t sent) {
    for (;;) {
        iovec pieces[kMostParts];
        size_t count = 0;
        size_t skip = sent;
        for (const std::string_view part : parts) {
            if (skip >= part.size()) {
                skip -= part.size();
                continue;
            }
            if (count < kMostParts) {
                pieces[count++] = {const_cast<char *>(part.data() + skip), part.size() - skip};
            }
            skip = 0;
        }
        if (count == 0) {
            return static_cast<ssize_t>(sent);
        }
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = count;
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE, which by
        // default ends the process. MSG_DONTWAIT keeps the call from blocking whatever the
        // descriptor's own mode.
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return static_cast<ssize_t>(sent);
        } else {
            return -1;
        }
    }
}

ConnectionLoop::~ConnectionLoop() {
    CloseAll();
}

// After false the caller must pass the entry to CloseOne. A release sets fd to -1 first, so that
// CloseOne drops the entry without closing a descriptor the exchange now owns.
bool ConnectionLoop::Apply(Open &open, Wait wait) {
    switch (wait.kind) {
        case Wait::Kind::kRead:
        case Wait::Kind::kWrite:
            open.wait = wait;
            return true;
        case Wait::Kind::kRelease:
            open.fd = -1;
            return false;
        case Wait::Kind::kClose:
            break;
    }
    return false;
}

// Erasing also destroys the exchange, after its descriptor is closed. Iterators to the other list
// entries stay valid, which Run relies on.
void ConnectionLoop::CloseOne(std::list<Open>::iterator it) {
    if (it->fd >= 0) {
        ::close(it->fd);
    }
    open_.erase(it);
}

void ConnectionLoop::MakeRoom() {
    // New entries go to the back of the list, so the first match is the one accepted earliest.
    auto victim = std::find_if(open_.begin(), open_.end(),
                               [](const Open &o) { return o.wait.kind == Wait::Kind::kRead; });
    if (victim == open_.end()) {
        victim = open_.begin();
    }
    if (victim != open_.end()) {
        CloseOne(victim);
    }
}

void ConnectionLoop::CloseAll() {
    while (!open_.empty()) {
        CloseOne(open_.begin());
    }
}

bool ConnectionLoop::AcceptQueued(int listen_fd, LoopClock::time_point &paused_until) {
    for (int i = 0; i < kAcceptsPerPass; ++i) {
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                return true;
            }
            const AcceptAction action =
                options_.accept_failed ? options_.accept_failed(error) : AcceptAction::kRetry;
            if (action == AcceptAction::kEnd) {
                return false;
            }
            if (action == AcceptAction::kPause) {
                paused_until = LoopClock::now() + std::chrono::milliseconds(options_.pause_ms);
                return true;
            }
            // A retry uses up one of the pass's kAcceptsPerPass attempts, so an error that keeps
            // coming back cannot hold the thread here.
            continue;
        }
        // The bound is at least 1: with 0 the condition would hold even for an empty list, and
        // MakeRoom would have nothing to close.
        while (open_.size() >= std::max<size_t>(options_.max_connections, 1)) {
            MakeRoom();
        }
        Open &open = open_.emplace_back(Open{fd, options_.exchange(), Wait{}});
        if (!open.exchange || !Apply(open, open.exchange->Begin(fd, LoopClock::now()))) {
            CloseOne(std::prev(open_.end()));
        }
    }
    return true;
}

ConnectionLoop::Ended ConnectionLoop::Run(int listen_fd, int stop_fd) {
    LoopClock::time_point paused_until{};
    std::vector<pollfd> polled;
    std::vector<std::list<Open>::iterator> polled_open;
    for (;;) {
        if (options_.stopping && options_.stopping()) {
            CloseAll();
            return Ended::kStopped;
        }
        LoopClock::time_point now = LoopClock::now();
        polled.clear();
        polled_open.clear();
        polled.push_back({stop_fd, POLLIN, 0});
        const bool listening = now >= paused_until;
        // During a pause the slot holds -1, which poll ignores; otherwise connections still queued
        // would wake it at once. The timeout then ends the wait when the pause does.
        polled.push_back({listening ? listen_fd : -1, POLLIN, 0});
        int timeout_ms = listening ? -1 : MsUntil(paused_until, now);
        if (options_.stopping) {
            timeout_ms = timeout_ms < 0 ? options_.stop_check_ms
                                        : std::min(timeout_ms, options_.stop_check_ms);
        }
        for (auto it = open_.begin(); it != open_.end();) {
            const auto next = std::next(it);
            // The exchange gets one TimedOut call per pass, and a new deadline that has already
            // passed closes the connection. The next iterator is taken beforehand because CloseOne
            // erases this one.
            if (it->wait.deadline <= now &&
                (!Apply(*it, it->exchange->TimedOut(it->fd, now)) || it->wait.deadline <= now)) {
                CloseOne(it);
            } else {
                const int left = MsUntil(it->wait.deadline, now);
                timeout_ms = timeout_ms < 0 ? left : std::min(timeout_ms, left);
                polled.push_back(
                    {it->fd, it->wait.kind == Wait::Kind::kRead ? short{POLLIN} : short{POLLOUT},
                     0});
                // Both vectors grow together, after the stop and listening slots, so
                // polled_open[i] belongs to polled[i + 2].
                polled_open.push_back(it);
            }
            it = next;
        }
        if (::poll(polled.data(), polled.size(), timeout_ms) < 0) {
            if (errno == EINTR) {
                // The new pass asks stopping() again and recomputes the timeouts from the current
                // time.
                continue;
            }
            CloseAll();
            return Ended::kStopped;
        }
        if (polled[0].revents != 0) {
            CloseAll();
            return Ended::kStopped;
        }
        // The ready connections move on before new ones are accepted, so that making room for a
        // newcomer never closes a connection whose request has just arrived.
        now = LoopClock::now();
        for (size_t i = 0; i < polled_open.size(); ++i) {
            // Error and hang-up count as ready too, and the exchange learns of them from its next
            // read or send.
            if (polled[i + 2].revents == 0) {
                continue;
            }
            Open &open = *polled_open[i];
            if (!Apply(open, open.exchange->Resume(open.fd, now))) {
                CloseOne(polled_open[i]);
            }
        }
        if (polled[1].revents != 0 && !AcceptQueued(listen_fd, paused_until)) {
            CloseAll();
            return Ended::kAcceptFailed;
        }
    }
}

}  // namespace desktop
