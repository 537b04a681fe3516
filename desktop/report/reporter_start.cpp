/*
 * Turns start-up words into a CommandLine, works out report paths, and writes or removes the D-Bus
 * service file. ParseCommandLine handles the two long switches itself, checking times through
 * ParsePickedTime, before it tries the one-prefix switches. RegisterServer is a chain:
 * ServiceFilePath gives the place, ServiceFileText the content, and a finished temporary file is
 * renamed onto the target. The /Embedding switch on the Exec line comes back through
 * ParseCommandLine as run_embedded. No state is kept between calls.
 */
#include "desktop/report/reporter_start.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "desktop/carddata/card_readers.h"
#include "platform/desktop/text.h"

namespace report {

namespace {

// The switch word without its one leading '/' or '-', or nullopt for a plain word.
std::optional<std::string_view> SwitchWord(std::string_view word) {
    // A lone "/" or "-" counts as a plain word. Just one character is dropped, so "--embedding"
    // becomes "-embedding" and matches no switch.
    if (word.size() < 2 || (word[0] != '/' && word[0] != '-')) {
        return std::nullopt;
    }
    return word.substr(1);
}

// The lengths are compared first because a string_view need not end in a zero byte; strncasecmp
// then reads no further than a.size().
bool SameWord(std::string_view a, const char *b) {
    return a.size() == std::strlen(b) && ::strncasecmp(a.data(), b, a.size()) == 0;
}

bool LeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, since it indexes the table; ParsePickedTime checks that range before it
// calls this.
int DaysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// The digits at text[at .. at + count) as a number; nullopt unless all are digits.
std::optional<int> Digits(std::string_view text, size_t at, size_t count) {
    int value = 0;
    const char *first = text.data() + at;
    const auto [end, ec] = std::from_chars(first, first + count, value);
    // from_chars stops at the first character that is not a digit and accepts a leading minus, so
    // "1x" is caught by the end test and "-5" by the sign test.
    if (ec != std::errc() || end != first + count || *first == '+' || *first == '-') {
        return std::nullopt;
    }
    return value;
}

std::string DataHome() {
    if (const char *data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return data;
    }
    if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/share";
    }
    return {};
}

bool PlainPathCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("/._+-", c) != nullptr;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string> &words) {
    CommandLine line;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (word == kUnattendedSwitch) {
            line.unattended = true;
            continue;
        }
        if (word == kReportSwitch) {
            line.unattended = true;
            // The switch and three more words are needed. With four words and i = 0 the difference
            // is 4 and parsing goes on; with i = 1 it is 3 and the usage text is set. i is below
            // size() here, so the unsigned subtraction cannot wrap.
            if (words.size() - i < 4) {
                line.error = std::string(kReportUsage);
                break;
            }
            const auto start = ParsePickedTime(words[i + 1]);
            const auto end = ParsePickedTime(words[i + 2]);
            if (!start || !end || words[i + 3].empty()) {
                line.error = std::string(kReportUsage);
                break;
            }
            line.report = ReportCommand{*start, *end, words[i + 3]};
            // Moves to the last operand, and the loop's increment passes it. Without this a FILE
            // such as "/register" would be read as a switch.
            i += 3;
            continue;
        }
        const auto flag = SwitchWord(word);
        if (!flag) {
            continue;
        }
        if (SameWord(*flag, "Embedding")) {
            line.run_embedded = true;
        } else if (SameWord(*flag, "Automation")) {
            line.run_automated = true;
        } else if (SameWord(*flag, "Regserver") || SameWord(*flag, "Register")) {
            line.shell_command = ShellCommand::AppRegister;
        } else if (SameWord(*flag, "Unregserver") || SameWord(*flag, "Unregister")) {
            line.shell_command = ShellCommand::AppUnregister;
        }
    }
    return line;
}

std::optional<carddata::PickedTime> ParsePickedTime(std::string_view text) {
    // YYYY-MM-DD HH:MM
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':') {
        return std::nullopt;
    }
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    const auto hour = Digits(text, 11, 2);
    const auto minute = Digits(text, 14, 2);
    // The month range is tested before DaysInMonth uses it. "2023-02-29 10:00" fails because that
    // February has 28 days, while "2024-02-29 10:00" passes.
    if (!year || !month || !day || !hour || !minute || *year < 1970 || *month < 1 || *month > 12 ||
        *day < 1 || *day > DaysInMonth(*year, *month) || *hour > 23 || *minute > 59) {
        return std::nullopt;
    }
    return carddata::PickedTime{*year, *month, *day, *hour, *minute};
}

std::string FormatDateYmd(std::time_t now) {
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string FileNameSafe(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        if (std::strchr("/\\:*?\"<>|", c) != nullptr) {
            c = '_';
        }
    }
    return out;
}

