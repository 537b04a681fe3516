// What TripReckoner settles before its dialog opens: the command line, the default report name
// and the service file that lets the session bus start it.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "desktop/report/reporter_start.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using kxtest::ScopedEnv;
using kxtest::TempDir;

// The vehicle text becomes part of a file name, so characters that would split the path or that
// file systems refuse must not get through.
TEST(ReporterDefaults, ReportNameFromVehicleTextAndDate) {
    struct Case {
        const char *vehicle;
        const char *name;
    };
    // Each such character turns into one underscore, so "12/GA" gives 12_GA. Without a vehicle
    // text the date leads and _KXReport follows. The text ".." can stay, as the date after it
    // makes it an ordinary name.
    const Case cases[] = {
        {"12GA3456", "/home/u/Desktop/12GA3456_2026-12-14.xls"},
        {"", "/home/u/Desktop/2026-12-14_KXReport.xls"},
        {"12/GA", "/home/u/Desktop/12_GA_2026-12-14.xls"},
        {"a\\b:c*d?e\"f<g>h|i", "/home/u/Desktop/a_b_c_d_e_f_g_h_i_2026-12-14.xls"},
        {"..", "/home/u/Desktop/.._2026-12-14.xls"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(report::DefaultReportName("/home/u/Desktop", c.vehicle, "2026-12-14"), c.name)
            << c.vehicle;
    }
}

TEST(ReporterDefaults, ChosenNameWithoutExtensionGetsXls) {
    // An extension that is already there is kept, even one other than xls. Only the last part of
    // the path counts: the dot in the folder /d.x does not stop .xls from being added.
    const std::pair<const char *, const char *> cases[] = {
        {"/d/trip", "/d/trip.xls"},
        {"/d/trip.xls", "/d/trip.xls"},
        {"/d/trip.EXCEL", "/d/trip.EXCEL"},
        {"/d.x/trip", "/d.x/trip.xls"},
    };
    for (const auto &[typed, name] : cases) {
        EXPECT_EQ(report::WithReportExtension(typed), name) << typed;
    }
}

TEST(ReporterDefaults, DateIsTheLocalDate) {
    // 14 December 2026, 23:30 UTC.
    const std::time_t instant = 1797291000;
    struct Case {
        const char *zone;
        const char *date;
    };
    // POSIX zone texts count west of Greenwich as positive. KST-9 is thus nine hours ahead and
    // reads 08:30 on the 15th, while EST5 is five behind and reads 18:30 on the 14th.
    for (const Case &c :
         {Case{"UTC0", "2026-12-14"}, Case{"KST-9", "2026-12-15"}, Case{"EST5", "2026-12-14"}}) {
        // The C library picks up a changed TZ reliably only through tzset, so each zone needs the
        // call after it.
        ScopedEnv tz("TZ", std::string(c.zone));
        ::tzset();
        EXPECT_EQ(report::FormatDateYmd(instant), c.date) << c.zone;
    }
    ::tzset();
}

TEST(ReporterDefaults, DesktopFolderFallsBackToHomeWhenMissing) {
    TempDir home;
    const std::string desktop = home.write("Desktop/.keep", "");
    // write returns the path of the file, so its parent is the Desktop folder that was created
    // along with it.
    const std::string folder = std::filesystem::path(desktop).parent_path().string();
    EXPECT_EQ(report::DesktopOrHome(folder, home.path().string()), folder);
    // Both a folder that does not exist and an empty name lead to the home folder.
    EXPECT_EQ(report::DesktopOrHome(home / "Schreibtisch", home.path().string()),
              home.path().string());
    EXPECT_EQ(report::DesktopOrHome("", home.path().string()), home.path().string());
}

TEST(ReporterCommandLine, SwitchesAndReportRequest) {
    using report::ShellCommand;
    struct Case {
        // The arguments alone, without the program's name in front.
        std::vector<std::string> words;
        ShellCommand command;
        bool embedded;
        bool automated;
        bool unattended;
        bool error;
    };
    // Switches take one slash or one hyphen and ignore case. A --report request counts as
    // unattended even when it is faulty. The three faulty ones lack the output name, name 29
    // February in a year that is not a leap year, and give the hour with one digit.
    const Case cases[] = {
        {{}, ShellCommand::FileNew, false, false, false, false},
        {{"/Regserver"}, ShellCommand::AppRegister, false, false, false, false},
        {{"-register"}, ShellCommand::AppRegister, false, false, false, false},
        {{"/UNREGSERVER"}, ShellCommand::AppUnregister, false, false, false, false},
        {{"-Unregister"}, ShellCommand::AppUnregister, false, false, false, false},
        {{"/Embedding"}, ShellCommand::FileNew, true, false, false, false},
        {{"-automation"}, ShellCommand::FileNew, false, true, false, false},
        // Unknown words, a doubled hyphen and a bare word: a normal start.
        {{"--Embedding", "Regserver", "/Help", "card.xls"},
         ShellCommand::FileNew,
         false,
         false,
         false,
         false},
        {{"--unattended"}, ShellCommand::FileNew, false, false, true, false},
        {{"--report", "2026-12-14 08:00", "2026-12-14 09:30", "out.xls"},
         ShellCommand::FileNew,
         false,
         false,
         true,
         false},
        {{"--report", "2026-12-14 08:00", "2026-12-14 09:30"},
         ShellCommand::FileNew,
         false,
         false,
         true,
         true},
        {{"--report", "2026-02-29 08:00", "2026-12-14 09:30", "out.xls"},
         ShellCommand::FileNew,
         false,
         false,
         true,
         true},
        {{"--report", "2026-12-14 8:00", "2026-12-14 09:30", "out.xls"},
         ShellCommand::FileNew,
         false,
         false,
         true,
         true},
    };
    for (const Case &c : cases) {
        const report::CommandLine line = report::ParseCommandLine(c.words);
        const std::string words = ::testing::PrintToString(c.words);
        EXPECT_EQ(line.shell_command, c.command) << words;
        EXPECT_EQ(line.run_embedded, c.embedded) << words;
        EXPECT_EQ(line.run_automated, c.automated) << words;
        EXPECT_EQ(line.unattended, c.unattended) << words;
        // Only whether there is an error text is checked, not its wording.
        EXPECT_EQ(!line.error.empty(), c.error) << words;
    }
    // The counterpart to the refused date: 2024 is a leap year, so 29 February is valid, and the
    // period runs over the end of the month.
    const auto line =
        report::ParseCommandLine({"--report", "2024-02-29 23:59", "2024-03-01 00:00", "a b.xls"});
    // Has to stop the test on failure, since the lines below dereference the report.
    ASSERT_TRUE(line.report);
    EXPECT_EQ(line.report->start.year, 2024);
    EXPECT_EQ(line.report->start.day, 29);
    EXPECT_EQ(line.report->start.hour, 23);
    EXPECT_EQ(line.report->start.minute, 59);
    EXPECT_EQ(line.report->end.month, 3);
    // The name was one word of the command line, so its space is kept.
    EXPECT_EQ(line.report->output, "a b.xls");
}

// Home and data folders both lie in a scratch folder, so registering leaves the account that runs
// the test untouched.
TEST(ReporterRegistration, ServiceFileIsWrittenWhereTheBusLooksAndRemoved) {
    TempDir scratch;
    ScopedEnv home("HOME", scratch / "home");
    {
        // Unset or relative: the data folder under the home folder.
        ScopedEnv data("XDG_DATA_HOME", std::string("relative/data"));
        // The relative value is ignored and not joined to the home folder or the working folder.
        EXPECT_EQ(report::ServiceFilePath(),
                  scratch / "home/.local/share/dbus-1/services/KXReporter.Application.service");
    }
    ScopedEnv data("XDG_DATA_HOME", scratch / "data");
    const std::string path = scratch / "data/dbus-1/services/KXReporter.Application.service";
    // Checked before anything is written, so a wrong path ends the test before RegisterServer
    // runs.
    ASSERT_EQ(report::ServiceFilePath(), path);

    std::string error;
    // Nothing has created the data folder yet, so registering has to make the folders on the way
    // as well.
    ASSERT_TRUE(report::RegisterServer("/opt/kx/bin/TripReckoner", &error)) << error;
    EXPECT_EQ(kxtest::read_file(path),
              "[D-BUS Service]\nName=KXReporter.Application\n"
              "Exec=/opt/kx/bin/TripReckoner /Embedding\n");
    // A path the bus would split or read specially is quoted, and the quoting's backslash is
    // escaped as a desktop-entry value.
    ASSERT_TRUE(report::RegisterServer("/opt/my kx/it's/TripReckoner", &error)) << error;
    // The file holds two backslashes between the quotes. Reading the entry's value turns them into
    // one, which leaves '\'' and so a plain apostrophe inside the quoted path. The full comparison
    // also shows that the second registration replaced the first.
    EXPECT_EQ(kxtest::read_file(path),
              "[D-BUS Service]\nName=KXReporter.Application\n"
              "Exec='/opt/my kx/it'\\\\''s/TripReckoner' /Embedding\n");
    // Counted after two registrations, so the service file must be the only entry left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch / "data/dbus-1/services"),
                            std::filesystem::directory_iterator{}),
              1)
        << "no temporary file stays behind";

    // Called twice: the first call removes the file, and the second finds none and must still
    // succeed, so unregistering can be repeated.
    EXPECT_TRUE(report::UnregisterServer(&error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(report::UnregisterServer(&error)) << "nothing to remove is no failure";
}

}  // namespace
