// DriveReplay's map window in the main window: the browser (control 1032) of which only the
// part (13, 17)-(253, 246) shows, placed at (657, 402) or parked outside the window (the browser
// window here is that visible part alone, and the page is laid out for it); the
// connection watch over the tiles' server; the program's own map page server; the first-fix
// socket; and the map behaviour over them.
//
// User interface thread only.
#pragma once

#include <memory>
#include <string>

#include "desktop/player/first_fix_socket.h"
#include "desktop/player/map_page_server.h"
#include "desktop/player/map_window.h"
#include "platform/desktop/canvas.h"

class wxWindow;

namespace desktop {
class ProgramSettings;
}

namespace ui {
class CIe_map;
}  // namespace ui

namespace player {

inline constexpr int kMapControlId = 1032;
inline constexpr desktop::Rect kMapShownRect{657, 402, 274, 255};
inline constexpr desktop::Rect kMapParkedRect{1024, 768, 280, 340};
inline constexpr desktop::Rect kMapVisibleRegion = desktop::Rect::edges(13, 17, 253, 246);

struct MapViewOptions {
    std::string connection_address;
    std::string page_url;  // empty: the page server's address
};

// The settings of the map window; the tiles' server and no page address when unset.
MapViewOptions MapOptionsFrom(const desktop::ProgramSettings &settings);

class MapView final : public MapWindow {
  public:
    // player_first_fix and show_no_speed as in MapController::Config; messages: the main
    // window's queue, which the first-fix socket posts to.
    MapView(wxWindow *parent, const MapViewOptions &options,
            std::function<FixPair()> player_first_fix, std::function<void()> show_no_speed,
            desktop::MessageTarget *messages);
    ~MapView() override;

    MapHook &hook() { return *controller_; }

    // MapWindow.
    void Park() override;
    void Show() override;
    void Navigate(const std::string &address) override;
    bool CallScript(const std::string &function, const std::vector<double> &arguments) override;

  private:
    ui::CIe_map *browser_ = nullptr;
    std::unique_ptr<MapPageServer> page_server_;
    std::unique_ptr<ConnectionWatch> connection_;
    std::unique_ptr<FirstFixSocket> first_fix_socket_;
    std::unique_ptr<MapController> controller_;
};

}  // namespace player