std::string DefaultReportName(std::string_view desktop, std::string_view vehicle_text,
                              std::string_view date) {
    // "AB/12" with the date "2024-05-01" gives "AB_12_2024-05-01.xls". Only the vehicle text is
    // cleaned; the date goes in as given.
    std::string name = vehicle_text.empty()
                           ? std::string(date) + "_KXReport.xls"
                           : FileNameSafe(vehicle_text) + "_" + std::string(date) + ".xls";
    return carddata::JoinPath(desktop, name);
}

std::string WithReportExtension(std::string_view path) {
    const std::filesystem::path name(path);
    // Only the last path component counts: "/a.b/trip" gets ".xls", "trip.csv" stays, and so does
    // "/tmp/", which has no file name.
    if (path.empty() || !name.has_filename() || name.has_extension()) {
        return std::string(path);
    }
    return std::string(path) + ".xls";
}

std::string DesktopOrHome(const std::string &desktop, const std::string &home) {
    std::error_code ec;
    if (!desktop.empty() && std::filesystem::is_directory(desktop, ec)) {
        return desktop;
    }
    return home;
}

std::string ServiceFilePath() {
    const std::string data = DataHome();
    if (data.empty()) {
        return {};
    }
    return data + "/dbus-1/services/" + kBusName + ".service";
}

std::optional<std::string> ServiceFileText(std::string_view program) {
    // The bus reads the file as UTF-8 text only: a path of other bytes cannot be written in it.
    if (program.empty() || desktop::ValidUtf8(program) != program) {
        return std::nullopt;
    }
    std::string exec;
    bool plain = true;
    for (const char c : program) {
        plain = plain && PlainPathCharacter(c);
    }
    if (plain) {
        exec = program;
    } else {
        // The bus splits Exec like a shell without expansions: inside single quotes every
        // character stands for itself, and a quote is closed, escaped and reopened.
        exec = "'";
        for (const char c : program) {
            // /opt/a'b becomes '/opt/a'\''b' here, and the escaping below doubles the backslash:
            // '/opt/a'\\''b'.
            exec += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        exec += "'";
    }
    // Before that, the value is read as a desktop-entry value: a backslash starts an escape and
    // a line break would end the line.
    std::string value;
    for (const char c : exec) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\r':
                value += "\\r";
                break;
            case '\t':
                value += "\\t";
                break;
            default:
                value += c;
        }
    }
    // The switch stands outside the quotes so that the bus passes it as an argument of its own.
    return "[D-BUS Service]\nName=" + std::string(kBusName) + "\nExec=" + value + " " +
           kEmbeddingSwitch + "\n";
}

bool RegisterServer(std::string_view program, std::string *error) {
    const std::string path = ServiceFilePath();
    auto fail = [&](const std::string &why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    if (path.empty()) {
        return fail("no data folder (neither XDG_DATA_HOME nor HOME is set)");
    }
    const std::filesystem::path target(path);
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
        return fail(target.parent_path().string() + ": " + ec.message());
    }
    const std::optional<std::string> text = ServiceFileText(program);
    if (!text) {
        return fail("the program's path " + desktop::ValidUtf8(program) +
                    " is not UTF-8 text, which a service file cannot hold; move the program to "
                    "a folder whose name is UTF-8 text");
    }
    // The temporary file sits in the target's folder, so the rename stays within one file system
    // and replaces the old file in one step. mkstemp fills in the X's in place, so the string then
    // holds the real name.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return fail(path + ": " + std::strerror(errno));
    }
    // mkstemp creates the file for its owner alone, hence the mode change. A short write counts as
    // a failure, and fsync comes before the rename so that the final name does not point at
    // content still waiting to reach the disk.
    const bool written =
        ::fchmod(fd, 0644) == 0 &&
        ::write(fd, text->data(), text->size()) == static_cast<ssize_t>(text->size()) &&
        ::fsync(fd) == 0;
    // close may overwrite errno, so the reason of a failed write is kept first.
    const int saved = errno;
    const bool closed = ::close(fd) == 0;
    // The descriptor is closed whether or not writing worked. After a failure the temporary file
    // is removed and an old service file stays as it was.
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int why = !written ? saved : errno;
        ::unlink(temporary.c_str());
        return fail(path + ": " + std::strerror(why));
    }
    return true;
}

bool UnregisterServer(std::string *error) {
    const std::string path = ServiceFilePath();
    // An empty path counts as success, and so does ENOENT, so a second call in a row also returns
    // true.
    if (path.empty() || ::unlink(path.c_str()) == 0 || errno == ENOENT) {
        return true;
    }
    if (error != nullptr) {
        *error = path + ": " + std::strerror(errno);
    }
    return false;
}

std::string ProgramPath() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

}  // namespace report
