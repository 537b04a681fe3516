// The local HTTP server that feeds ZRTracker's browser: one request per connection, answered
// with one of five files of the program's folder chosen by a substring of the request, in one of
// three fixed response forms that the browser and the page files rely on byte for byte (the
// script form's misspelt length header and missing empty line included, and a NUL after every
// body).
//
// It listens on the loopback address only. Port 80 is asked for; when the host refuses it
// (privileged or taken) an ephemeral port is bound instead, unless a port is fixed, and port()
// tells the program which one to put into the addresses it navigates to.
//
// Threads: LocalHttpServer is started and stopped on the user-interface thread; its own thread
// accepts the connections and serves all of them at once (desktop::ConnectionLoop), so a client
// that sends nothing holds up only itself, for its read timeout, and costs no thread. The two
// threads share the run flag (an atomic word), a wake-up descriptor that the stop signals, and
// the page files on disk. The server's one wait also watches the wake-up, so a stop ends the
// exchanges in progress at once instead of waiting for a slow client. Replies in progress share
// one copy of a page file's body while the file reads the same, so slow readers of a large
// marker file do not each hold a copy.
//
// Requests are parsed from an abstract Stream, so the parsing and the matching are tested and
// fuzzed from memory without a socket.
#pragma once

#include <sys/types.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/desktop/notifier.h"

namespace tracker::http {

// Limits and defaults.
inline constexpr size_t kRequestLimit = 2048;  // bytes of a request that are read
inline constexpr int kReadTimeoutMs = 5000;    // a whole request, however it trickles in
inline constexpr int kWriteTimeoutMs = 5000;   // each stalled send of a response
inline constexpr int kReplyTimeoutMs = 10000;  // a whole response, however slowly it is read
inline constexpr int kAcceptPollMs = 100;      // run flag checked at least this often
inline constexpr int kListenBacklog = 10;
inline constexpr int kLingerMs = 200;  // unread request bytes drained after a reply
inline constexpr uint16_t kStandardPort = 80;
inline constexpr uint64_t kMaxBodyBytes = 1ull << 30;  // a larger file is not served
inline constexpr std::string_view kAcceptErrorText = "Accept Error";

enum class ResponseForm { kScript, kXml, kHtml };

struct RequestRow {
    std::string_view contains;
    std::string_view file;
    ResponseForm form;
};

// The request table, tried in order.
inline constexpr RequestRow kRequestTable[] = {
    {"progressBar.js", "progressBar.dat", ResponseForm::kScript},
    {"util.js", "util.js", ResponseForm::kScript},
    {"kxtracker.xml", "kx.xml", ResponseForm::kXml},
    {"tracker.html", "tracker.dat", ResponseForm::kHtml},
    {"kx.html", "kx.html", ResponseForm::kHtml},
};

// The first row whose text occurs in the request after its first character; none: nullptr.
const RequestRow *MatchRequest(std::string_view request);

// The form's header text for a body of that length.
std::string ResponseHead(ResponseForm form, size_t body_length);
// The response for a file's content: the form's header with the length of the content up to
// its first NUL, that content, and one NUL.
std::string BuildResponse(ResponseForm form, std::string_view content);

// True once the request is read far enough: its header block ended or kRequestLimit bytes came.
bool RequestComplete(std::string_view request);
// The request is what came before its first NUL.
void CutAtNul(std::string &request);

// The bodies of the page files (each file's bytes up to its first NUL), read afresh for every
// request and shared by the replies that read the same bytes. One thread uses an instance.
class PageCopies {
  public:
    // The body; nullptr when the file is missing, unreadable or larger than kMaxBodyBytes.
    std::shared_ptr<const std::string> Get(const std::string &path);

    static constexpr size_t kReadPiece = 64 * 1024;

