// Pages in a real browser: headless Chromium loads an address and hands back the document as
// its scripts left it and its log (console messages appear as ":CONSOLE" lines). A dead proxy
// on a loopback port keeps it off the network; loopback addresses bypass the proxy.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kxtest {

inline constexpr const char *kChromium = "/usr/bin/chromium";

struct BrowserPage {
    std::string dom;
    std::string log;
    std::string failure;  // empty when the browser ran and ended by itself
};

bool ChromiumInstalled();

// Loads the address with a fresh profile under scratch (files are written there). The browser
// gets 5 s of page time; one that has not ended after 90 s is killed.
BrowserPage LoadInHeadlessChromium(const std::string &url, const std::filesystem::path &scratch);

// The console lines of a browser log.
std::vector<std::string> ConsoleLines(const std::string &log);

}  // namespace kxtest
