#include "desktop/player/map_page_server.h"

#include <chrono>

#include "desktop/player/map_window.h"

namespace player {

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

std::unique_ptr<MapPageServer> MapPageServer::Start(std::string page) {
    std::unique_ptr<MapPageServer> server(new MapPageServer(std::move(page)));
    server->listener_ = LocalListener::Loopback(
        [s = server.get()](Connection connection) { s->Serve(std::move(connection)); });
    if (!server->listener_) {
        return nullptr;
    }
    return server;
}

std::string MapPageServer::PageAddress() const {
    return "http://127.0.0.1:" + std::to_string(port()) + kMapPagePath;
}

void MapPageServer::Serve(Connection connection) const {
    // The head ends at the first empty line; a request that does not end it in time or within
    // the limit is not answered.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kPageRequestTimeoutMs);
    std::string head;
    size_t end = std::string::npos;
    while (head.size() < kPageRequestLimit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        uint8_t byte = 0;
        if (left.count() <= 0 ||
            connection.ReadFor(std::span(&byte, 1), static_cast<int>(left.count())) == 0) {
            return;
        }
        head.push_back(static_cast<char>(byte));
        if (head.ends_with("\r\n\r\n")) {
            end = head.size();
            break;
        }
    }
    if (end == std::string::npos || !IsMapPageRequest(head)) {
        return;
    }
    const std::string response =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
        std::to_string(page_.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
        page_;
    connection.WriteAll(
        std::span(reinterpret_cast<const uint8_t *>(response.data()), response.size()),
        kPageWriteTimeoutMs);
}

}  // namespace player
