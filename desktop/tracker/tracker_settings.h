// ZRTracker's own settings (in desktop::ProgramSettings("ZRTracker")) and the program's folder,
// where the page files lie and the generated pages are written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/settings.h"

namespace tracker {

inline constexpr std::string_view kProgramName = "ZRTracker";
inline constexpr std::string_view kSettingsSection = "Tracker";
inline constexpr std::string_view kConnectionKey = "ConnectionTestAddress";
inline constexpr std::string_view kPictureKey = "StartPictureAddress";
inline constexpr std::string_view kPortKey = "ServerPort";

// Our own start picture as a data: address, so the start page shows without a connection.
std::string DefaultPictureAddress();

struct TrackerSettings {
    std::string connection_address;
    std::string picture_address;
    // A port the local server must use; none: port 80, or any free port when 80 is refused.
    std::optional<uint16_t> server_port;
};

// The settings, with the defaults for missing values; a port outside 1..65535 counts as unset.
TrackerSettings LoadTrackerSettings(const desktop::ProgramSettings &settings);
// The same from the program's own settings file.
TrackerSettings LoadTrackerSettings();

// The folder of the running executable; empty when the system does not tell it.
std::string ProgramFolder();

}  // namespace tracker
