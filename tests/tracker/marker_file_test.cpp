/*
 * Checks the marker text that MarkerWriter makes from GPS logs, and the page files built around
 * it. Each log goes through AddLog in order, with one zero record at its end, and Finish then adds
 * the closing text and returns the number of markers, or -1 when there are none. The output string
 * is complete only after Finish, so the tests read it last. The later tests use a fixture whose
 * host writes into a temporary folder and records opened addresses, busy changes and notices, and
 * they compare the files byte for byte.
 */
#include "desktop/tracker/marker_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cardformat/gps_values.h"
#include "platform/desktop/connection.h"
#include "tests/tracker/tracker_fixture.h"

namespace {

using namespace tracker_test;
using Log = std::vector<GPS>;

// Times in the tests are offsets in seconds from this one. Marker text drops the seconds, so T +
// 146 (10:02:26) shows as 10:02.
const uint32_t T = At(10, 0, 0);

// Binary mode keeps CR and LF as they were written, which the byte comparisons need. A file that
// can't be opened gives an empty string instead of an error.
std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The expected marker line for a 50 km/h... record: time text from hour and minute of the day.
std::string Line(const std::string &clock, int speed, const std::string &lat = "37.500000",
                 const std::string &lng = "126.500000", const std::string &findex = "",
                 const std::string &unit = "Km/h") {
    // The day is fixed, so expected lines only fit records of this date.
    const std::string when = "2026-12-14 [" + clock + "]";
    // The speed stands in the line twice, as an attribute and inside the html text. The two blanks
    // before label and the CR LF at the end are part of the compared bytes.
    return "<marker findex=\"" + findex + "\" lat=\"" + lat + "\" lng=\"" + lng + "\" speed=\"" +
           std::to_string(speed) + "\" html=\"Time:" + when + ", Speed:" + std::to_string(speed) +
           " " + unit + "\"  label=\"" + when + "\" />\r\n";
}

// The 80 is the over_speed that Period sets, and unit type 0 goes with km/h. The miles case spells
// out its own opening with unit type 1.
const std::string kOpen = "<label unitType=\"0\" lspeed=\"80\">\r\n";
// A new segment closes the label and opens one without attributes, so unit and speed limit stand
// only in the first.
const std::string kBreak = "</label>\r\n<label>\r\n";
// The minutes are what is left over after whole hours: 3851 s is written as 1 hour 4 min. No line
// break follows.
std::string Close(int hours, int minutes) {
    return "</label><rtime rtime=\"[ Total Time : " + std::to_string(hours) + " hour " +
           std::to_string(minutes) + " min ]\" ></rtime>";
}

struct GoldenCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char *name;
    tracker::MarkerRun run;
    std::vector<Log> logs;  // whole records of each log file
    std::string expected;
    // What Finish returns: the number of marker lines over all logs, or -1 if none was written.
    int result;
};

// Both bounds are exclusive, so a record exactly at start or end gives no marker. The defaults
// leave room around T for the offsets used here; tests with later records must pass their own end.
tracker::MarkerRun Period(uint32_t start = T - 1000, uint32_t end = T + 10000, bool miles = false) {
    tracker::MarkerRun run;
    run.period_start = start;
    run.period_end = end;
    // The gap to the previous gating record must be more than this many seconds, so 45 s is too
    // short and 46 s is enough.
    run.interval = 45;
    run.over_speed = 80;
    run.miles = miles;
    return run;
}

class MarkerGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(MarkerGolden, WritesTheMarkerTextByteForByte) {
    const GoldenCase &c = GetParam();
    carddata::RecordingIndex index;
    std::string out;
    // The writer appends to out, so out is declared first and outlives it.
    tracker::MarkerWriter writer(c.run, index, out);
    // Copied on purpose: the zero record is appended to the copy, and the test parameter stays
    // unchanged.
    for (Log log : c.logs) {
        log.push_back(GPS{});  // the loader's extra zero record
        writer.AddLog(log);
    }
    // Must come before the text is compared, since Finish writes the closing label and the total
    // time.
    EXPECT_EQ(writer.Finish(), c.result);
    EXPECT_EQ(out, c.expected);
}

