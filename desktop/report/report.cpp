#include "desktop/report/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numbers>
#include <utility>

#include "cardformat/gps_values.h"
#include "cardformat/names.h"
#include "platform/desktop/shell.h"
#include "platform/desktop/text.h"

namespace report {

namespace {

constexpr uint32_t kRowSeconds = 60;

// WGS-84 as the formula carries it: (1 - f), a² - b² and b², and b.
constexpr double kOneMinusFlattening = 0.9966471893;
constexpr double kASquaredMinusBSquared = 272331607433.1797;
constexpr double kBSquared = 40408299983335.82;
constexpr double kSemiMinorAxis = 6356752.31414091;

// Cell texts go to the file in the card's code page through the same bounded copy as paths.
std::string AnsiText(std::string_view text) {
    char buffer[kAnsiPathBuffer];
    desktop::CopyAsAnsi(buffer, sizeof buffer, text);
    return buffer;
}

bool InPeriod(uint32_t time, const ReportRun &run) {
    return static_cast<uint32_t>(run.period_start) < time &&
           time < static_cast<uint32_t>(run.period_end);
}

}  // namespace

GeoPoint ReducedPoint(double latitude, double longitude) {
    constexpr double kRadians = std::numbers::pi / 180;
    GeoPoint p;
    p.latitude = latitude;
    p.longitude = longitude;
    p.lambda = longitude * kRadians;
    // sin and cos of U = atan((1 - f) tan phi), without the arc tangent.
    const double tanU = kOneMinusFlattening * std::tan(latitude * kRadians);
    p.cosU = 1 / std::sqrt(1 + tanU * tanU);
    p.sinU = tanU * p.cosU;
    return p;
}

double VincentyDistance(const GeoPoint &p1, const GeoPoint &p2) {
    if (p1.latitude == p2.latitude && p1.longitude == p2.longitude) {
        return 0;
    }
    const double L = p2.lambda - p1.lambda;
    const double sinU1 = p1.sinU, cosU1 = p1.cosU;
    const double sinU2 = p2.sinU, cosU2 = p2.cosU;
    const double sinL = std::sin(L), cosL = std::cos(L);

    const double a = cosU2 * sinL;
    const double b = cosU1 * sinU2 - sinU1 * cosU2 * cosL;
    const double sinSqSigma = a * a + b * b;
    const double sinSigma = std::sqrt(sinSqSigma);
    const double cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosL;
    // The two-argument arc tangent keeps arcs beyond a quarter of the globe (a glitched fix far
    // away) positive; below that it equals atan(sin / cos).
    const double sigma = std::atan2(sinSigma, cosSigma);
    const double sinAlpha = sinSqSigma == 0 ? 0 : cosU1 * cosU2 * sinL / sinSigma;
    // cos(asin(x))² is 1 - x²; this form stays a number (and not below 0) where rounding pushes
    // |x| past 1 on the equator, so one step cannot turn the running total into NaN.
    const double cosSqAlpha = std::max(0.0, 1 - sinAlpha * sinAlpha);
    const double cos2SigmaM = cosSqAlpha == 0 ? 0 : cosSigma - 2 * sinU1 * sinU2 / cosSqAlpha;

    const double uSq = cosSqAlpha * kASquaredMinusBSquared / kBSquared;
    const double A = 1 + uSq / 16384 * (4096 + uSq * (-768 + uSq * (320 - 175 * uSq)));
    const double B = uSq / 1024 * (256 + uSq * (-128 + uSq * (74 - 47 * uSq)));
    const double deltaSigma = B * sinSigma *
                              (cos2SigmaM + B / 4 *
                                                (cosSigma * (2 * cos2SigmaM * cos2SigmaM - 1) -
                                                 B / 6 * cos2SigmaM * (4 * sinSqSigma - 3) *
                                                     (4 * cos2SigmaM * cos2SigmaM - 3)));
    return kSemiMinorAxis * A * (sigma - deltaSigma);
}

double VincentyDistance(double latitude1, double longitude1, double latitude2, double longitude2) {
    return VincentyDistance(ReducedPoint(latitude1, longitude1),
                            ReducedPoint(latitude2, longitude2));
}

std::string DrivingTimeText(uint32_t seconds) {
    char text[64];
    if (seconds >= 86400) {
        std::snprintf(text, sizeof text, "%u day %u hour %u minute", seconds / 86400,
                      seconds / 3600 % 24, seconds / 60 % 60);
    } else if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%u hour %u minute", seconds / 3600, seconds / 60 % 60);
    } else {
        std::snprintf(text, sizeof text, "%u minute", seconds / 60 % 60);
    }
    return text;
}

uint64_t ReportPeriodBound(const carddata::PickedTime &picked,
                           const std::optional<SYSCFG> &settings) {
    const int64_t instant = carddata::PickedInstant(picked);
    const int shift = settings
                          ? cardformat::timeshift_seconds(settings->timezone, settings->summerTime)
                          : cardformat::timeshift_seconds(cardformat::kDefaultZoneIndex, 0);
    return static_cast<uint64_t>(instant + shift);
}

