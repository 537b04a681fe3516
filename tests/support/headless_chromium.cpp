/*
 * Starts the browser as a child process with its output sent to files, waits for it with a time
 * limit, and then reads the files back as the page's document and log. Everything is written under
 * the caller's scratch folder.
 */
#include "tests/support/headless_chromium.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace kxtest {

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

bool ChromiumInstalled() {
    return ::access(kChromium, X_OK) == 0;
}

BrowserPage LoadInHeadlessChromium(const std::string &url, const std::filesystem::path &scratch) {
    const std::string out = scratch / "dom.html";
    const std::string err = scratch / "stderr.txt";
    const std::string profile = "--user-data-dir=" + (scratch / "profile").string();
    // The document goes to standard output through --dump-dom and the console messages to standard
    // error, which is why the two are kept in separate files.
    std::vector<std::string> args = {kChromium,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--proxy-server=127.0.0.1:9",
                                     "--enable-logging=stderr",
                                     "--v=0",
                                     "--virtual-time-budget=5000",
                                     profile,
                                     "--dump-dom",
                                     url};
    // Holds pointers into the strings of args, so args must stay unchanged until the spawn. The
    // list has to end with a null pointer.
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With files in place of pipes, the browser cannot block on a full pipe while the parent only
    // waits.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kChromium, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself. The page returned here has an empty document
    // and log.
    if (spawned != 0) {
        return {.failure = "chromium did not start"};
    }
    // Bounded: a browser that hangs is ended after 90 s.
    int status = 0;
    BrowserPage page;
    // waitpid gives 0 while the child still runs. A browser that ends by itself leaves failure
    // empty, whatever its exit status.
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 100) {
        // The second waitpid collects the killed child, so that it does not remain as a zombie.
        if (waited > 90000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            page.failure = "chromium did not finish";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Also reached after a kill, so the page then holds whatever had been written by that time.
    page.dom = Read(out);
    page.log = Read(err);
    return page;
}

std::vector<std::string> ConsoleLines(const std::string &log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(":CONSOLE") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace kxtest
