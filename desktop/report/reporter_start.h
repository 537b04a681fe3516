// What TripReckoner decides before its dialog opens, without a GUI toolkit: its command line,
// the default report name, and its registration as the session bus's activatable automation
// server (a service file in the user's data folder).
//
// Pure functions apart from the registration, which writes or removes one file. Any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/carddata/picked_time.h"

namespace report {

// ---- Command line ----

enum class ShellCommand { FileNew, AppRegister, AppUnregister };

// --report START END FILE: fill the period and the output file, run Start, print the outcome
// and end.
struct ReportCommand {
    carddata::PickedTime start;
    carddata::PickedTime end;
    std::string output;
};

struct CommandLine {
    bool run_embedded = false;   // "Embedding"
    bool run_automated = false;  // "Automation"
    ShellCommand shell_command = ShellCommand::FileNew;
    bool unattended = false;  // --unattended, or implied by --report
    std::optional<ReportCommand> report;
    // Set when --report is malformed; the program then shows it and ends.
    std::string error;

    bool automation_server() const { return run_embedded || run_automated; }
};

inline constexpr std::string_view kUnattendedSwitch = "--unattended";
inline constexpr std::string_view kReportSwitch = "--report";
inline constexpr std::string_view kReportUsage =
    "usage: TripReckoner --report \"YYYY-MM-DD HH:MM\" \"YYYY-MM-DD HH:MM\" FILE";

// The words after the program's name. Switches start with one '/' or '-' and are matched
// without regard to case; unknown words and switches are passed over (a normal start).
CommandLine ParseCommandLine(const std::vector<std::string> &words);

// "YYYY-MM-DD HH:MM" as a picked time; nullopt unless it is exactly that with a real date.
std::optional<carddata::PickedTime> ParsePickedTime(std::string_view text);

// ---- Default output file ----

// The local date of the instant as "%Y-%m-%d".
std::string FormatDateYmd(std::time_t now);

// The text with every character a path may not hold (/ \ : * ? " < > |) replaced by '_'.
std::string FileNameSafe(std::string_view text);

// "<desktop>/<vehicle>_<date>.xls", or "<desktop>/<date>_KXReport.xls" without vehicle text.
std::string DefaultReportName(std::string_view desktop, std::string_view vehicle_text,
                              std::string_view date);

// A chosen output file name: ".xls" added when the name has no extension.
std::string WithReportExtension(std::string_view path);

// The desktop folder the user has (the one the desktop names, else $HOME/Desktop), or the home
// folder when that folder does not exist.
std::string DesktopOrHome(const std::string &desktop, const std::string &home);

// ---- Registration on the session bus ----

inline constexpr char kBusName[] = "KXReporter.Application";
inline constexpr char kObjectPath[] = "/KXReporter/Application";
// The automation object's own interface, without methods or properties.
inline constexpr char kDispatchInterface[] = "KXReporter.IKXReporter";
// Hold and Release: a client keeps the object (and with it the program) while it holds it.
inline constexpr char kApplicationInterface[] = "KXReporter.Application";
inline constexpr char kEmbeddingSwitch[] = "/Embedding";

// $XDG_DATA_HOME/dbus-1/services/KXReporter.Application.service ($HOME/.local/share when
// XDG_DATA_HOME is unset or not absolute); empty when neither gives a folder.
std::string ServiceFilePath();

// The service file that lets the bus start the program: Exec is the program with /Embedding,
// the program's path quoted as the bus splits the line (single quotes when it holds anything but
// plain path characters) and then escaped as a desktop-entry value (backslash, line break,
// carriage return, tab). Nothing for a path that is not UTF-8, which the file cannot hold.
std::optional<std::string> ServiceFileText(std::string_view program);

// Writes the service file for the program (through a new file renamed over the old one). False
// with the reason in *error when it could not be written or cannot hold the program's path.
bool RegisterServer(std::string_view program, std::string *error);
// Removes the service file; true when it is gone (or was never there).
bool UnregisterServer(std::string *error);

// The running program's absolute path.
std::string ProgramPath();

}  // namespace report
