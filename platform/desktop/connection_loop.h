// The connections of a small local server, all served by the server's one thread: it waits on
// the listening socket and on every open connection at once (poll), and each connection moves
// on only when its socket is ready. A client that connects and sends nothing therefore costs one
// descriptor and a few bytes until its own deadline, never a thread, and never delays another
// connection. The open connections are bounded; at the bound a new connection closes the
// longest-waiting idle one (one still waiting for its client to send), or, when none is idle,
// the oldest of all, so a burst of idle clients cannot keep a real request out.
//
// What a connection does is an Exchange, a small state machine: each call does what its socket
// allows without blocking and says what to wait for next and until when. A deadline that passes
// closes the connection, unless the exchange has a last step for it.
//
// Threads: Run is called on the server's thread and returns on its stop descriptor, its stop
// check or an accept failure it is told to end on; the exchanges run only inside Run, on that
// thread. Everything an exchange uses must outlive Run.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <string_view>

namespace desktop {

using LoopClock = std::chrono::steady_clock;

inline constexpr size_t kMaxOpenConnections = 256;
// Connections accepted in one pass before the open ones are served again.
inline constexpr int kAcceptsPerPass = 16;

// What a connection waits for next.
struct Wait {
    enum class Kind {
        kRead,     // its socket readable (or closed by the client)
        kWrite,    // room to send
        kClose,    // done: the loop closes it
        kRelease,  // done: the exchange took the descriptor, the loop forgets it
    };
    Kind kind = Kind::kClose;
    LoopClock::time_point deadline{};  // kRead, kWrite: closed when this passes

    static Wait Read(LoopClock::time_point deadline) { return {Kind::kRead, deadline}; }
    static Wait Write(LoopClock::time_point deadline) { return {Kind::kWrite, deadline}; }
    static Wait Close() { return {Kind::kClose, {}}; }
    static Wait Release() { return {Kind::kRelease, {}}; }
};

class Exchange {
  public:
    virtual ~Exchange() = default;
    // The connection was just accepted (its socket is non-blocking).
    virtual Wait Begin(int fd, LoopClock::time_point now) = 0;
    // The socket is ready for what the last Wait asked (or has failed or been hung up: the next
    // read or send tells).
    virtual Wait Resume(int fd, LoopClock::time_point now) = 0;
    // The last Wait's deadline passed; a wait whose deadline has passed as well closes the
    // connection.
    virtual Wait TimedOut(int, LoopClock::time_point) { return Wait::Close(); }
};

// Sends the parts, taken together, from byte `sent` on, as far as the socket takes them now:
// the new count of bytes sent (all of them once the reply is out), or -1 when the socket failed.
ssize_t SendParts(int fd, std::span<const std::string_view> parts, size_t sent);

class ConnectionLoop {
  public:
    enum class AcceptAction {
        kRetry,  // try again at once (the client went away before it was taken)
        kPause,  // stop accepting for the pause, serving the open connections meanwhile
        kEnd,    // end Run
    };
    enum class Ended { kStopped, kAcceptFailed };

    struct Options {
        // Makes the exchange of each accepted connection.
        std::function<std::unique_ptr<Exchange>()> exchange;
        // Decides on an accept failure (errno); unset: retry.
        std::function<AcceptAction(int error)> accept_failed;
        // Asked once per pass at least this often; true ends Run. Unset: only the stop
        // descriptor ends it.
        std::function<bool()> stopping;
        int stop_check_ms = 100;
        int pause_ms = 100;
        size_t max_connections = kMaxOpenConnections;
    };

    explicit ConnectionLoop(Options options) : options_(std::move(options)) {}
    ~ConnectionLoop();
    ConnectionLoop(const ConnectionLoop &) = delete;
    ConnectionLoop &operator=(const ConnectionLoop &) = delete;

    // Serves listen_fd (non-blocking) until stop_fd is readable (-1: not watched), stopping()
    // says so, or an accept failure ends it. Every open connection is closed before it returns.
    Ended Run(int listen_fd, int stop_fd);

  private:
    struct Open {
        int fd;
        std::unique_ptr<Exchange> exchange;
        Wait wait;
    };

    // Applies an exchange's next wait: false when the connection is done with.
    bool Apply(Open &open, Wait wait);
    void CloseOne(std::list<Open>::iterator it);
    void MakeRoom();
    void CloseAll();
    // Accepts what is queued; false when an accept failure ends the loop.
    bool AcceptQueued(int listen_fd, LoopClock::time_point &paused_until);

    Options options_;
    std::list<Open> open_;  // in the order they were accepted
};

}  // namespace desktop