  private:
    // A copy lives as long as a reply holds it.
    std::map<std::string, std::weak_ptr<const std::string>> copies_;
};

// Where a request comes from and its answer goes to.
class Stream {
  public:
    virtual ~Stream() = default;
    // Up to size bytes, waiting at most timeout_ms: the count, 0 at the end of the stream or on
    // timeout, -1 on an error.
    virtual ssize_t read(char *data, size_t size, int timeout_ms) = 0;
    // Writes some of the bytes, waiting at most timeout_ms: the count, or <= 0 on a failure.
    virtual ssize_t write(const char *data, size_t size, int timeout_ms) = 0;
};

// A stream over bytes in memory, handed out in pieces of at most `piece` bytes, that keeps what
// is written (tests and fuzzing: no socket needed).
class MemoryStream final : public Stream {
  public:
    MemoryStream(std::string_view input, size_t piece) : input_(input), piece_(piece ? piece : 1) {}
    ssize_t read(char *data, size_t size, int timeout_ms) override;
    ssize_t write(const char *data, size_t size, int timeout_ms) override;
    const std::string &written() const { return written_; }
    size_t consumed() const { return at_; }

  private:
    std::string_view input_;
    size_t piece_;
    size_t at_ = 0;
    std::string written_;
};

// Reads until the header block ends, kRequestLimit bytes arrived, the stream ends, or timeout_ms
// passed since the first read; the request is what arrived, up to its first NUL.
std::string ReadRequest(Stream &stream, int timeout_ms = kReadTimeoutMs);

// Writes all bytes, or stops at the first failed write, at a write stalled for kWriteTimeoutMs,
// or when timeout_ms passed since the first write; true when all went out.
bool WriteAll(Stream &stream, std::string_view bytes, int timeout_ms = kReplyTimeoutMs);

// One whole exchange: read the request, pick the row, send the file of the folder in the row's
// form. False when no reply went out (no row, a missing or unreadable file, a failed send); the
// caller closes the connection either way.
bool ServeRequest(Stream &stream, const std::string &folder, int timeout_ms = kReadTimeoutMs,
                  int reply_timeout_ms = kReplyTimeoutMs);

struct ServerOptions {
    std::string folder;                  // the program's folder, where the files are
    std::optional<uint16_t> fixed_port;  // listen there and nowhere else (0: any free port)
    int read_timeout_ms = kReadTimeoutMs;
    int reply_timeout_ms = kReplyTimeoutMs;
    desktop::Notifier *notifier = nullptr;  // "Accept Error"
};

class LocalHttpServer {
  public:
    LocalHttpServer() = default;
    ~LocalHttpServer() { Stop(); }
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    // Starts the server thread once; false when it already runs.
    bool Start(ServerOptions options);
    // Waits (polling every 10 ms, at most timeout_ms) until the thread listens or has ended
    // without listening; the run flag then tells which.
    bool WaitListening(int timeout_ms);
    // 1 while the server listens, else 0.
    int run_flag() const { return run_flag_.load(std::memory_order_relaxed); }
    // The port it listens on, 0 before it listens.
    uint16_t port() const { return port_.load(std::memory_order_relaxed); }
    // Clears the run flag, wakes the threads and joins them; the connections being served are
    // dropped without waiting for their clients.
    void Stop();
    bool started() const { return thread_.joinable(); }

  private:
    void Run();
    int Listen();

    ServerOptions options_;
    std::atomic<int> run_flag_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ended_{false};
    std::atomic<uint16_t> port_{0};
    // Readable once Stop was called; -1 when none could be made (then waits end by their
    // timeouts and the accept poll).
    int wake_fd_ = -1;
    std::thread thread_;
};

// The two files that replace the generated pages when the program ends: the stored start page
// and a 56-byte marker placeholder.
inline constexpr std::string_view kMarkerPlaceholder =
    "<xml> \r<data> \r<marker>trakcer</marker> \r</data> \r</xml>";

// The program's exit: stops the server and writes both placeholders into the folder.
void ShutdownLocalServer(LocalHttpServer &server, const std::string &folder,
                         std::string_view picture_address);

}  // namespace tracker::http