// The total time sums the steps between fixes within a segment, and time before the first fix
// doesn't count. In SegmentBreaks the steps are 90 + 3511 + 100 + 150 = 3851 s, or 1 hour 4 min;
// the 89 s between the first two logs are left out because a new segment starts there. In
// TotalTime 60 - 30 + 60 = 90 s gives 1 min. NoMarkers shows that the opening label is missing too
// when no marker was written.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerGolden,
    ::testing::Values(
        // 145 s is not more than 45 s after 100 s; 146 s is.
        GoldenCase{"IntervalGate",
                   Period(),
                   {{NoFix(T), Fix(T + 100), Fix(T + 145), Fix(T + 146)}},
                   "<label unitType=\"0\" lspeed=\"80\">\r\n"
                   "<marker findex=\"\" lat=\"37.500000\" lng=\"126.500000\" speed=\"50\" "
                   "html=\"Time:2026-12-14 [10:01], Speed:50 Km/h\"  label=\"2026-12-14 [10:01]\" "
                   "/>\r\n"
                   "<marker findex=\"\" lat=\"37.500000\" lng=\"126.500000\" speed=\"50\" "
                   "html=\"Time:2026-12-14 [10:02], Speed:50 Km/h\"  label=\"2026-12-14 [10:02]\" "
                   "/>\r\n"
                   "</label><rtime rtime=\"[ Total Time : 0 hour 0 min ]\" ></rtime>",
                   2},
        // A record at 180 km/h gives no marker but still gates the next one.
        GoldenCase{
            "SpeedLimit",
            Period(),
            {{NoFix(T), Fix(T + 100, 17999), Fix(T + 200, 18000), Fix(T + 245), Fix(T + 246)}},
            kOpen + Line("10:01", 179) + Line("10:04", 50) + Close(0, 2),
            2},
        GoldenCase{"ExclusiveBounds",
                   Period(T + 100, T + 300),
                   {{Fix(T + 100), Fix(T + 200), Fix(T + 300)}},
                   kOpen + Line("10:03", 50) + Close(0, 0),
                   1},
        // A segment ends after an hour and at a log whose first record is a candidate; a log
        // whose first record is not a candidate continues the open segment.
        GoldenCase{"SegmentBreaks",
                   Period(),
                   {{Fix(T + 10), Fix(T + 100), Fix(T + 3611)},
                    {Fix(T + 3700), Fix(T + 3800)},
                    {NoFix(T + 3850), Fix(T + 3900), Fix(T + 3950)}},
                   kOpen + Line("10:00", 50) + Line("10:01", 50) + kBreak + Line("11:00", 50) +
                       kBreak + Line("11:01", 50) + Line("11:03", 50) + Line("11:05", 50) +
                       Line("11:05", 50) + Close(1, 4),
                   7},
        GoldenCase{"FloatPositions",
                   Period(),
                   {{NoFix(T), Fix(T + 60, 5000, 37301234, -126301234)}},
                   kOpen + Line("10:01", 50, "37.502056", "-126.502060") + Close(0, 0),
                   1},
        // Pre-event history repeats earlier times; the step back is subtracted again.
        GoldenCase{"TotalTime",
                   Period(),
                   {{NoFix(T + 1), Fix(T + 1000), Fix(T + 1060), Fix(T + 1030), Fix(T + 1090)}},
                   kOpen + Line("10:16", 50) + Line("10:17", 50) + Close(0, 1),
                   2},
        GoldenCase{"MilesPerHour",
                   Period(T - 1000, T + 10000, true),
                   {{NoFix(T), Fix(T + 60, 17999)}},
                   "<label unitType=\"1\" lspeed=\"80\">\r\n" +
                       Line("10:01", 111, "37.500000", "126.500000", "", "mile/h") + Close(0, 0),
                   1},
        GoldenCase{
            "NoMarkers", Period(), {{NoFix(T + 1), NoFix(T + 2)}, {Fix(T + 50)}}, Close(0, 0), -1}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(MarkerWriter, NamesTheCoveringRecordingEscaped) {
    carddata::RecordingIndex index;
    // The path holds the four characters that must be escaped inside an attribute: ampersand,
    // quote, less-than and greater-than.
    index.Add({"/card/data/normal/a&b\"<x>.kx", T + 50, T + 350});
    std::string out;
    tracker::MarkerWriter writer(Period(), index, out);
    // T + 100 lies in the recording's span of T + 50 to T + 350 and gets its path. T + 400 lies
    // after it and gets an empty findex. The 300 s between them make the 5 min of total time.
    writer.AddLog(Log{NoFix(T), Fix(T + 100), Fix(T + 400), GPS{}});
    EXPECT_EQ(writer.Finish(), 2);
    EXPECT_EQ(out, kOpen +
                       Line("10:01", 50, "37.500000", "126.500000",
                            "/card/data/normal/a&amp;b&quot;&lt;x&gt;.kx") +
                       Line("10:06", 50) + Close(0, 5));
}

// The value of each attribute of every marker line, in order.
std::vector<std::string> Attributes(const std::string &text, const std::string &name) {
    std::vector<std::string> values;
    // The leading blank keeps a search for speed from also matching lspeed in the opening label.
    const std::string open = " " + name + "=\"";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        // Moves to the first character of the value, so the next search starts behind this match
        // and the loop ends. Reading up to the next quote works because quotes inside a value are
        // written escaped; the value is returned in that escaped form.
        at += open.size();
        values.push_back(text.substr(at, text.find('"', at) - at));
    }
    return values;
}

