/*
 * Works on an X server as a separate client: copies root window pixels into a Canvas, fetches the
 * primary selection, asks a window to close and changes the screen size. Each of these four
 * functions opens its own connection, and DisplayPtr closes it on every return. Requests are
 * buffered and answered later, so PrimarySelection flushes before it waits and ResizeScreen syncs
 * before it judges the result. Stats works on a picture already captured and needs no display.
 */
#include "tests/tools/xshot.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <time.h>

#include <memory>
#include <string>

namespace xshot {

namespace {

struct DisplayClose {
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

constexpr int kBlackLimit = 16;

// X errors of the requests sent while it lives are counted instead of ending the process.
class ErrorTrap {
  public:
    // The handler is global to the process, so the old one is kept for the destructor to put back;
    // the count starts again at 0 for each trap.
    ErrorTrap() : previous_(XSetErrorHandler(&ErrorTrap::Count)) { errors_ = 0; }
    ~ErrorTrap() { XSetErrorHandler(previous_); }
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;
    int errors() const { return errors_; }

  private:
    static int Count(Display *, XErrorEvent *) {
        ++errors_;
        return 0;
    }
    // Static because Xlib passes the handler no pointer to the object. Traps that overlap would
    // therefore share one count.
    static inline int errors_ = 0;
    XErrorHandler previous_;
};

// The mode of that size the server knows, or a new one.
RRMode ModeOfSize(Display *display, Window root, XRRScreenResources *resources, int width,
                  int height) {
    for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo &m = resources->modes[i];
        if (static_cast<int>(m.width) == width && static_cast<int>(m.height) == height) {
            return m.id;
        }
    }
    std::string name = std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo mode{};
    mode.width = static_cast<unsigned>(width);
    mode.height = static_cast<unsigned>(height);
    mode.hTotal = mode.width;
    mode.vTotal = mode.height;
    // With no blanking the totals equal the visible size, and the clock is the pixels per second
    // for 60 frames: 640 x 480 gives 18432000.
    mode.dotClock = 60UL * mode.hTotal * mode.vTotal;
    mode.name = name.data();
    mode.nameLength = static_cast<unsigned>(name.size());
    return XRRCreateMode(display, root, &mode);
}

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
    // The source is shifted by the negative origin, so for an area at (100, 50) the screen pixel
    // (100, 50) lands at (0, 0).
    cairo_set_source_surface(cr, screen_surface, -area.x, -area.y);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo draws straight into the Canvas memory. The flush completes pending drawing, and both
    // surfaces are gone before the picture is returned and the display closes.
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    cairo_surface_destroy(screen_surface);
    return picture;
}

std::optional<std::string> PrimarySelection() {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        return std::nullopt;
    }
    Display *d = display.get();
    // The selection owner answers by writing to a property of the requester's window, so a window
    // is needed although it is never mapped.
    const Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom property = XInternAtom(d, "KX_SELECTION", False);
    XConvertSelection(d, XA_PRIMARY, utf8, property, own, CurrentTime);
    XFlush(d);
    std::optional<std::string> text;
    // 200 tries with 10 ms between them make the two-second limit.
    for (int waited = 0; waited < 200; ++waited) {
        XEvent event;
        if (XCheckTypedWindowEvent(d, own, SelectionNotify, &event)) {
            // None means that there is no owner or that the owner refused the conversion; text
            // then stays without a value.
            if (event.xselection.property != None) {
                Atom type = None;
                int format = 0;
                unsigned long items = 0, left = 0;
                unsigned char *data = nullptr;
                // The length counts 32-bit units, so up to 262144 bytes are read. True deletes the
                // property once it has been read whole.
                if (XGetWindowProperty(d, own, property, 0, 1 << 16, True, AnyPropertyType, &type,
                                       &format, &items, &left, &data) == Success &&
                    data != nullptr) {
                    text = std::string(reinterpret_cast<const char *>(data), items);
                    XFree(data);
                }
            }
            break;
        }
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    XDestroyWindow(d, own);
    return text;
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
    // An empty event mask sends the message to the client that created the window. The result says
    // only that the event was sent; the window may still be open on return.
    const Status sent = XSendEvent(display.get(), window, False, NoEventMask, &event);
    XSync(display.get(), False);
    return sent != 0;
}

bool ResizeScreen(int width, int height) {
    DisplayPtr display(XOpenDisplay(nullptr));
    int event_base = 0, error_base = 0;
    if (!display || !XRRQueryExtension(display.get(), &event_base, &error_base)) {
        return false;
    }
    Display *d = display.get();
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const ErrorTrap trap;
    XRRScreenResources *resources = XRRGetScreenResources(d, root);
    if (resources == nullptr || resources->ncrtc < 1 || resources->noutput < 1) {
        XRRFreeScreenResources(resources);
        return false;
    }
    const RRMode mode = ModeOfSize(d, root, resources, width, height);
    RROutput output = resources->outputs[0];
    XRRAddOutputMode(d, output, mode);
    // The monitor takes the new mode before the screen shrinks under it.
    XGrabServer(d);
    XRRSetCrtcConfig(d, resources, resources->crtcs[0], CurrentTime, 0, 0, mode, RR_Rotate_0,
                     &output, 1);
    // The size in millimetres is scaled with the pixels to keep the resolution: 1280 pixels over
    // 340 mm become 170 mm at 640 pixels.
    XRRSetScreenSize(d, root, width, height,
                     DisplayWidthMM(d, screen) * width / DisplayWidth(d, screen),
                     DisplayHeightMM(d, screen) * height / DisplayHeight(d, screen));
    XUngrabServer(d);
    // Errors reach the trap only when the server's answers are read, so the sync must come before
    // errors() is asked.
    XSync(d, False);
    XRRFreeScreenResources(resources);
    Window root_back = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    // The server is asked for the size, since DisplayWidth returns the value held by this
    // connection from its opening.
    XGetGeometry(d, root, &root_back, &x, &y, &w, &h, &border, &depth);
    return trap.errors() == 0 && static_cast<int>(w) == width && static_cast<int>(h) == height;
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
            // One channel at the limit is enough: (0, 0, 16) counts as lit, (15, 15, 15) does not.
            if (c.r >= kBlackLimit || c.g >= kBlackLimit || c.b >= kBlackLimit) {
                ++lit;
            }
        }
    }
    // An empty region would divide by zero; it gives the default result with a share of 0.
    if (count == 0) {
        return {};
    }
    return {{static_cast<uint8_t>(r / count), static_cast<uint8_t>(g / count),
             static_cast<uint8_t>(b / count)},
            static_cast<double>(lit) / static_cast<double>(count)};
}

}  // namespace xshot