ReportBuilder::ReportBuilder(const ReportRun &run) : run_(run) {
    const ReportColumns &c = run_.columns;
    unsigned column = 0;
    Text(0, column++, "Date");
    Text(0, column++, "Time");
    const std::pair<bool, std::string_view> headers[] = {
        {c.latitude, "Latitude"},
        {c.longitude, "Longitude"},
        {c.speed, run_.miles ? "Speed (mile/h)" : "Speed (Km/h)"},
        {c.distance, run_.miles ? "Driving distance (mile)" : "Driving distance (Km)"},
        {c.driving_time, "Driving time"},
        {c.vehicle, "Vehicle information"},
    };
    for (const auto &[ticked, header] : headers) {
        if (ticked) {
            Text(0, column++, header);
        }
    }
    columns_ = column;
}

void ReportBuilder::Text(unsigned row, unsigned column, std::string_view text) {
    miniexcel::GetCell(sheet_, row, column).SetText(AnsiText(text));
}

void ReportBuilder::AddLog(std::span<const GPS> records) {
    if (records.size() < 2) {
        return;
    }
    bool first = true;
    for (const GPS &record : records) {
        if (record.valid != 1 || !InPeriod(record.time, run_)) {
            continue;
        }
        AddRecord(record, first);
        first = false;
    }
}

void ReportBuilder::AddRecord(const GPS &record, bool first_of_file) {
    using cardformat::DegreesForm;
    const float latitude =
        cardformat::DegreesOf(record.latitude, DegreesForm::kSixtiethsThenTenThousandths);
    const float longitude =
        cardformat::DegreesOf(record.longitude, DegreesForm::kSixtiethsThenTenThousandths);
    // A record at the previous place keeps the previous point and costs no formula.
    const GeoPoint here = latitude == previous_.latitude && longitude == previous_.longitude
                              ? previous_
                              : ReducedPoint(latitude, longitude);
    if (first_of_file || previous_time_ == 0) {
        previous_time_ = record.time;
    } else {
        if (record.time > previous_time_) {
            driving_time_ += record.time - previous_time_;
            previous_time_ = record.time;
        }
        total_distance_ += std::trunc(VincentyDistance(here, previous_));
    }
    previous_ = here;
    if (row_written_ && uint64_t{record.time} <= uint64_t{last_row_time_} + kRowSeconds) {
        return;
    }
    row_written_ = true;
    last_row_time_ = record.time;
    WriteRow(record, latitude, longitude);
}

void ReportBuilder::WriteRow(const GPS &record, float latitude, float longitude) {
    if (row_ >= kMaxSheetRows) {
        // The report is refused as a whole; the count alone tells by how much.
        ++row_;
        return;
    }
    const std::tm t = cardformat::break_down(record.time);
    char date[32];
    char time[16];
    std::snprintf(date, sizeof date, "%4d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    std::snprintf(time, sizeof time, "%02d:%02d", t.tm_hour, t.tm_min);
    const ReportColumns &c = run_.columns;
    // Addressing the last cell first makes the row's room in one step.
    miniexcel::GetCell(sheet_, row_, columns_ - 1);
    unsigned column = 0;
    Text(row_, column++, date);
    Text(row_, column++, time);
    const auto number = [&](double value) {
        miniexcel::GetCell(sheet_, row_, column++).SetNumber(value);
    };
    if (c.latitude) {
        number(latitude);
    }
    if (c.longitude) {
        number(longitude);
    }
    if (c.speed) {
        const double kmh = record.speed * 0.01;
        number(static_cast<int>(run_.miles ? kmh * kMilesPerKm : kmh));
    }
    if (c.distance) {
        const double km = total_distance_ / 1000;
        number(static_cast<int64_t>(run_.miles ? km * kMilesPerKm : km));
    }
    if (c.driving_time) {
        Text(row_, column++, DrivingTimeText(driving_time_));
    }
    if (c.vehicle) {
        Text(row_, column++, run_.vehicle_text);
    }
    ++row_;
}

namespace {

int CreateFailed(int failure, std::string *error) {
    *error = carddata::WithText(kCreateFailedText, std::strerror(failure));
    return -failure;
}

// The folder part of a path, "." when it has none.
std::string FolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a file of a fresh name in folder, with the permissions a new file gets; its descriptor,
// or -errno.
int CreateSibling(const std::string &folder, std::string *name) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = folder + "/.kx-report-" + std::to_string(::getpid()) + "-" +
                std::to_string(serial++) + ".tmp";
        const int fd = ::open(name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd >= 0 ? fd : -errno;
        }
    }
    return -EEXIST;
}

// Writes and closes the sheet through fd, flushed to the disk; 0 or the errno of the failure.
int WriteAndSync(miniexcel::excelSheet &sheet, int fd) {
    // A second descriptor of the same open file outlives the stdio stream's close for the sync.
    const int sync_fd = ::dup(fd);
    std::FILE *file = sync_fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
    if (file == nullptr) {
        const int failure = errno != 0 ? errno : EIO;
        ::close(fd);
        if (sync_fd >= 0) {
            ::close(sync_fd);
        }
        return failure;
    }
    int failure = miniexcel::WriteSheet(sheet, file);
    if (failure == 0 && ::fsync(sync_fd) != 0) {
        failure = errno;
    }
    ::close(sync_fd);
    return failure;
}

}  // namespace

