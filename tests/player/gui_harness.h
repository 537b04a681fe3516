// Running a desktop program under the test's Xvfb server and driving it with xdotool: start it
// with a fixture card and scratch configuration folders, wait for its windows (xdotool search
// --sync under a time limit), read its standard error, and wait for its exit status.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char **environ;

namespace gui_test {

// A hang check only: on a busy machine a program's first window (its fonts found and its skin
// drawn) may take many times as long as on an idle one.
inline constexpr int kWindowWaitSeconds = 60;

// Runs a command to its end; its standard output, or nullopt when it failed.
inline std::optional<std::string> Run(const std::vector<std::string> &args) {
    int out[2];
    if (::pipe(out) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char *> argv;
    for (const auto &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text;
}

inline bool Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return Run(args).has_value();
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

inline std::optional<Geometry> WindowGeometry(const std::string &window) {
    const auto text = Run({"xdotool", "getwindowgeometry", "--shell", window});
    if (!text) {
        return std::nullopt;
    }
    Geometry g;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") {
            g.x = value;
        } else if (key == "Y") {
            g.y = value;
        } else if (key == "WIDTH") {
            g.width = value;
        } else if (key == "HEIGHT") {
            g.height = value;
        }
    }
    return g;
}

// The visible windows with that name, waiting until there is at least one (or the limit).
inline std::vector<std::string> WaitForWindows(const std::string &name) {
    const auto text = Run({"timeout", std::to_string(kWindowWaitSeconds), "xdotool", "search",
                           "--sync", "--onlyvisible", "--name", name});
    std::vector<std::string> windows;
    std::istringstream lines(text.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            windows.push_back(line);
        }
    }
    return windows;
}

// The visible window of that name and size, once it is there (nullopt after the limit).
inline std::optional<std::string> WaitForWindowOfSize(const std::string &name, int width,
                                                      int height) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kWindowWaitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto &window : WaitForWindows(name)) {
            const auto g = WindowGeometry(window);
            if (g && g->width == width && g->height == height) {
                return window;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// How long a check waits for what a window paints: a hang check only, since on a machine busy
// with other work a program may take many times as long to repaint as on an idle one.
inline constexpr int kPaintWaitSeconds = 20;

// Whether the check holds within the time, asked every 50 msec (for what a window paints).
template <class Check>
bool Eventually(Check check, int seconds = kPaintWaitSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The visible windows, one a line, with a line break before the first.
inline std::string ShownWindows() {
    return "\n" + Run({"xdotool", "search", "--onlyvisible", "--name", ".*"}).value_or("") + "\n";
}

// Whether the window is among windows (a list ShownWindows gave).
inline bool Listed(const std::string &windows, const std::string &window) {
    return windows.find("\n" + window + "\n") != std::string::npos;
}

// The largest window at least min_width wide that was not among those shown before (the
// toolkit makes small helper windows beside a dialog), once there is one within the time.
struct NewWindowFound {
    std::string id;
    Geometry geometry;
};
inline std::optional<NewWindowFound> NewWindow(const std::string &before, int min_width,
                                               int seconds) {
    std::optional<NewWindowFound> found;
    Eventually(
        [&] {
            std::istringstream now(ShownWindows());
            for (std::string w; std::getline(now, w);) {
                if (w.empty() || Listed(before, w)) {
                    continue;
                }
                const auto g = WindowGeometry(w);
                if (g && g->width >= min_width && (!found || g->width > found->geometry.width)) {
                    found = NewWindowFound{w, *g};
                }
            }
            return found.has_value();
        },
        seconds);
    return found;
}

// The first visible window whose name matches, once there is one within the time.
inline std::optional<std::string> WindowNamed(const std::string &name, int seconds) {
    std::optional<std::string> window;
    Eventually(
        [&] {
            const auto found = Run({"xdotool", "search", "--onlyvisible", "--name", name});
            if (found && !found->empty()) {
                window = found->substr(0, found->find('\n'));
            }
            return window.has_value();
        },
        seconds);
    return window;
}

// A program started with its own environment (the inherited one, with the given variables in
// place of those of the same name), standard error (and, when a path is given,
// standard output) kept in a file.
class Program {
  public:
    Program(const std::vector<std::string> &args, const std::vector<std::string> &env,
            const std::string &stderr_path, const std::string &stdout_path = {})
        : stderr_path_(stderr_path), stdout_path_(stdout_path) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!stdout_path.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        std::vector<char *> argv, envp;
        for (const auto &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        // A variable the test gives replaces the inherited one of that name.
        const auto given = [&env](const char *entry) {
            const std::string_view name(entry, std::strcspn(entry, "="));
            for (const auto &e : env) {
                if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
                    e[name.size()] == '=') {
                    return true;
                }
            }
            return false;
        };
        for (char **e = environ; *e != nullptr; ++e) {
            if (!given(*e)) {
                envp.push_back(*e);
            }
        }
        for (const auto &e : env) {
            envp.push_back(const_cast<char *>(e.c_str()));
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ > 0 && !exit_status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool started() const { return pid_ > 0; }

    // The exit status once the program ended within the limit.
    std::optional<int> WaitExit(int seconds = kWindowWaitSeconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!exit_status_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return exit_status_;
    }

    std::string StandardError() const { return ReadAll(stderr_path_); }
    std::string StandardOutput() const { return ReadAll(stdout_path_); }

  private:
    static std::string ReadAll(const std::string &path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    pid_t pid_ = -1;
    std::optional<int> exit_status_;
    std::string stderr_path_;
    std::string stdout_path_;
};

}  // namespace gui_test