// Every marker of a card names the recording the scan over the index finds for its time:
// before the first recording, inside overlapping and equal spans, in gaps, at touching and
// reversed spans and after the last. A record's speed carries its second, so each line tells
// its time; two runs one second apart give a marker for every second.
TEST(MarkerWriter, EveryMarkerNamesTheRecordingTheIndexScanFinds) {
    carddata::RecordingIndex index;
    // Entries 1 and 3 are equal, entry 5 starts before entry 4 though it was added later, entry 6
    // ends before it starts, and entry 7 lasts a single second.
    const std::pair<int, int> spans[] = {{10, 20},  {15, 40}, {10, 20}, {60, 70},  {50, 65},
                                         {100, 90}, {80, 80}, {82, 85}, {120, 150}};
    for (size_t i = 0; i < std::size(spans); ++i) {
        index.Add({"/card/data/normal/r" + std::to_string(i + 1) + ".kx",
                   T + static_cast<uint32_t>(spans[i].first),
                   T + static_cast<uint32_t>(spans[i].second)});
    }
    // Lies past the last span's end at 150. It also keeps the speeds below the 180 km/h limit,
    // from which a record gives no marker: 170 * 100 + 50 = 17050.
    constexpr int kLast = 170;
    std::vector<int> seconds_seen;
    // With an interval of 1 the gap must be more than 1 s, so a run marks every other second: 1, 3
    // to 169 in the first, 2, 4 to 170 in the second, 85 each.
    for (const int first : {1, 2}) {
        Log log;
        for (int second = first; second <= kLast; ++second) {
            log.push_back(
                Fix(T + static_cast<uint32_t>(second), static_cast<uint32_t>(second * 100 + 50)));
        }
        log.push_back(GPS{});
        tracker::MarkerRun run = Period();
        run.interval = 1;
        std::string out;
        tracker::MarkerWriter writer(run, index, out);
        writer.AddLog(log);
        writer.Finish();
        const auto names = Attributes(out, "findex");
        const auto speeds = Attributes(out, "speed");
        ASSERT_EQ(names.size(), speeds.size());
        for (size_t m = 0; m < names.size(); ++m) {
            // The stored speed is the second times 100 plus 50, so cutting it to whole km/h gives
            // back the second: 17050 becomes 170.
            const int second = std::stoi(speeds[m]);
            seconds_seen.push_back(second);
            // 0 means that no recording covers the time, and the marker then has an empty findex.
            const int found = index.FindRecordingForTime(T + static_cast<uint32_t>(second));
            EXPECT_EQ(names[m], found == 0 ? "" : index.entry(found).path) << second;
        }
    }
    std::sort(seconds_seen.begin(), seconds_seen.end());
    // The loop above only compares lines that were written. The count and the two ends show that
    // seconds weren't left out.
    ASSERT_EQ(seconds_seen.size(), size_t{kLast});
    EXPECT_EQ(seconds_seen.front(), 1);
    EXPECT_EQ(seconds_seen.back(), kLast);
}

