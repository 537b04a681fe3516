#include "tests/tools/xshot.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <memory>

namespace xshot {

namespace {

struct DisplayClose {
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

constexpr int kBlackLimit = 16;

}  // namespace

std::optional<desktop::Canvas> CaptureScreen(desktop::Rect area) {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        return std::nullopt;
    }
    const int screen = DefaultScreen(display.get());
    const Window root = RootWindow(display.get(), screen);
    cairo_surface_t *screen_surface = cairo_xlib_surface_create(
        display.get(), root, DefaultVisual(display.get(), screen),
        DisplayWidth(display.get(), screen), DisplayHeight(display.get(), screen));
    desktop::Canvas picture(area.width, area.height);
    cairo_surface_t *target = cairo_image_surface_create_for_data(
        picture.data(), CAIRO_FORMAT_RGB24, picture.width(), picture.height(), picture.stride());
    cairo_t *cr = cairo_create(target);
    cairo_set_source_surface(cr, screen_surface, -area.x, -area.y);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    cairo_surface_destroy(screen_surface);
    return picture;
}

bool CloseWindow(unsigned long window) {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display.get(), window, False, NoEventMask, &event);
    XSync(display.get(), False);
    return sent != 0;
}

RegionStats Stats(const desktop::Canvas &picture, desktop::Rect region) {
    double r = 0, g = 0, b = 0;
    long count = 0, lit = 0;
    for (int y = region.y; y < region.bottom(); ++y) {
        for (int x = region.x; x < region.right(); ++x) {
            const desktop::Colour c = picture.pixel(x, y);
            r += c.r;
            g += c.g;
            b += c.b;
            ++count;
            if (c.r >= kBlackLimit || c.g >= kBlackLimit || c.b >= kBlackLimit) {
                ++lit;
            }
        }
    }
    if (count == 0) {
        return {};
    }
    return {{static_cast<uint8_t>(r / count), static_cast<uint8_t>(g / count),
             static_cast<uint8_t>(b / count)},
            static_cast<double>(lit) / static_cast<double>(count)};
}

}  // namespace xshot
