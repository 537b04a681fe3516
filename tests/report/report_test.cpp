// The report: its rows, driving time and distance, columns and units, the period's zone, the
// distance formula, the loader's progress, and what reaches the user when the output fails.
// An independent Excel reader and an independent geodesy library check what the report writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cardformat/gps_values.h"
#include "desktop/report/report.h"
#include "platform/desktop/shell.h"
#include "tests/tools/biff_check.h"
#include "tests/tracker/tracker_fixture.h"

// The tests work at two levels. The row tests hand vectors of GPS records straight to a
// ReportBuilder and read its sheet back as cells, while the run tests put log files in a temporary
// folder and let a Reporter go from a StartRequest to the finished output, recording what it tells
// its host. Picked times depend on the process's TZ, so a test that starts a Reporter sets TZ and
// calls tzset first. Expected figures are worked out by hand or come from Python scripts run as
// child processes, which get this process's environment through environ.
extern char **environ;

namespace {

using tracker_test::At;
using tracker_test::Bytes;
using tracker_test::Fix;
using tracker_test::ScopedEnv;
using tracker_test::TempDir;

// A file that cannot be opened yields an empty vector rather than an error, so a missing file has
// to be caught by what the caller checks next.
std::vector<uint8_t> ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs /usr/bin/python3 with a script of this folder; its standard output, or a failure.
std::string Python(const TempDir &dir, const std::string &script,
                   const std::vector<std::string> &arguments) {
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(KX_REPORT_SCRIPTS) + "/" + script};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // argv holds pointers into the strings of args, so args must be complete before this loop. A
    // later insert could move the strings and leave the pointers dangling.
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    const std::string out = dir / "python.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to a file, not a pipe, so a long listing cannot block the
    // child while the parent waits for it. O_TRUNC keeps the output of an earlier call in the same
    // folder out of this one.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, zero for success. The program is given by its
    // full path, as no search through PATH is made.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start /usr/bin/python3";
        return {};
    }
    int status = 0;
    // The wait comes before the file is read, so the listing is complete by then. A script that
    // fails marks the test as failed, but whatever it printed is still returned.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << script << " failed";
    const std::vector<uint8_t> bytes = ReadAll(out);
    return {bytes.begin(), bytes.end()};
}

// Puts the position ahead of the speed, the other way round from Fix. Speeds are in hundredths of
// a km/h: the default of 5000 is 50 km/h.
GPS Pos(uint32_t time, int32_t latitude, int32_t longitude, uint32_t speed = 5000) {
    return Fix(time, speed, latitude, longitude);
}

// A run over the whole of 14 December 2026 with every column.
report::ReportRun WholeDay(bool miles = false) {
    // The builder leaves out records that lie exactly on a bound, so a fix at 00:00 or at 23:59
    // would give no row in a run made here.
    report::ReportRun run;
    run.period_start = At(0, 0);
    run.period_end = At(23, 59);
    run.miles = miles;
    run.vehicle_text = "12GA3456";
    return run;
}

// The builder's sheet as a reader sees it.
xlscheck::Report Cells(report::ReportBuilder &builder) {
    char *buffer = nullptr;
    size_t size = 0;
    // The buffer and its size are settled only when the memory stream is flushed or closed.
    // Nothing here closes it, so the helper counts on WriteSheet for that before the bytes are
    // copied. The buffer itself is the caller's to free.
    std::FILE *file = open_memstream(&buffer, &size);
    EXPECT_EQ(miniexcel::WriteSheet(builder.sheet(), file), 0);
    const std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    xlscheck::Report report = xlscheck::check_stream(bytes);
    EXPECT_TRUE(report.ok()) << report.violations.front();
    return report;
}

// A missing cell and a cell of the wrong kind both read as "(none)", so a wrong layout shows up as
// a failed comparison and not as an exception from a lookup.
std::string Text(const xlscheck::Report &r, unsigned row, unsigned column) {
    const auto cell = r.cells.find({row, column});
    return cell == r.cells.end() || cell->second.is_number ? "(none)" : cell->second.text;
}

// NAN equals nothing and lies near nothing, so a missing or textual cell fails EXPECT_EQ,
// EXPECT_NEAR and the order comparisons alike.
double Number(const xlscheck::Report &r, unsigned row, unsigned column) {
    const auto cell = r.cells.find({row, column});
    return cell == r.cells.end() || !cell->second.is_number ? NAN : cell->second.number;
}

// Columns of a run with every box ticked.
enum Column { kDate, kTime, kLatitude, kLongitude, kSpeed, kDistance, kDrivingTime, kVehicle };

// Positions are packed as degrees times 1,000,000 plus minutes times 10,000: 37 * 1,000,000 + 30 *
// 10,000 = 37,300,000. A step of 10,000 is therefore one minute of arc, about 1.85 km of latitude.
constexpr int32_t kLat = 37300000;   // 37 degrees 30 minutes
constexpr int32_t kLon = 126300000;  // 126 degrees 30 minutes