// Drained, a run hands on the same text in pieces of bounded size; a refused piece ends the
// run, and later logs write nothing.
TEST(MarkerWriter, ADrainedRunWritesTheSameTextInPiecesAndStopsWhenRefused) {
    carddata::RecordingIndex index;
    index.Add({"/card/data/normal/r1.kx", T, T + 4000});
    std::vector<Log> logs(3);
    for (size_t l = 0; l < logs.size(); ++l) {
        for (uint32_t second = 0; second < 1200; ++second) {
            const uint32_t at = T + static_cast<uint32_t>(l) * 1200 + second;
            logs[l].push_back(Fix(at, 3000 + second));
        }
        logs[l].push_back(GPS{});
    }
    // The start is exclusive, so it lies one second before T to let the very first record through.
    tracker::MarkerRun run = Period(T - 1, T + 4000);
    run.interval = 1;
    std::string whole;
    tracker::MarkerWriter plain(run, index, whole);
    for (const Log &log : logs) {
        plain.AddLog(log);
    }
    const int markers = plain.Finish();
    // The text has to fill several pieces, or the refusal at the second piece below would not be
    // reached.
    ASSERT_GT(whole.size(), 3 * tracker::kMarkerPieceBytes);

    // 0 stands for no refusal, since the piece count is already 1 when it is first compared.
    for (const int refuse_at : {0, 2}) {
        SCOPED_TRACE(refuse_at);
        std::string joined;
        std::string rest;
        int pieces = 0;
        // The callback takes the text over and empties the piece itself. Returning false refuses.
        // The piece is added to joined before that, so a refused piece is part of joined as well.
        tracker::MarkerWriter drained(run, index, rest, [&](std::string &piece) {
            EXPECT_GE(piece.size(), tracker::kMarkerPieceBytes);
            // A piece is handed on once it has reached the limit, so it may run over, but by less
            // than 1024 bytes.
            EXPECT_LT(piece.size(), tracker::kMarkerPieceBytes + 1024);
            joined += piece;
            piece.clear();
            return ++pieces != refuse_at;
        });
        for (const Log &log : logs) {
            drained.AddLog(log);
        }
        if (refuse_at == 0) {
            // Finish leaves the last text in rest instead of draining it, so the whole is joined
            // followed by rest.
            EXPECT_EQ(drained.Finish(), markers);
            EXPECT_EQ(joined + rest, whole);
        } else {
            // Finish isn't called on this path. The joined text must be a true beginning of the
            // undrained text, and the empty rest shows that the logs after the refusal added
            // nothing.
            EXPECT_FALSE(drained.drained());
            EXPECT_EQ(pieces, refuse_at);
            EXPECT_EQ(joined, whole.substr(0, joined.size()));
            EXPECT_TRUE(rest.empty());
        }
    }
}

