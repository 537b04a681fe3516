/*
 * Puts the map browser on screen and supplies the real parts the map rules work with. The
 * constructor creates the browser, settles the page address, starts the connection watch and the
 * optional first-fix socket, and creates the controller last. From then on the controller drives
 * the window through the MapWindow methods, and its callbacks reach back into the watch and the
 * socket. If the browser could not be created, those methods do nothing and the rest keeps
 * running.
 */
#include "desktop/player/map_view.h"

#include <wx/window.h>

#include <fstream>
#include <sstream>

#include "desktop/ui/ie_map.h"
#include "desktop/ui/wx_support.h"
#include "platform/desktop/connection.h"
#include "platform/desktop/settings.h"

namespace player {

namespace {

constexpr char kMapPageFile[] = "/map.html";

// A file that cannot be opened gives an empty string, not an error.
std::string ReadPage() {
    std::ifstream in(ui::ResourceFolder() + kMapPageFile, std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    return page.str();
}

// Where the visible region of the map window falls for a placement of the whole window.
wxPoint VisibleOrigin(desktop::Rect placement) {
    // With the visible region starting at (13, 17), the shown place (657, 402) gives (670, 419)
    // and the parked place (1024, 768) gives (1037, 785).
    return {placement.x + kMapVisibleRegion.x, placement.y + kMapVisibleRegion.y};
}

}  // namespace

MapViewOptions MapOptionsFrom(const desktop::ProgramSettings &settings) {
    MapViewOptions options;
    options.connection_address = settings.get_string(kMapSettingsSection, kConnectionTestAddressKey,
                                                     desktop::kDefaultConnectionAddress);
    options.page_url = settings.get_string(kMapSettingsSection, kMapPageUrlKey, "");
    return options;
}

MapView::MapView(wxWindow *parent, const MapViewOptions &options,
                 std::function<FixPair()> player_first_fix, std::function<void()> show_no_speed,
                 desktop::MessageTarget *messages) {
    // Only the visible region of the map window is a window here: the page is laid out for it.
    browser_ = new ui::CIe_map();
    if (!browser_->Create(parent, kMapControlId, VisibleOrigin(kMapParkedRect),
                          wxSize(kMapVisibleRegion.width, kMapVisibleRegion.height))) {
        // The null pointer is what Park, Show, Navigate and CallScript test.
        browser_->Destroy();
        browser_ = nullptr;
    }
    std::string page_url = options.page_url;
    if (page_url.empty()) {
        // The server runs only when the settings name no page. If it does not start, page_url
        // stays empty and Navigate ignores it.
        page_server_ = MapPageServer::Start(ReadPage());
        if (page_server_) {
            page_url = page_server_->PageAddress();
        }
    }
    connection_ = std::make_unique<ConnectionWatch>(options.connection_address);
    if (const std::string path = FirstFixSocket::PathFromEnvironment(); !path.empty()) {
        first_fix_socket_ = FirstFixSocket::Start(path, messages);
    }
    MapController::Config config;
    config.window = this;
    config.page_url = page_url;
    config.connected = [this] { return connection_->connected(); };
    config.player_first_fix = std::move(player_first_fix);
    config.show_no_speed = std::move(show_no_speed);
    // The socket is absent when the environment gives no path or its start failed, so the pointer
    // is tested at each answer.
    config.reply = [this](intptr_t asker, FixPair answer) {
        if (first_fix_socket_) {
            first_fix_socket_->Reply(asker, answer);
        }
    };
    // The controller parks the window in its own constructor, so browser_ must already be set
    // here.
    controller_ = std::make_unique<MapController>(config);
}

// Members go in reverse order of declaration: the controller first, then the socket and the watch
// that its callbacks use.
MapView::~MapView() = default;

void MapView::Park() {
    if (browser_ != nullptr) {
        browser_->Move(VisibleOrigin(kMapParkedRect));
    }
}

void MapView::Show() {
    if (browser_ != nullptr) {
        browser_->Move(VisibleOrigin(kMapShownRect));
        browser_->Show();
    }
}

void MapView::Navigate(const std::string &address) {
    if (browser_ != nullptr && !address.empty()) {
        browser_->Navigate(address);
    }
}

bool MapView::CallScript(const std::string &function, const std::vector<double> &arguments) {
    return browser_ != nullptr && browser_->CallScript(function, arguments);
}

}  // namespace player