TEST(ReportRows, OneRowPerMinuteAfterMoreThanSixtySeconds) {
    report::ReportBuilder builder(WholeDay());
    std::vector<GPS> log;
    // The gap is measured from the last row, not from the last record. 60 s is not yet more than
    // sixty seconds, 61 s is; 121 s is only 60 s after that row, so the next one comes at 122 s.
    for (const int s : {0, 30, 60, 61, 100, 121, 122}) {
        log.push_back(Fix(At(10, 0) + static_cast<uint32_t>(s)));
    }
    // The vectors given to AddLog end with an all-zero record, which makes no row of its own. Keep
    // it last when adding records to a case.
    log.push_back(GPS{});
    builder.AddLog(log);
    EXPECT_EQ(builder.rows(), 4u);  // header, 0 s, 61 s, 122 s
    const xlscheck::Report r = Cells(builder);
    EXPECT_EQ(Text(r, 1, kTime), "10:00");
    EXPECT_EQ(Text(r, 2, kTime), "10:01");
    EXPECT_EQ(Text(r, 3, kTime), "10:02");
    EXPECT_EQ(Text(r, 3, kDrivingTime), "2 minute");
    EXPECT_EQ(Text(r, 1, kDate), "2026-12-14");
}

// Leftover seconds are dropped, never rounded up: 86,399 s is one second short of a day and still
// reads 23 hour 59 minute. The hours stay out below 3,600 s, and the unit words take no plural:
// 180,000 s = 2 * 86,400 + 2 * 3,600 gives "2 day 2 hour 0 minute".
TEST(ReportRows, DrivingTimeTexts) {
    const struct {
        uint32_t seconds;
        const char *text;
    } cases[] = {
        {90000, "1 day 1 hour 0 minute"},
        {3600, "1 hour 0 minute"},
        {59, "0 minute"},
        {86399, "23 hour 59 minute"},
        {0, "0 minute"},
        {180000, "2 day 2 hour 0 minute"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(report::DrivingTimeText(c.seconds), c.text) << c.seconds;
    }
}

// The totals carry over from one AddLog call to the next, but the last time and position must not.
// Each file adds 2 minutes, which makes 4; counting the gap as well would give 9 minutes and a
// distance of 1 km.
TEST(ReportRows, NothingIsAddedBetweenFiles) {
    report::ReportBuilder builder(WholeDay());
    // About 1.85 km north between the two files, and five minutes.
    builder.AddLog(std::vector<GPS>{Pos(At(9, 58), kLat, kLon), Pos(At(10, 0), kLat, kLon), GPS{}});
    builder.AddLog(std::vector<GPS>{Pos(At(10, 5), kLat + 10000, kLon),
                                    Pos(At(10, 7), kLat + 10000, kLon), GPS{}});
    const xlscheck::Report r = Cells(builder);
    ASSERT_EQ(builder.rows(), 5u);
    EXPECT_EQ(Text(r, 4, kDrivingTime), "4 minute");
    EXPECT_EQ(Number(r, 4, kDistance), 0);
}

TEST(ReportRows, AStepBackAddsDistanceButNoTime) {
    // Repeated history: each step forward by a second is followed by a record 100 s back, each
    // 0.1 minute of latitude (about 185 m) further north.
    report::ReportBuilder builder(WholeDay());
    std::vector<GPS> log;
    // Time counts from the latest moment reached, not from the record before. The step from
    // 09:58:20 to 10:00:01 therefore adds 1 s and not 101 s. The distance follows the records as
    // they stand: the six forward steps alone would come to about 1.1 km and show as 1.
    for (int i = 0; i < 6; ++i) {
        log.push_back(Pos(At(10, 0) + static_cast<uint32_t>(i), kLat + 2000 * i, kLon));
        log.push_back(Pos(At(10, 0) - 100, kLat + 2000 * i + 1000, kLon));
    }
    log.push_back(Pos(At(10, 5), kLat + 12000, kLon));
    log.push_back(GPS{});
    builder.AddLog(log);
    const xlscheck::Report r = Cells(builder);
    ASSERT_EQ(builder.rows(), 3u);
    EXPECT_EQ(Text(r, 2, kTime), "10:05");
    EXPECT_EQ(Text(r, 2, kDrivingTime), "5 minute");  // 5 s forward, then 295 s
    EXPECT_EQ(Number(r, 2, kDistance), 2);            // 12 steps of 185 m, back ones included
}

TEST(ReportRows, AGlitchedFixFarAwayNeverTakesDistanceOff) {
    // A fix at 0 N 0 E between two near Seoul: there and back, each more than a quarter of the
    // globe, both counted as distance.
    report::ReportBuilder builder(WholeDay());
    // The far fix comes only 30 s after the first row and gets no row, so its two legs show in the
    // total of the 10:02 row. Past a quarter of the globe the cosine of the arc is negative, and a
    // plain arctangent would turn each leg into a negative length.
    builder.AddLog(std::vector<GPS>{Pos(At(10, 0), kLat, kLon), Pos(At(10, 0, 30), 0, 0),
                                    Pos(At(10, 2), kLat, kLon), GPS{}});
    const xlscheck::Report r = Cells(builder);
    ASSERT_EQ(builder.rows(), 3u);
    EXPECT_GT(Number(r, 2, kDistance), 2 * 13100);
    EXPECT_LT(Number(r, 2, kDistance), 2 * 13250);
}

TEST(ReportRows, UnitsAndHeaders) {
    const struct {
        bool miles;
        const char *speed_header, *distance_header;
        double speed;
    } cases[] = {
        {false, "Speed (Km/h)", "Driving distance (Km)", 100},
        {true, "Speed (mile/h)", "Driving distance (mile)", 62},
    };
    // One flag must switch the headers and the figures together. A raw speed of 10000 is 100 km/h,
    // which is 62.1 miles per hour and is shown as 62.
    for (const auto &c : cases) {
        report::ReportBuilder builder(WholeDay(c.miles));
        builder.AddLog(std::vector<GPS>{Fix(At(10, 0), 10000), GPS{}});
        const xlscheck::Report r = Cells(builder);
        EXPECT_EQ(Text(r, 0, kDate), "Date");
        EXPECT_EQ(Text(r, 0, kTime), "Time");
        EXPECT_EQ(Text(r, 0, kLatitude), "Latitude");
        EXPECT_EQ(Text(r, 0, kLongitude), "Longitude");
        EXPECT_EQ(Text(r, 0, kSpeed), c.speed_header);
        EXPECT_EQ(Text(r, 0, kDistance), c.distance_header);
        EXPECT_EQ(Text(r, 0, kDrivingTime), "Driving time");
        EXPECT_EQ(Text(r, 0, kVehicle), "Vehicle information");
        EXPECT_EQ(Number(r, 1, kSpeed), c.speed);
        EXPECT_EQ(Text(r, 1, kVehicle), "12GA3456");
    }
}

TEST(ReportRows, UntickedColumnsAreLeftOut) {
    report::ReportRun run = WholeDay();
    // The six flags stand for latitude, longitude, speed, distance, driving time and vehicle, in
    // that order. Date and time have no flag and are still written, which leaves two columns in
    // two rows, or 4 cells.
    run.columns = {false, false, false, false, false, false};
    report::ReportBuilder none(run);
    none.AddLog(std::vector<GPS>{Fix(At(10, 0)), GPS{}});
    const xlscheck::Report r = Cells(none);
    EXPECT_EQ(r.cells.size(), 4u);
    EXPECT_EQ(Text(r, 0, 1), "Time");
    EXPECT_EQ(Text(r, 1, 1), "10:00");

    run.columns = {false, true, false, false, true, false};  // longitude and driving time
    report::ReportBuilder some(run);
    some.AddLog(std::vector<GPS>{Fix(At(10, 0)), GPS{}});
    const xlscheck::Report s = Cells(some);
    // Ticked columns close up to the left: longitude moves from column 3 to column 2 and driving
    // time from 6 to 3. The Column values hold only when every box is ticked, hence the bare
    // numbers here.
    EXPECT_EQ(Text(s, 0, 2), "Longitude");
    EXPECT_EQ(Text(s, 0, 3), "Driving time");
    EXPECT_EQ(static_cast<float>(Number(s, 1, 2)), 126.5f);
    EXPECT_EQ(Text(s, 1, 3), "0 minute");
    EXPECT_EQ(s.cells.size(), 8u);
}

TEST(ReportRows, RecordsOutsideThePeriodOrWithoutFixAreSkipped) {
    report::ReportRun run = WholeDay();
    run.period_start = At(10, 0);
    run.period_end = At(10, 10);
    report::ReportBuilder builder(run);
    GPS no_fix = Fix(At(10, 2));
    // The time of the row matters here as well as the count. If the record at 10:02 were accepted,
    // the one at 10:03 would be just 60 s later and make no row, so the count would still be 2.
    no_fix.valid = 2;
    builder.AddLog(
        std::vector<GPS>{Fix(At(10, 0)), no_fix, Fix(At(10, 3)), Fix(At(10, 10)), GPS{}});
    const xlscheck::Report r = Cells(builder);
    ASSERT_EQ(builder.rows(), 2u);
    EXPECT_EQ(Text(r, 1, kTime), "10:03");
}

TEST(ReportRows, PositionsAreThe32BitDegrees) {
    report::ReportBuilder builder(WholeDay());
    builder.AddLog(std::vector<GPS>{Pos(At(10, 0), -33512345, -70412345), GPS{}});
    const xlscheck::Report r = Cells(builder);
    // The cell holds a double, but its value is the 32-bit one widened, so it can be compared
    // exactly. The checks against the true position need the tolerance: near 70 degrees,
    // neighbouring 32-bit values are about 0.0000076 apart. The minus sign covers the minutes too,
    // giving -(33 + 51.2345 / 60).
    EXPECT_EQ(Number(r, 1, kLatitude),
              static_cast<double>(cardformat::DegreesOf(
                  -33512345, cardformat::DegreesForm::kSixtiethsThenTenThousandths)));
    EXPECT_NEAR(Number(r, 1, kLatitude), -(33 + 51.2345 / 60), 1e-5);
    EXPECT_NEAR(Number(r, 1, kLongitude), -(70 + 41.2345 / 60), 1e-5);
}

// A card folder with GPS logs and an output path, and the host that reaches them.
struct ReportCard {
    // Declared first because the two paths below are built from it, and members are initialised in
    // the order of their declaration.
    TempDir dir;
    std::string gps_folder = dir / "data/gps";
    std::string output = dir / "report.xls";
    desktop::RecordingNotifier notifier;
    std::vector<int> ranges;
    std::vector<int> positions;
    std::vector<bool> busy;

    ReportCard() { std::filesystem::create_directories(gps_folder); }

    // Writes the records as they are to stand in the file, without the closing zero record that
    // the vectors for AddLog carry.
    void Log(const std::string &name, const std::vector<GPS> &records) {
        dir.write("data/gps/" + name, Bytes(records));
    }

    // The callbacks hold a pointer to this card, so the card must stay in place for as long as the
    // host is used. The paths are looked up at the time of each call, not when the host is made.
    report::ReportHost Host() {
        report::ReportHost host;
        host.notifier = &notifier;
        host.gps_folder = [this] { return gps_folder; };
        host.output_path = [this] { return output; };
        host.set_progress_range = [this](int files) { ranges.push_back(files); };
        host.set_progress_position = [this](int position) { positions.push_back(position); };
        host.set_busy = [this](bool b) { busy.push_back(b); };
        return host;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto &n : notifier.shown()) {
            texts.push_back(n.text);
        }
        return texts;
    }
};