// Positions are written as "%6.6f" writes the float widened to double, for stored values
// across the whole range of the field, both signs, and those that round to zero.
TEST(MarkerWriter, PositionsAreWrittenAsTheFormatterWritesThem) {
    std::vector<int32_t> stored = {0,         1,         -1,       49,        -50,
                                   999999,    -999999,   1000000,  37300000,  -126301234,
                                   INT32_MAX, INT32_MIN, 59999999, -59999999, 180000000};
    // 600 steps of 7158279 span just about the whole 32-bit range. From k = 300 on the sum passes
    // INT32_MAX, and the cast makes it negative.
    for (uint32_t k = 0; k < 600; ++k) {
        stored.push_back(static_cast<int32_t>(k * 7158279u + 12345u));
    }
    Log log = {NoFix(T)};
    std::vector<std::string> want_lat;
    std::vector<std::string> want_lng;
    for (size_t i = 0; i < stored.size(); ++i) {
        const int32_t lat = stored[i];
        // Longitudes run through the list backwards, so a latitude and longitude swapped in the
        // output would be noticed.
        const int32_t lng = stored[stored.size() - 1 - i];
        // Steps of 46 s are just over the 45 s interval, so each record gives a marker.
        log.push_back(Fix(T + 46 * static_cast<uint32_t>(i + 1), 5000, lat, lng));
        for (const auto &[value, texts] : {std::pair{lat, &want_lat}, std::pair{lng, &want_lng}}) {
            char text[64];
            // Has to stay a float before it is widened: 126301234 gives 126.502060 this way, while
            // plain double arithmetic would give 126.502057.
            const float degrees =
                cardformat::DegreesOf(value, cardformat::DegreesForm::kSixtiethsThenTenThousandths);
            std::snprintf(text, sizeof text, "%6.6f", static_cast<double>(degrees));
            texts->push_back(text);
        }
    }
    log.push_back(GPS{});
    const carddata::RecordingIndex index;
    std::string out;
    // 615 records 46 s apart reach T + 28290, which is past the default end of T + 10000.
    tracker::MarkerWriter writer(Period(T - 1000, T + 100000), index, out);
    writer.AddLog(log);
    EXPECT_EQ(writer.Finish(), static_cast<int>(stored.size()));
    EXPECT_EQ(Attributes(out, "lat"), want_lat);
    EXPECT_EQ(Attributes(out, "lng"), want_lng);
}

// ---- period bounds ----

class ScopedZone {
  public:
    // The member sets TZ before the constructor's body runs, so tzset already reads the new zone.
    explicit ScopedZone(const char *zone) : env_("TZ", zone) { tzset(); }
    ~ScopedZone() { tzset(); }

  private:
    ScopedEnv env_;
};

// July and January fall on different sides of the clock change in Berlin and New York, while Seoul
// has none. The bound must come out the same as the card time built from the picked fields with
// second 0, so no zone offset may enter it.
TEST(PeriodBound, IsThePickedWallClockWithoutZone) {
    for (const char *zone : {"Europe/Berlin", "America/New_York", "Asia/Seoul"}) {
        ScopedZone tz(zone);
        for (const carddata::PickedTime picked : {carddata::PickedTime{2026, 7, 1, 10, 30},
                                                  carddata::PickedTime{2026, 1, 15, 23, 59}}) {
            SCOPED_TRACE(std::string(zone) + " month " + std::to_string(picked.month));
            EXPECT_EQ(carddata::PeriodBound(picked),
                      cardformat::build_card_time(picked.year, picked.month, picked.day,
                                                  picked.hour, picked.minute, 0));
        }
    }
}

// ---- the two page files ----

