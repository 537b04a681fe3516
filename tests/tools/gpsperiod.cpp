// gpsperiod CARD: the report period that holds every valid record of the card's GPS logs, as
// TripReckoner's --report takes it: two lines "YYYY-MM-DD HH:MM", start and end, in the PC's
// local time. The card stamps its records in the recorder's zone, and the report moves a picked
// time into that zone; the period printed here is that move undone: the nearest whole minutes
// before the first record and after the last (the report leaves out both bounds). Exit 1 when the
// card holds no valid record.
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "desktop/carddata/card_readers.h"
#include "desktop/report/report.h"
#include "platform/desktop/notifier.h"

namespace {

carddata::PickedTime PickedOf(int64_t instant) {
    const std::time_t t = static_cast<std::time_t>(instant);
    std::tm local{};
    ::localtime_r(&t, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

// The picked minute nearest to the record time that still lies outside it, on the side given by
// step (-60 before, +60 after), found with the report's own reading of a picked time.
carddata::PickedTime Bound(uint32_t time, int step, const std::optional<SYSCFG> &settings) {
    const uint64_t shifted = report::ReportPeriodBound(PickedOf(time), settings);
    int64_t instant = static_cast<int64_t>(time) - (static_cast<int64_t>(shifted) - time);
    for (int tries = 0; tries < 24 * 60; ++tries, instant += step) {
        const auto picked = PickedOf(instant);
        const uint32_t bound = static_cast<uint32_t>(report::ReportPeriodBound(picked, settings));
        if (step < 0 ? bound < time : bound > time) {
            return picked;
        }
    }
    return PickedOf(instant);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gpsperiod CARD\n");
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/";
    desktop::StderrNotifier notifier;
    carddata::CardSettings card;
    carddata::ConfigReaderOptions options;
    options.drives = [&] { return std::vector<std::string>{root}; };
    std::optional<SYSCFG> settings;
    if (carddata::ReadDeviceConfig(card, notifier, nullptr, options) == 1) {
        settings = card.cfg;
    }
    carddata::GpsLogLoaderOptions log_options;
    log_options.folder = [&] { return carddata::JoinPath(root, "data/gps"); };
    carddata::GpsLogLoader loader(notifier, log_options);
    std::optional<uint32_t> first, last;
    loader.LoadNextGpsLog(0);
    int loaded = 0;
    while ((loaded = loader.LoadNextGpsLog(1)) != carddata::kNoMoreLogs) {
        for (const GPS &g : loader.records()) {
            if (loaded == carddata::kLogLoaded && g.valid == 1) {
                first = first ? std::min(*first, g.time) : g.time;
                last = last ? std::max(*last, g.time) : g.time;
            }
        }
    }
    if (!first) {
        std::fprintf(stderr, "gpsperiod: %s holds no valid GPS record\n", argv[1]);
        return 1;
    }
    for (const auto &p : {Bound(*first, -60, settings), Bound(*last, 60, settings)}) {
        std::printf("%04d-%02d-%02d %02d:%02d\n", p.year, p.month, p.day, p.hour, p.minute);
    }
    return 0;
}