report::StartRequest WholeDayRequest() {
    report::StartRequest request;
    request.start = {2026, 12, 14, 0, 0};
    request.end = {2026, 12, 14, 23, 59};
    request.vehicle_text = "12GA3456";
    // The zeroed settings also mean that summer time is off, so only the zone index set below
    // shifts the picked times.
    SYSCFG cfg{};
    cfg.timezone = 12;  // UTC+0 on a PC in UTC: the picked times are card times
    request.settings = cfg;
    return request;
}

// The whole of December 2026.
report::StartRequest WholeMonthRequest() {
    report::StartRequest request = WholeDayRequest();
    request.start = {2026, 12, 1, 0, 0};
    request.end = {2026, 12, 31, 23, 59};
    return request;
}

// A PC in UTC, where picked times are card times with zone 12, and a shell that opens nothing.
class ReportRun : public ::testing::Test {
  protected:
    // The members are initialised before this body runs, so TZ already has its test value when
    // tzset reads it.
    ReportRun() { tzset(); }

    ScopedEnv tz_{"TZ", "UTC0"};
    desktop::RecordingShellOpener shell_;
    // Must come after shell_, which it refers to. It is then also destroyed first, while shell_
    // still exists.
    desktop::ScopedShellOpener use_{shell_};
};

// The three cases differ in what the user is told. No log at all and logs that are too short
// return the same result, but only the first shows a message; records outside the period have a
// result and a message of their own. None of them opens a report.
TEST_F(ReportRun, ResultsWithoutRows) {
    {
        ReportCard card;  // no log at all
        report::Reporter reporter(card.Host());
        EXPECT_EQ(reporter.OnStart(WholeDayRequest()), report::kNoRecords);
        EXPECT_EQ(card.Texts(),
                  std::vector<std::string>{"No GPS Folder or No GPS Data file in the GPS Folder"});
        EXPECT_EQ(card.ranges, std::vector<int>{0});
    }
    {
        ReportCard card;  // only logs shorter than 12 bytes
        card.dir.write("data/gps/00000001.log", "short");
        report::Reporter reporter(card.Host());
        EXPECT_EQ(reporter.OnStart(WholeDayRequest()), report::kNoRecords);
        EXPECT_TRUE(card.Texts().empty());
    }
    {
        ReportCard card;  // records, none in the period
        card.Log("00000001.log", {Fix(At(10, 0) - 86400)});
        report::Reporter reporter(card.Host());
        EXPECT_EQ(reporter.OnStart(WholeDayRequest()), report::kNoRows);
        EXPECT_EQ(card.Texts(), std::vector<std::string>{"No gps data in the select period."});
        EXPECT_FALSE(std::filesystem::exists(card.output));
    }
    EXPECT_TRUE(shell_.opened().empty());
}