class Pages : public ::testing::Test {
  protected:
    Pages() : scoped_connection_(connection_) {
        host_.notifier = &notifier_;
        host_.navigate = [this](const std::string &url) { urls_.push_back(url); };
        host_.set_busy = [this](bool busy) { busy_.push_back(busy); };
        host_.program_folder = scratch_ / "program";
        host_.connection_address = "http://tiles.example:8080/";
        host_.picture_address = "pic.jpg";
        host_.server_port = 41234;
        std::filesystem::create_directories(host_.program_folder);
        // The one log the map pages are built from. In the default period it gives markers at
        // 10:01 and 10:03 and a total of 100 s, shown as 1 min.
        scratch_.write("gps/00000001.log", Bytes({NoFix(T), Fix(T + 100), Fix(T + 200)}));
    }
    // The folder callback captures the fixture, so the loader must not outlive the test.
    carddata::GpsLogLoader Loader() {
        return carddata::GpsLogLoader(notifier_, {.folder = [this] { return scratch_ / "gps"; }});
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto &n : notifier_.shown()) {
            texts.push_back(n.text);
        }
        return texts;
    }
    std::string File(std::string_view name) const {
        return host_.program_folder + "/" + std::string(name);
    }

    TempDir scratch_;
    desktop::FakeConnectionTest connection_;
    // Is constructed from connection_, so it has to be declared after it.
    desktop::ScopedConnectionTest scoped_connection_;
    desktop::RecordingNotifier notifier_;
    tracker::PageHost host_;
    carddata::RecordingIndex index_;
    std::vector<std::string> urls_;
    std::vector<bool> busy_;
};

// Lines end in a blank and a lone CR, and the picture name is the fixture's picture_address.
const std::string kStartPage =
    "<html> \r<head> \r<title>ZRTracker </title> \r</head> \r"
    "<body text=\"#818181\" leftmargin=0 topmargin=0 bgcolor=black> \r<div align=center>\t \r"
    "<table> \r<tr><td height=50 width=100%></tr> \r<tr><td height=20 width=100%></tr> \r"
    "</table> \r<img src=pic.jpg border=0> \r"
    "<p><span style='font-size:14.0pt'> << After setting [Tracking Period], press [START]. >> "
    "</span></p> \r</div> \r</body> \r</html>";

TEST_F(Pages, StartPageIsWrittenAndShown) {
    EXPECT_EQ(tracker::WriteStartPage(host_), 1);
    EXPECT_EQ(Read(File("kx.html")), kStartPage);
    EXPECT_EQ(urls_, std::vector<std::string>{"http://127.0.0.1:41234/kx.html"});
    // Host and port of the connection test are taken from connection_address.
    EXPECT_EQ(connection_.asked(), (std::vector<desktop::Endpoint>{{"tiles.example", 8080}}));
    // Port 80 is left out of the address, other ports are written.
    EXPECT_EQ(tracker::LocalUrl(80, "kx.html"), "http://127.0.0.1/kx.html");
}

TEST_F(Pages, StoredStartPageKeepsDoubledPercentSigns) {
    std::string stored = kStartPage;
    // Doubles the sign in both table rows, searching on behind the inserted one.
    for (size_t at = stored.find("100%"); at != std::string::npos;
         at = stored.find("100%", at + 5)) {
        stored.insert(at + 4, "%");
    }
    EXPECT_EQ(tracker::StartPageText("pic.jpg", true), stored);
}

// The address must reach the page unchanged. Used as a format string, its %s, %n and %d would ask
// for arguments that nobody passes.
TEST_F(Pages, PictureAddressIsNeverFormatted) {
    host_.picture_address = "x%s%n%d.jpg";
    EXPECT_EQ(tracker::WriteStartPage(host_), 1);
    EXPECT_NE(Read(File("kx.html")).find("<img src=x%s%n%d.jpg border=0>"), std::string::npos);
}

TEST_F(Pages, NothingIsWrittenOrShownWithoutConnection) {
    connection_.set_connected(false);
    auto loader = Loader();
    EXPECT_EQ(tracker::WriteStartPage(host_), 0);
    EXPECT_EQ(tracker::BuildMapPage(host_, Period(), loader, index_), 0);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Internet not connected.", "Internet not connected."}));
    EXPECT_FALSE(std::filesystem::exists(File("kx.html")));
    EXPECT_FALSE(std::filesystem::exists(File("kx.xml")));
    EXPECT_TRUE(urls_.empty());
    // The one pair comes from BuildMapPage; writing the start page doesn't touch the busy state.
    EXPECT_EQ(busy_, (std::vector<bool>{true, false}));
}

