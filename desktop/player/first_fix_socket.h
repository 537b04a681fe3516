// The first-fix question from another program: a Unix socket at
// $XDG_RUNTIME_DIR/DriveReplay.firstfix (mode 0600; none without XDG_RUNTIME_DIR, or when that
// folder is not the user's own, closed to writes by others: then said once on standard error).
// One request per connection, the 4-byte little-endian word 1124; the reply is 12 bytes, the
// words 1125, first-fix longitude and latitude (little-endian int32). Anything else, or nothing
// within 1 s, is closed unanswered.
//
// Threads: the listener's thread reads the requests (all connections at once, each with its own
// deadline) and posts WM_KX_GETFIRSTFIX (wparam: the asker's number) to the main window's queue;
// the user interface thread's handler answers with Reply, which writes the reply and closes the
// connection.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "desktop/player/local_listener.h"
#include "desktop/player/map_window.h"
#include "platform/desktop/messages.h"

namespace player {

inline constexpr char kFirstFixSocketName[] = "DriveReplay.firstfix";
inline constexpr int kFirstFixRequestTimeoutMs = 1000;
inline constexpr size_t kFirstFixRequestBytes = 4;
inline constexpr size_t kFirstFixReplyBytes = 12;

// True when the folder exists, belongs to this process's user and only the user may write in it.
bool IsPrivateFolder(const std::string &folder);
// True when the bytes are exactly the request word.
bool IsFirstFixRequest(std::span<const uint8_t> bytes);
// True when the bytes read are the request word and nothing more waits after them.
bool IsWholeFirstFixRequest(Connection &connection, std::span<const uint8_t> got);
// Reads one request from the connection: true when it is the request word, with nothing after
// it, within timeout_ms.
bool ReadFirstFixRequest(Connection &connection, int timeout_ms);
std::array<uint8_t, kFirstFixReplyBytes> FirstFixReply(FixPair answer);

class FirstFixSocket {
  public:
    // The socket's path from the environment; empty without XDG_RUNTIME_DIR or when that folder
    // is not private (see IsPrivateFolder).
    static std::string PathFromEnvironment();
    // Listens at path and posts each request to dialog; nullptr when it could not listen.
    static std::unique_ptr<FirstFixSocket> Start(const std::string &path,
                                                 desktop::MessageTarget *dialog);
    ~FirstFixSocket();

    // Answers the asker (ignored when unknown) and closes its connection.
    void Reply(intptr_t asker, FixPair answer);

  private:
    friend class FirstFixExchange;

    explicit FirstFixSocket(desktop::MessageTarget *dialog) : dialog_(dialog) {}
    // Keeps a connection that asked until Reply answers it.
    void Take(Connection connection);

    desktop::MessageTarget *dialog_;
    std::mutex lock_;
    std::map<intptr_t, Connection> waiting_;
    intptr_t next_asker_ = 1;
    std::unique_ptr<LocalListener> listener_;  // last: its thread stops first
};

}  // namespace player