int WriteReportFile(miniexcel::excelSheet &sheet, const std::string &path, std::string *error) {
    // The name's bytes go to the file system as given: a conversion could make of a name that is
    // not valid text another file's name.
    if (path.size() >= kAnsiPathBuffer) {
        return CreateFailed(ENAMETOOLONG, error);
    }
    if (path.empty() || path.find('\0') != std::string::npos) {
        return CreateFailed(path.empty() ? ENOENT : EINVAL, error);
    }
    // Only a regular file is replaced; a pipe would hold the write forever and a device is not
    // the report's to take over.
    struct stat target {};
    const bool replacing = ::stat(path.c_str(), &target) == 0;
    if (!replacing && errno != ENOENT) {
        return CreateFailed(errno, error);
    }
    if (replacing && S_ISDIR(target.st_mode)) {
        return CreateFailed(EISDIR, error);
    }
    if (replacing && !S_ISREG(target.st_mode)) {
        *error = carddata::WithText(kCreateFailedText, kNotRegularText);
        return -EINVAL;
    }
    // A file the user may not write stays refused, as opening it for writing would be.
    if (replacing && ::access(path.c_str(), W_OK) != 0) {
        return CreateFailed(errno, error);
    }
    std::string sibling;
    const int fd = CreateSibling(FolderOf(path), &sibling);
    if (fd < 0) {
        return CreateFailed(-fd, error);
    }
    if (replacing) {
        ::fchmod(fd, target.st_mode & 07777);
    }
    const int failure = WriteAndSync(sheet, fd);
    if (failure != 0) {
        ::unlink(sibling.c_str());
        *error = carddata::WithText(kWriteFailedText, std::strerror(failure));
        return -failure;
    }
    if (::rename(sibling.c_str(), path.c_str()) != 0) {
        const int renamed = errno;
        ::unlink(sibling.c_str());
        return CreateFailed(renamed, error);
    }
    return 0;
}

carddata::GpsLogLoaderOptions ReportLoaderOptions(const ReportHost &host) {
    carddata::GpsLogLoaderOptions options;
    options.no_log_text = carddata::kReporterNoGpsLogText;
    options.folder = host.gps_folder;
    options.folder_each_call = true;
    options.reset_clears_records = true;
    options.on_file_count = host.set_progress_range;
    options.on_file_position = host.set_progress_position;
    return options;
}

Reporter::Reporter(ReportHost host)
    : host_(std::move(host)),
      loader_(host_.notifier != nullptr ? *host_.notifier : silent_, ReportLoaderOptions(host_)) {}

void Reporter::Show(std::string text, desktop::Icon icon) {
    if (host_.notifier != nullptr) {
        host_.notifier->show(std::move(text), {}, icon);
    }
}

int Reporter::MakeExcelReport(const ReportRun &run) {
    ReportBuilder builder(run);
    loader_.LoadNextGpsLog(0);
    int loaded = carddata::kLogSkipped;
    while ((loaded = loader_.LoadNextGpsLog(1)) != carddata::kNoMoreLogs) {
        if (loaded == carddata::kLogLoaded) {
            builder.AddLog(loader_.records());
        }
    }
    if (builder.rows() == 1) {
        return loader_.record_count() == 0 ? kNoRecords : kNoRows;
    }
    if (!builder.fits()) {
        Show(std::string(kTooManyRowsText), desktop::Icon::Warning);
        return kTooManyRows;
    }
    const std::string path = host_.output_path ? host_.output_path() : std::string();
    std::string error;
    if (WriteReportFile(builder.sheet(), path, &error) != 0) {
        Show(std::move(error), desktop::Icon::Error);
        return kFileFailed;
    }
    return static_cast<int>(builder.rows());
}

int Reporter::OnStart(const StartRequest &request) {
    if (host_.set_busy) {
        host_.set_busy(true);
    }
    ReportRun run;
    run.period_start = ReportPeriodBound(request.start, request.settings);
    run.period_end = ReportPeriodBound(request.end, request.settings);
    run.columns = request.columns;
    run.miles = request.settings && request.settings->unitType != 0;
    run.vehicle_text = request.vehicle_text;
    const int result = MakeExcelReport(run);
    if (result > 0) {
        Show(std::string(kCompleteText), desktop::Icon::Information);
        desktop::shell_opener().open(host_.output_path ? host_.output_path() : std::string());
    } else if (result == kNoRows) {
        Show(std::string(kNoRowsText), desktop::Icon::Information);
    }
    if (host_.set_progress_position) {
        host_.set_progress_position(0);
    }
    if (host_.set_busy) {
        host_.set_busy(false);
    }
    return result;
}

}  // namespace report