TEST_F(ReportRun, ProgressAndTheOpenedReport) {
    ReportCard card;
    // The logs are written out of order on purpose: the rows must follow the file names, not the
    // order of creation. The five fixes are at least two minutes apart and make five rows; the
    // returned 6 includes the header. The position ends at 0 again after the last file.
    card.Log("00000003.log", {Fix(At(12, 0)), Fix(At(12, 2))});
    card.Log("00000001.log", {Fix(At(10, 0)), Fix(At(10, 2))});
    card.Log("00000002.log", {Fix(At(11, 0))});
    report::Reporter reporter(card.Host());
    EXPECT_EQ(reporter.OnStart(WholeDayRequest()), 6);
    EXPECT_EQ(card.ranges, std::vector<int>{3});
    EXPECT_EQ(card.positions, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(card.busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(card.Texts(), std::vector<std::string>{"EXCEL converting is complete."});
    EXPECT_EQ(card.notifier.shown().front().icon, desktop::Icon::Information);
    EXPECT_EQ(shell_.opened(), std::vector<std::string>{card.output});
    const xlscheck::Report r = xlscheck::check_stream(ReadAll(card.output));
    ASSERT_TRUE(r.ok()) << r.violations.front();
    EXPECT_EQ(Text(r, 1, kTime), "10:00");
    EXPECT_EQ(Text(r, 5, kTime), "12:02");
}

TEST_F(ReportRun, JunkLogsAreFilteredOrSkipped) {
    ReportCard card;
    // A partial last record: its 20 bytes hold a valid time but never a whole record.
    std::string cut = Bytes({Fix(At(10, 0)), Fix(At(10, 2)), Fix(At(10, 4))});
    // Three records less 16 bytes leave two whole ones and the first 20 bytes of the third, so
    // 10:04 must not appear among the rows.
    cut.resize(cut.size() - 16);
    card.dir.write("data/gps/00000001.log", cut);
    // Larger than the recorder's log quota: not a log of the recorder, never read.
    const std::string huge = card.dir.write("data/gps/00000002.log", Bytes({Fix(At(11, 0))}));
    // Growing the file keeps the valid 11:00 record at its start, so a row at 11:00 would betray
    // that the file had been read.
    std::filesystem::resize_file(huge, cardformat::kGpsLogQuotaBytes + sizeof(GPS));
    // Pre-event history written again, a record without fix, and a log too short to hold one.
    GPS no_fix = Fix(At(12, 3));
    no_fix.valid = 0;
    // The step back to 12:00:30 adds no time, and the next good record counts from 12:02, the
    // latest time reached. That gives 2 + 2 = 4 minutes; counting from 12:00:30 would give 5.5.
    card.Log("00000003.log",
             {Fix(At(12, 0)), Fix(At(12, 2)), Fix(At(12, 0, 30)), no_fix, Fix(At(12, 4))});
    card.dir.write("data/gps/00000004.log", std::string(11, '\x01'));
    int folder_reads = 0;
    report::ReportHost host = card.Host();
    host.gps_folder = [&] {
        ++folder_reads;
        return card.gps_folder;
    };
    EXPECT_EQ(report::Reporter(host).OnStart(WholeDayRequest()), 6);
    EXPECT_EQ(folder_reads, 5);  // the list, then once for each file
    const xlscheck::Report r = xlscheck::check_stream(ReadAll(card.output));
    ASSERT_TRUE(r.ok()) << r.violations.front();
    const char *times[] = {"10:00", "10:02", "12:00", "12:02", "12:04"};
    for (unsigned row = 1; row <= 5; ++row) {
        EXPECT_EQ(Text(r, row, kTime), times[row - 1]);
    }
    EXPECT_EQ(Text(r, 5, kDrivingTime), "6 minute");  // 2 in the first log, 4 in the third
}

TEST_F(ReportRun, AnIndependentReaderAgrees) {
    ReportCard card;
    std::vector<GPS> log;
    // Two hours from 23:30 on the 13th, a record every 5 s, steadily north-east and faster.
    for (uint32_t i = 0; i <= 7200; i += 5) {
        // Records come every 5 s, so the first one more than 60 s after a row is 65 s after it.
        // Within 7,200 s that fits 110 times, which makes 111 rows and the header.
        log.push_back(Pos(At(23, 30) - 86400 + i, kLat + static_cast<int32_t>(i) * 10,
                          kLon + static_cast<int32_t>(i) * 7, 3000 + i));
    }
    card.Log("00000001.log", log);
    report::StartRequest request = WholeDayRequest();
    request.start = {2026, 12, 13, 0, 0};
    const int rows = report::Reporter(card.Host()).OnStart(request);
    ASSERT_EQ(rows, 112);  // a row every 65 s, and the header
    const xlscheck::Report ours = xlscheck::check_stream(ReadAll(card.output));
    ASSERT_TRUE(ours.ok()) << ours.violations.front();
    EXPECT_EQ(ours.cells.size(), 8u * static_cast<unsigned>(rows));
    // The script and the checker must list the same cells in the same form, as the two texts are
    // compared whole.
    EXPECT_EQ(Python(card.dir, "xls_cells.py", {card.output}), xlscheck::cell_listing(ours));
    // What a person would check: the first row, the day boundary, the last row's totals.
    EXPECT_EQ(Text(ours, 1, kDate), "2026-12-13");
    EXPECT_EQ(Text(ours, 1, kTime), "23:30");
    EXPECT_EQ(Number(ours, 1, kSpeed), 30);
    EXPECT_EQ(static_cast<float>(Number(ours, 1, kLatitude)), 37.5f);
    EXPECT_EQ(Text(ours, 1, kDrivingTime), "0 minute");
    EXPECT_EQ(Text(ours, 1, kVehicle), "12GA3456");
    const unsigned last = static_cast<unsigned>(rows) - 1;  // 7,150 s after the first
    EXPECT_EQ(Text(ours, last, kDate), "2026-12-14");
    EXPECT_EQ(Text(ours, last, kTime), "01:29");
    EXPECT_EQ(Text(ours, last, kDrivingTime), "1 hour 59 minute");
    // The raw speed in the last row is 3000 + 7150 = 10150, or 101.5 km/h; the fraction is cut,
    // not rounded.
    EXPECT_EQ(Number(ours, last, kSpeed), 101);
    EXPECT_NEAR(Number(ours, last, kLatitude), 37.5 + 7.15 / 60, 1e-5);
    EXPECT_NEAR(Number(ours, last, kLongitude), 126.5 + 5.005 / 60, 1e-5);
    // The path is about 15.1 km long, in 1,430 steps of about 10.6 m. The expected 14 agrees with
    // counting whole metres in each step: 1,430 * 10 m = 14.3 km, cut to whole kilometres.
    EXPECT_EQ(Number(ours, last, kDistance), 14);
}

TEST(ReportPeriod, TheRecordersZoneAndSummerTime) {
    const carddata::PickedTime winter{2026, 12, 14, 10, 0};
    const carddata::PickedTime summer{2026, 7, 14, 10, 0};
    const uint64_t winter_card = At(10, 0);
    const uint64_t summer_card = cardformat::build_card_time(2026, 7, 14, 10, 0, 0);
    const auto settings = [](int16_t zone, uint16_t summer_time) {
        SYSCFG cfg{};
        cfg.timezone = zone;
        cfg.summerTime = summer_time;
        return std::optional<SYSCFG>(cfg);
    };
    // A picked time is wall clock time on the PC, a card time wall clock time on the recorder.
    // With the PC in UTC and zone 26, which is 4.5 hours behind, 10:00 becomes 05:30, or 16,200 s
    // less. In a TZ string the sign is reversed: KST-9 lies nine hours east of UTC.
    const struct {
        const char *tz;
        std::optional<SYSCFG> cfg;
        carddata::PickedTime picked;
        uint64_t card;
    } cases[] = {
        // A PC and a recorder in the same zone see the same wall clock.
        {"KST-9", settings(21, 0), winter, winter_card},
        {"IST-5:30", settings(29, 0), winter, winter_card},
        {"CET-1CEST,M3.5.0,M10.5.0/3", settings(13, 0), winter, winter_card},
        {"CET-1CEST,M3.5.0,M10.5.0/3", settings(13, 1), summer, summer_card},
        // Summer time on the PC but not on the recorder: an hour apart.
        {"CET-1CEST,M3.5.0,M10.5.0/3", settings(13, 0), summer, summer_card - 3600},
        // Without settings, or with an index the recorder does not know, its default zone.
        {"KST-9", std::nullopt, winter, winter_card},
        {"KST-9", settings(-1, 0), winter, winter_card},
        {"KST-9", settings(34, 0), winter, winter_card},
        {"UTC0", settings(26, 0), winter, winter_card - 16200},
    };
    for (const auto &c : cases) {
        ScopedEnv tz("TZ", c.tz);
        tzset();
        EXPECT_EQ(report::ReportPeriodBound(c.picked, c.cfg), c.card)
            << c.tz << " zone " << (c.cfg ? c.cfg->timezone : -100);
    }
    // The TZ of the last case ended with its pass through the loop, so the C library has to read
    // the variable once more.
    tzset();
}

TEST(ReportPeriod, ASettingsFileOfAnotherSizeIsRefused) {
    TempDir card;
    card.write("_kx.cfg", std::string(91, '\0'));
    desktop::RecordingNotifier notifier;
    carddata::CardSettings settings;
    carddata::ConfigReaderOptions options;
    options.invalid_size_text = carddata::kReporterInvalidCfgText;
    // The search is pointed at the temporary folder, so no real drive is looked at.
    options.drives = [&] { return std::vector<std::string>{card.path().string() + "/"}; };
    EXPECT_EQ(carddata::ReadDeviceConfig(settings, notifier, nullptr, options), 0);
    ASSERT_EQ(notifier.shown().size(), 1u);
    // The text is compared letter for letter, so it has to change together with
    // kReporterInvalidCfgText.
    EXPECT_EQ(notifier.shown()[0].text, "Invalid config file verion. Please check version.");
}

TEST(VincentyDistance, TheSinglePassAgainstIndependentEvaluations) {
    // The pairs cover short and long lines, due north and due east, both hemispheres and points
    // about a millimetre apart. The pair at -179.9 and 179.9 degrees lies 0.2 degrees apart across
    // the date line, not 359.8.
    const double pairs[][4] = {
        {37.5, 126.5, 37.5001, 126.5},
        {37.5, 126.5, 37.5, 126.5001},
        {37.566, 126.978, 35.18, 129.076},
        {0, 0, 0, 1},
        {0, 0, 1, 0},
        {-33.86, 151.21, -37.81, 144.96},
        {51.5, -0.12, 48.86, 2.35},
        {40.71, -74.0, 34.05, -118.24},
        {60.0, 10.0, 60.0, 10.00001},
        {-0.5, -179.9, 0.5, 179.9},
        {37.5, 126.5, 37.50000001, 126.5},
        {0, 10, 0, 10.001},
        // More than a quarter of the globe apart, as a glitched fix far away would be.
        {37.5, 127, 0, 0},
        {51.5, 0, -33.9, 151.2},
        {37.5, 127, 40.7, -74},
    };
    std::vector<std::string> args;
    for (const auto &p : pairs) {
        for (const double v : p) {
            char text[32];
            // Seventeen significant digits bring a double back exactly, so the script works on the
            // same coordinates as the code under test.
            std::snprintf(text, sizeof text, "%.17g", v);
            args.push_back(text);
        }
    }
    TempDir dir;
    std::istringstream lines(Python(dir, "geodesic.py", args));
    for (const auto &p : pairs) {
        double formula = 0, geodesic = 0;
        // The script prints two numbers for each pair, in the order of the arguments. Stopping
        // here keeps short output, as after a failed start, from being compared as zeros.
        ASSERT_TRUE(lines >> formula >> geodesic);
        const double ours = report::VincentyDistance(p[0], p[1], p[2], p[3]);
        EXPECT_NEAR(ours, formula, 1e-3) << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
        // The same formula must agree almost exactly, but the true geodesic only within half a
        // percent, since a single pass does not iterate to the final value. The swapped pair below
        // must give the same length either way.
        EXPECT_NEAR(ours, geodesic, geodesic * 0.005) << p[0] << " " << p[1];
        EXPECT_NEAR(report::VincentyDistance(p[2], p[3], p[0], p[1]), ours, 1e-6 * ours + 1e-6);
    }
    // Equal points need a case of their own: the sine of the arc is zero, and the formula divides
    // by it, which would give NaN.
    EXPECT_EQ(report::VincentyDistance(37.5, 126.5, 37.5, 126.5), 0);
}

// What the user sees when the output cannot be written: the system's words, no success, no
// report opened, the dialog enabled, no file left.
void ExpectFailure(ReportCard &card, const std::string &message) {
    desktop::RecordingShellOpener shell;
    desktop::ScopedShellOpener use(shell);
    // The log would give two good rows, so the failure can come only from the output path.
    card.Log("00000001.log", {Fix(At(10, 0)), Fix(At(10, 2))});
    report::Reporter reporter(card.Host());
    EXPECT_EQ(reporter.OnStart(WholeDayRequest()), report::kFileFailed) << card.output;
    EXPECT_EQ(card.Texts(), std::vector<std::string>{message}) << card.output;
    EXPECT_TRUE(shell.opened().empty());
    EXPECT_EQ(card.busy, (std::vector<bool>{true, false}));
}

TEST(ReportOutput, FailuresAreReportedAndLeaveNothing) {
    ScopedEnv tz("TZ", "UTC0");
    tzset();
    {
        ReportCard card;
        card.output = card.dir / "missing/report.xls";
        ExpectFailure(card, "Couldn't create file: No such file or directory");
        EXPECT_FALSE(std::filesystem::exists(card.output));
    }
    {
        ReportCard card;
        card.dir.write("plain", "x");
        card.output = card.dir / "plain/report.xls";
        ExpectFailure(card, "Couldn't create file: Not a directory");
    }
    {
        ReportCard card;
        // A path of exactly this many characters is already refused.
        card.output = std::string(report::kAnsiPathBuffer, 'a');
        ExpectFailure(card, "Couldn't create file: File name too long");
    }
    struct stat st {};
    if (::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) {
        ReportCard card;
        card.output = "/dev/full";
        // The device is turned away for not being a regular file before the report is written to
        // it; otherwise the message would speak of a full device.
        ExpectFailure(card, "Couldn't create file: Not a regular file");
        // A device named as the output is never removed.
        ASSERT_EQ(::stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// The names in the card's folder besides its logs.
std::set<std::string> OutputFolder(const ReportCard &card) {
    // Any stray temporary file of the report shows up here as an extra name. The set makes the
    // order of the directory listing irrelevant.
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(card.dir.path())) {
        if (entry.path().filename() != "data") {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

// GPS records a minute and a second apart from the first of December on: one row each.
std::vector<GPS> RowsOfDriving(unsigned rows) {
    std::vector<GPS> log;
    // Starts at 00:01 because a record exactly on the start of the period, 00:00, would be left
    // out.
    const uint32_t start = cardformat::build_card_time(2026, 12, 1, 0, 1, 0);
    for (uint32_t i = 0; i < rows; ++i) {
        log.push_back(Fix(start + i * 61));
    }
    return log;
}

TEST(ReportOutput, WhatIsAtThePathIsReplacedOnlyByAWholeReport) {
    ScopedEnv tz("TZ", "UTC0");
    tzset();
    const std::string old_bytes = "an earlier report";
    enum class AtPath { kOldReport, kPipe, kFolder };
    const struct {
        const char *what;
        unsigned rows;
        AtPath at_path;
        std::string output;     // in the card's folder
        std::string neighbour;  // an earlier report beside it that must stay as it is
        int result;
        std::string message;
    } cases[] = {
        {"a full worksheet", 16383, AtPath::kOldReport, "report.xls", "", 16384,
         "EXCEL converting is complete."},
        {"a row too many", 16384, AtPath::kOldReport, "report.xls", "", report::kTooManyRows,
         "The period holds more rows than a worksheet can hold (16,383). Choose a shorter "
         "period."},
        {"a pipe", 2, AtPath::kPipe, "report.xls", "", report::kFileFailed,
         "Couldn't create file: Not a regular file"},
        {"a folder", 2, AtPath::kFolder, "report.xls", "", report::kFileFailed,
         "Couldn't create file: Is a directory"},
        {"a name that is no text", 2, AtPath::kOldReport, "x\xff\xfe.xls", "x??.xls", 3,
         "EXCEL converting is complete."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ReportCard card;
        card.output = card.dir / c.output;
        card.Log("00000001.log", RowsOfDriving(c.rows));
        const bool old_report = c.at_path == AtPath::kOldReport && c.neighbour.empty();
        if (old_report) {
            card.dir.write(c.output, old_bytes);
            // An unusual mode, so that a replacement created with default permissions is noticed
            // when the mode is checked below.
            ASSERT_EQ(::chmod(card.output.c_str(), 0640), 0);
        } else if (c.at_path == AtPath::kPipe) {
            // Opening a pipe for writing only waits until somebody reads from it, so a run that
            // did so would hang here instead of failing.
            ASSERT_EQ(::mkfifo(card.output.c_str(), 0644), 0);
        } else if (c.at_path == AtPath::kFolder) {
            std::filesystem::create_directory(card.output);
        }
        if (!c.neighbour.empty()) {
            card.dir.write(c.neighbour, old_bytes);
        }
        desktop::RecordingShellOpener shell;
        desktop::ScopedShellOpener use(shell);
        EXPECT_EQ(report::Reporter(card.Host()).OnStart(WholeMonthRequest()), c.result);
        EXPECT_EQ(card.Texts(), std::vector<std::string>{c.message});

        // Nothing but the report and its neighbour is left in the folder.
        std::set<std::string> names = {c.output};
        if (!c.neighbour.empty()) {
            names.insert(c.neighbour);
            EXPECT_EQ(kxtest::read_file(card.dir / c.neighbour), old_bytes);
        }
        EXPECT_EQ(OutputFolder(card), names);
        struct stat st {};
        ASSERT_EQ(::stat(card.output.c_str(), &st), 0);
        if (c.result > 0) {
            EXPECT_EQ(shell.opened(), std::vector<std::string>{card.output});
            const xlscheck::Report r = xlscheck::check_stream(ReadAll(card.output));
            ASSERT_TRUE(r.ok()) << r.violations.front();
            // The last of 16,383 records comes 16,382 * 61 = 999,302 s after the first, a little
            // over eleven and a half days, and so falls on the 12th.
            EXPECT_EQ(Text(r, static_cast<unsigned>(c.result) - 1, kDate),
                      c.rows == 16383 ? "2026-12-12" : "2026-12-01");
            if (old_report) {
                EXPECT_EQ(st.st_mode & 0777, 0640u);
            }
            continue;
        }
        EXPECT_TRUE(shell.opened().empty());
        if (old_report) {
            EXPECT_TRUE(kxtest::read_file(card.output) == old_bytes)
                << "the earlier report changed";
        }
        EXPECT_EQ(S_ISFIFO(st.st_mode), c.at_path == AtPath::kPipe);
        EXPECT_EQ(S_ISDIR(st.st_mode), c.at_path == AtPath::kFolder);
    }
}

TEST(ReportOutput, AHalfWrittenReportIsRemoved) {
    // A file size limit makes the write fail part of the way, as a full disk would; the child
    // process keeps the limit away from the other tests. An earlier report at the path stays
    // as it was.
    const auto run = [](bool earlier_report) {
        ScopedEnv tz("TZ", "UTC0");
        tzset();
        ReportCard card;
        // The earlier report and the log must both be written before the limit is set, as each is
        // larger than the 4,096 bytes allowed afterwards.
        const std::string earlier(8192, 'e');
        if (earlier_report) {
            card.dir.write("report.xls", earlier);
        }
        std::vector<GPS> log;
        for (uint32_t i = 0; i < 600; ++i) {
            log.push_back(Fix(At(0, 1) + i * 61));
        }
        card.Log("00000001.log", log);
        // By default this signal ends the process. Ignored, it lets the write fail with an error
        // that the report can pass on.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        desktop::RecordingShellOpener shell;
        desktop::ScopedShellOpener use(shell);
        const int result = report::Reporter(card.Host()).OnStart(WholeDayRequest());
        const std::set<std::string> left =
            earlier_report ? std::set<std::string>{"report.xls"} : std::set<std::string>{};
        // The outcome is returned as a bool because a failed expectation inside the child would
        // not reach the parent's test result; only the exit code does.
        return result == report::kFileFailed &&
               card.Texts() == std::vector<std::string>{"Couldn't write file: File too large"} &&
               OutputFolder(card) == left &&
               (earlier_report ? kxtest::read_file(card.output) == earlier
                               : !std::filesystem::exists(card.output)) &&
               shell.opened().empty();
    };
    for (const bool earlier_report : {false, true}) {
        // _Exit leaves the child at once, without exit handlers or static destructors. The objects
        // of the run are already gone by then, as run has returned.
        EXPECT_EXIT(std::_Exit(run(earlier_report) ? 0 : 1), ::testing::ExitedWithCode(0), "")
            << (earlier_report ? "with" : "without") << " an earlier report";
    }
}

}  // namespace