TEST_F(Pages, MapPageIsShownWithItsMarkers) {
    auto loader = Loader();
    // The result is 0 here as well as in the failing cases, so success shows only in the files,
    // addresses and notices.
    EXPECT_EQ(tracker::BuildMapPage(host_, Period(), loader, index_), 0);
    EXPECT_EQ(Read(File("kx.xml")), "<markers>" + kOpen + Line("10:01", 50) + Line("10:03", 50) +
                                        Close(0, 1) + "</markers>");
    EXPECT_EQ(urls_, std::vector<std::string>{"http://127.0.0.1:41234/tracker.html"});
    // The dialog stays disabled until the browser finished loading.
    EXPECT_EQ(busy_, std::vector<bool>{true});
    EXPECT_TRUE(notifier_.shown().empty());
}

// The marker file is written anew each time: a shorter run leaves nothing of the last one, a
// reader of the last file still gets all of it, and a link at its name is replaced, not
// followed.
TEST_F(Pages, EachMapPageIsANewWholeFile) {
    auto loader = Loader();
    ASSERT_EQ(tracker::BuildMapPage(host_, Period(), loader, index_), 0);
    const std::string whole = Read(File("kx.xml"));
    // Opened before the second build but read only after it. Had the file been overwritten in
    // place, this stream would get the shorter text.
    std::ifstream last(File("kx.xml"), std::ios::binary);
    // Only the record at T + 200 lies in this period, so there is one marker and no total time.
    ASSERT_EQ(tracker::BuildMapPage(host_, Period(T + 150, T + 600), loader, index_), 0);
    EXPECT_EQ(Read(File("kx.xml")),
              "<markers>" + kOpen + Line("10:03", 50) + Close(0, 0) + "</markers>");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(last), {}), whole);

    const std::string elsewhere = scratch_ / "elsewhere.xml";
    scratch_.write("elsewhere.xml", "kept");
    std::filesystem::remove(File("kx.xml"));
    std::filesystem::create_symlink(elsewhere, File("kx.xml"));
    ASSERT_EQ(tracker::BuildMapPage(host_, Period(), loader, index_), 0);
    // Writing through the link would have changed this file instead of replacing the link.
    EXPECT_EQ(Read(elsewhere), "kept");
    EXPECT_FALSE(std::filesystem::is_symlink(File("kx.xml")));
    EXPECT_EQ(Read(File("kx.xml")), whole);
}

TEST_F(Pages, NoMarkerKeepsThePageAndEndsEnabled) {
    auto loader = Loader();
    // The log ends at T + 200, so nothing falls into this period. The file is still written, but
    // no address is opened.
    EXPECT_EQ(tracker::BuildMapPage(host_, Period(T + 500, T + 600), loader, index_), 0);
    EXPECT_EQ(Read(File("kx.xml")), "<markers>" + Close(0, 0));
    EXPECT_TRUE(urls_.empty());
    EXPECT_EQ(busy_, (std::vector<bool>{true, false}));
    ASSERT_EQ(notifier_.shown().size(), 1u);
    EXPECT_EQ(notifier_.shown()[0].text, "No GPS Data found in the selected period.");
    EXPECT_EQ(notifier_.shown()[0].icon, desktop::Icon::Information);
}

TEST_F(Pages, UnwritableFolderIsReportedAndEndsEnabled) {
    // This folder is never created, while the GPS folder still exists, so it is creating the page
    // file that fails. Each of the two calls shows its own notice.
    host_.program_folder = scratch_ / "missing";
    auto loader = Loader();
    EXPECT_EQ(tracker::WriteStartPage(host_), 0);
    EXPECT_EQ(tracker::BuildMapPage(host_, Period(), loader, index_), 0);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Couldn't create file: No such file or directory",
                                        "Couldn't create file: No such file or directory"}));
    EXPECT_TRUE(urls_.empty());
    EXPECT_EQ(busy_, (std::vector<bool>{true, false}));
}

}  // namespace
