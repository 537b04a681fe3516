/*
 * Copies the OSD plane and the picture buffer out of the board's video memory, turns each into a
 * cairo RGB24 surface and writes it as a PNG through the board's root descriptor. write_screen
 * drives the steps: it checks the name, picks the OSD offset by the flash's hardware version,
 * copies both regions, makes the folders, then writes the OSD picture and after it the video
 * picture. The first step that fails ends the call with -errno and a text in error, so an OSD
 * picture already written stays. Nothing is kept between calls.
 */
#include "platform/board/screen.h"

#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/board/root.h"
#include "platform/board/sim_board.h"

namespace board {

namespace {

constexpr char kVersionMagic[4] = {'Q', 'W', 'R', 'M'};
constexpr size_t kHwVersionAt = 16;  // after the magic, the model name and the model number
constexpr uint32_t kOsdAtOtherOffsetHw = 4;
// Two bytes a pixel give 153600 bytes here and four a pixel give 307200 (0x4B000) for the OSD, so
// the picture buffer at 0 ends below both OSD offsets.
constexpr size_t kPictureBytes = size_t{kScreenWidth} * kScreenHeight * 2;
constexpr size_t kOsdBytes = size_t{kScreenWidth} * kScreenHeight * 4;

struct SurfaceDeleter {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

uint8_t clamp_byte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// One pixel of studio-range 4:2:2 as cairo's RGB24 word.
uint32_t rgb_of(int y, int cb, int cr) {
    // Fixed point with 8 fraction bits; the 128 in each sum rounds. Luma 235 with neutral chroma
    // (128, 128) gives (298 * 219 + 128) >> 8 = 255, and luma 16 gives 0. Luma 255 would give 278,
    // hence the clamp.
    const int c = 298 * (y - 16);
    const int d = cb - 128;
    const int e = cr - 128;
    const uint32_t r = clamp_byte((c + 409 * e + 128) >> 8);
    const uint32_t g = clamp_byte((c - 100 * d - 208 * e + 128) >> 8);
    const uint32_t b = clamp_byte((c + 516 * d + 128) >> 8);
    return r << 16 | g << 8 | b;
}

// Fills an RGB24 surface row by row; pixel(x, y) gives the 0x00RRGGBB word.
template <typename Pixel>
Surface picture(Pixel pixel) {
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kScreenWidth, kScreenHeight));
    // Cairo wants a flush before its pixels are touched directly and mark_dirty afterwards, or it
    // may work from stale contents.
    cairo_surface_flush(s.get());
    uint8_t *data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    // A surface cairo could not create has null data: the loop is skipped and the PNG writer
    // reports the surface's error later. Rows are found by stride, which may exceed the width in
    // bytes.
    for (int y = 0; data != nullptr && y < kScreenHeight; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < kScreenWidth; ++x) {
            row[x] = pixel(x, y);
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

Surface osd_picture(const std::vector<uint8_t> &osd) {
    return picture([&](int x, int y) {
        const uint8_t *p = &osd[(static_cast<size_t>(y) * kScreenWidth + x) * 4];
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    });
}

Surface video_picture(const std::vector<uint8_t> &yuv) {
    return picture([&](int x, int y) {
        // Two neighbouring pixels share one Cb and one Cr. For x = 5 the pair starts at pixel 4:
        // luma is pair[3], Cb pair[0] and Cr pair[2]; for x = 4 only the luma changes, to pair[1].
        const uint8_t *pair = &yuv[(static_cast<size_t>(y) * kScreenWidth + (x & ~1)) * 2];
        return rgb_of(pair[(x & 1) * 2 + 1], pair[0], pair[2]);
    });
}

cairo_status_t write_to_fd(void *closure, const unsigned char *data, unsigned int length) {
    const int fd = *static_cast<int *>(closure);
    // Cairo expects the whole block written, so short writes continue where they stopped. A result
    // of 0 counts as an error, otherwise the loop could spin forever.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += n;
        length -= static_cast<unsigned>(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

// The folders on the way to a file, made where missing; 0 or -errno.
int make_folders(const RootDir &root, std::string_view file) {
    // For "a/b/c" this makes "a", then "a/b"; the last part is the file's stem and is left alone.
    // A name without a slash needs no folder.
    for (size_t slash = file.find('/'); slash != std::string_view::npos;
         slash = file.find('/', slash + 1)) {
        const int made = root.mkdir(file.substr(0, slash), 0755);
        if (made < 0 && made != -EEXIST) {
            return made;
        }
    }
    return 0;
}

int write_png(const RootDir &root, const std::string &file, cairo_surface_t *surface,
              std::string &error) {
    int fd = root.open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + file + ": " + std::strerror(-fd);
        return fd;
    }
    const UniqueFd owned(fd);
    // The callback gets the address of fd, which is why fd is not const; it stays open until owned
    // goes out of scope.
    if (cairo_surface_write_to_png_stream(surface, write_to_fd, &fd) != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + file;
        return -EIO;
    }
    return 0;
}

}  // namespace

bool valid_screen_name(std::string_view file) {
    return plain_components(file);
}

uint32_t flash_hw_version(const RootDir &root) {
    const int fd = root.open("dev/mtd3", O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    const UniqueFd owned(fd);
    // Looks at the start of each version block in turn; the first one with the magic wins. A block
    // that cannot be read in full ends the search with 0.
    for (int block = 0; block < kVersionBlocks; ++block) {
        uint8_t head[kHwVersionAt + 4];
        const auto at = static_cast<off_t>(kVersionBlockBase + block * kVersionBlockStep);
        if (::pread(fd, head, sizeof head, at) != static_cast<ssize_t>(sizeof head)) {
            return 0;
        }
        if (std::memcmp(head, kVersionMagic, sizeof kVersionMagic) == 0) {
            // The version is stored low byte first: the bytes 4, 0, 0, 0 give 4.
            return uint32_t{head[kHwVersionAt]} | uint32_t{head[kHwVersionAt + 1]} << 8 |
                   uint32_t{head[kHwVersionAt + 2]} << 16 | uint32_t{head[kHwVersionAt + 3]} << 24;
        }
    }
    return 0;
}

int write_screen(Board &board, std::string_view file, std::string &error) {
    if (!valid_screen_name(file)) {
        error = "screen takes a path inside the root";
        return -EINVAL;
    }
    const RootDir &root = board.root_dir();
    // A version of 0, from missing flash or no record, selects the ordinary offset like any
    // version but 4.
    const size_t osd_at =
        flash_hw_version(root) == kOsdAtOtherOffsetHw ? kOsdPlaneOffsetHw4 : kOsdPlaneOffset;
    const uint8_t *memory = board.video_memory().data();
    // Both regions are copied before the slower folder and PNG work, so the two pictures lie close
    // together in time. The video memory must reach at least osd_at + kOsdBytes, which is 0xE3000
    // for the hardware 4 offset.
    const std::vector<uint8_t> osd(memory + osd_at, memory + osd_at + kOsdBytes);
    const std::vector<uint8_t> video(memory, memory + kPictureBytes);
    if (const int made = make_folders(root, file); made < 0) {
        error = "cannot make the folders of " + std::string(file) + ": " + std::strerror(-made);
        return made;
    }
    const std::string stem(file);
    const int osd_written = write_png(root, stem + "-osd.png", osd_picture(osd).get(), error);
    if (osd_written != 0) {
        return osd_written;
    }
    return write_png(root, stem + "-video.png", video_picture(video).get(), error);
}

}  // namespace board
