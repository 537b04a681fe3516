// DriveReplay's own map page server: a small static server on an ephemeral 127.0.0.1 port that
// answers a GET of the map page's path with the page and closes every other connection
// unanswered. The page's address is what MapPageUrl means when the setting is unset.
//
// Threads: made and destroyed on the user interface thread; requests are served on the
// listener's thread, each connection with its own deadlines, all sending from the one page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/player/local_listener.h"

namespace player {

inline constexpr size_t kPageRequestLimit = 4096;
inline constexpr int kPageRequestTimeoutMs = 2000;
inline constexpr int kPageWriteTimeoutMs = 5000;

// True when the request's head (what came before the empty line, or all of it) asks for the
// map page: "GET <path>[?query] HTTP/1.x" on its first line.
bool IsMapPageRequest(std::string_view head);

class MapPageServer {
  public:
    // Serves the page; nullptr when no port could be opened.
    static std::unique_ptr<MapPageServer> Start(std::string page);

    uint16_t port() const { return listener_->port(); }
    // "http://127.0.0.1:<port>/map/google/eng/ZRQ120V/map.html".
    std::string PageAddress() const;

  private:
    explicit MapPageServer(std::string page) : page_(std::move(page)) {}

    std::string page_;
    std::unique_ptr<LocalListener> listener_;
};

}  // namespace player
