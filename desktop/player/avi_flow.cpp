/*
 * Runs the export's questions in order and gives up with false at the first refusal or failed
 * start.
 */
#include "desktop/player/avi_flow.h"

namespace player {

std::string WithAviEnding(const std::string &path) {
    constexpr std::string_view kEnding = ".avi";
    // The length test keeps the subtraction from wrapping on short names. Case counts: "trip.AVI"
    // becomes "trip.AVI.avi".
    if (path.size() >= kEnding.size() &&
        path.compare(path.size() - kEnding.size(), kEnding.size(), kEnding) == 0) {
        return path;
    }
    return path + std::string(kEnding);
}

AviFlow::AviFlow(const playback::AviExport::Options &options, Dialogs dialogs)
    : export_(options), dialogs_(std::move(dialogs)) {}

bool AviFlow::ConvertAvi(playback::CVeskPlayer &) {
    const std::optional<std::string> chosen = dialogs_.choose_file();
    if (!chosen) {
        return false;
    }
    const std::string path = WithAviEnding(*chosen);
    if (dialogs_.may_replace && !dialogs_.may_replace(*chosen, path)) {
        return false;
    }
    // Any answer but 0 ends here, before the option dialog is shown.
    if (export_.StartAviExport(path) != 0) {
        return false;
    }
    export_.SetOptions(dialogs_.choose_options());
    return true;
}

void AviFlow::ShowAbout() {
    if (dialogs_.show_about) {
        dialogs_.show_about();
    }
}

}  // namespace player
