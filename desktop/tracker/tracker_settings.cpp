/*
 * Builds a TrackerSettings from the program's stored settings, filling in defaults, and finds the
 * folder of the running executable. When no picture address is stored, the SVG text held here is
 * padded, Base64-encoded and used as a data: address, so the page needs no image file. None of
 * these functions keeps state between calls.
 */
#include "desktop/tracker/tracker_settings.h"

#include <unistd.h>

#include <array>
#include <climits>

#include "platform/desktop/connection.h"

namespace tracker {

namespace {

// A road with three markers under the program's name, on the start page's black.
constexpr std::string_view kStartPicture =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="640" height="240" viewBox="0 0 640 240">)"
    R"(<rect width="640" height="240" fill="#000"/>)"
    R"(<g fill="none" stroke="#818181" stroke-width="3">)"
    R"(<path d="M60 215 C140 160 220 225 300 175 S460 135 580 160" stroke-dasharray="10 8"/>)"
    R"(<circle cx="60" cy="215" r="9" fill="#2b7de9" stroke="#fff"/>)"
    R"(<circle cx="300" cy="175" r="9" fill="#2b7de9" stroke="#fff"/>)"
    R"(<circle cx="580" cy="160" r="9" fill="#e94b2b" stroke="#fff"/></g>)"
    R"(<text x="320" y="70" font-family="sans-serif" font-size="44" font-weight="bold" )"
    R"(fill="#c8c8c8" text-anchor="middle">ZRTracker</text>)"
    R"(<text x="320" y="104" font-family="sans-serif" font-size="18" fill="#818181" )"
    R"(text-anchor="middle">GPS tracking analyzer</text></svg>)";

// Encodes whole 3-byte groups only, so "Man" gives "TWFu". One or two bytes left at the end are
// dropped and no '=' is written: the caller must pad the input first.
std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
        // The uint8_t casts stop a char with its high bit set from sign-extending over the
        // neighbouring bytes.
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 |
                           uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) {
            out += kDigits[(v >> shift) & 63];
        }
    }
    return out;
}

}  // namespace

std::string DefaultPictureAddress() {
    // The page puts the address into an unquoted attribute, where '=' padding has no place: the
    // picture is padded with blanks to a whole number of 3-byte groups instead.
    std::string picture(kStartPicture);
    // At most two blanks are added; they follow the closing svg tag, where XML permits white
    // space.
    while (picture.size() % 3 != 0) {
        picture += ' ';
    }
    return "data:image/svg+xml;base64," + Base64(picture);
}

TrackerSettings LoadTrackerSettings(const desktop::ProgramSettings &settings) {
    TrackerSettings out;
    out.connection_address =
        settings.get_string(kSettingsSection, kConnectionKey, desktop::kDefaultConnectionAddress);
    out.picture_address = settings.get_string(kSettingsSection, kPictureKey, "");
    if (out.picture_address.empty()) {
        out.picture_address = DefaultPictureAddress();
    }
    const int port = settings.get_int(kSettingsSection, kPortKey, 0);
    // The range is checked before the cast because a uint16_t would wrap: 65616 would turn into
    // port 80.
    if (port > 0 && port <= 65535) {
        out.server_port = static_cast<uint16_t>(port);
    }
    return out;
}

TrackerSettings LoadTrackerSettings() {
    return LoadTrackerSettings(desktop::ProgramSettings(std::string(kProgramName)));
}

std::string ProgramFolder() {
    std::array<char, PATH_MAX> path{};
    // readlink does not terminate the text it writes, so the string below is built from the
    // returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) {
        return {};
    }
    std::string exe(path.data(), static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace tracker
