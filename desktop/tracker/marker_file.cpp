#include "desktop/tracker/marker_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cardformat/gps_values.h"
#include "cardformat/names.h"
#include "platform/desktop/connection.h"

namespace tracker {

namespace {

constexpr uint32_t kSegmentSeconds = 3600;
constexpr uint32_t kSpeedLimitKmh = 180;
constexpr double kMilesPerKm = 0.6213711922;

// Appends printf-formatted text; the formats are this file's constants.
[[gnu::format(printf, 2, 3)]] void AppendFormat(std::string &out, const char *format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(length) < sizeof small) {
        out.append(small, static_cast<size_t>(length));
    } else {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(length) + 1, format, again);
        out.resize(at + static_cast<size_t>(length));
    }
    va_end(again);
}

// Recording paths come from folder listings and may hold any character.
std::string XmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void AppendInt(std::string &out, int64_t value, int width = 0, char pad = ' ') {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(static_cast<size_t>(std::max<ptrdiff_t>(0, width - (end - digits))), pad);
    out.append(digits, end);
}

// The "%6.6f" of a float passed to the formatter (which widens it to double).
void AppendFixed6(std::string &out, float value) {
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                                   std::chars_format::fixed, 6)
                         .ptr;
    out.append(digits, end);
}

// "%4d-%02d-%02d [%02d:%02d]" of a card time broken down without zone.
std::string TimeText(uint32_t time) {
    const std::tm t = cardformat::break_down(time);
    std::string text;
    AppendInt(text, t.tm_year + 1900, 4);
    text += '-';
    AppendInt(text, t.tm_mon + 1, 2, '0');
    text += '-';
    AppendInt(text, t.tm_mday, 2, '0');
    text += " [";
    AppendInt(text, t.tm_hour, 2, '0');
    text += ':';
    AppendInt(text, t.tm_min, 2, '0');
    text += ']';
    return text;
}

void SetBusy(PageHost &host, bool busy) {
    if (host.set_busy) {
        host.set_busy(busy);
    }
}

void Navigate(PageHost &host, std::string_view file) {
    if (host.navigate) {
        host.navigate(LocalUrl(host.server_port, file));
    }
}

void Show(PageHost &host, std::string text, desktop::Icon icon = desktop::Icon::None) {
    if (host.notifier != nullptr) {
        host.notifier->show(std::move(text), {}, icon);
    }
}

}  // namespace

int64_t PickedInstant(const PickedTime &picked) {
    std::tm wall{};
    wall.tm_year = picked.year - 1900;
    wall.tm_mon = picked.month - 1;
    wall.tm_mday = picked.day;
    wall.tm_hour = picked.hour;
    wall.tm_min = picked.minute;
    wall.tm_isdst = -1;
    return std::mktime(&wall);
}

uint32_t PeriodBound(const PickedTime &picked) {
    const time_t instant = static_cast<time_t>(PickedInstant(picked));
    std::tm as_utc{};
    gmtime_r(&instant, &as_utc);
    as_utc.tm_isdst = -1;
    const time_t shifted = std::mktime(&as_utc);
    return static_cast<uint32_t>(2 * static_cast<int64_t>(instant) - static_cast<int64_t>(shifted));
}

MarkerWriter::MarkerWriter(const MarkerRun &run, const RecordingIndex &index, std::string &out)
    : run_(run), index_(index), out_(out) {}

void MarkerWriter::OpenSegment(uint32_t time, bool first_of_file) {
    if (!segment_open_) {
        segment_open_ = true;
        segment_start_ = time;
        AppendFormat(out_, "<label unitType=\"%d\" lspeed=\"%d\">\r\n", run_.miles ? 1 : 0,
                     run_.over_speed);
    } else if (time > segment_start_ + kSegmentSeconds || first_of_file) {
        segment_start_ = time;
        out_ += "</label>\r\n<label>\r\n";
    }
}

void MarkerWriter::WriteMarker(const GPS &record, uint32_t speed_kmh) {
    using cardformat::DegreesForm;
    const float lat =
        cardformat::DegreesOf(record.latitude, DegreesForm::kSixtiethsThenTenThousandths);
    const float lng =
        cardformat::DegreesOf(record.longitude, DegreesForm::kSixtiethsThenTenThousandths);
    const int shown = run_.miles ? static_cast<int>(record.speed * 0.01 * kMilesPerKm)
                                 : static_cast<int>(speed_kmh);
    const int found = index_.FindRecordingForTime(record.time);
    if (found != findex_entry_) {
        findex_entry_ = found;
        findex_ = found != 0 ? XmlEscaped(index_.entry(found).path) : std::string();
    }
    const std::string when = TimeText(record.time);
    // A marker per second of a day is a large file: the line is put together piece by piece
    // rather than through the formatter, with the same digits "%6.6f" and "%d" give.
    std::string &o = out_;
    o += "<marker findex=\"";
    o += findex_;
    o += "\" lat=\"";
    AppendFixed6(o, lat);
    o += "\" lng=\"";
    AppendFixed6(o, lng);
    o += "\" speed=\"";
    AppendInt(o, shown);
    o += "\" html=\"Time:";
    o += when;
    o += ", Speed:";
    AppendInt(o, shown);
    o += run_.miles ? " mile/h" : " Km/h";
    o += "\"  label=\"";
    o += when;
    o += "\" />\r\n";
    ++markers_;
}

void MarkerWriter::AddLog(std::span<const GPS> records) {
    if (records.size() < 3) {
        return;
    }
    // Room for a marker per interval of the file, grown by doubling so a long run of files does
    // not copy the text again for each file.
    const size_t room = out_.size() + records.size() / std::max<uint32_t>(run_.interval, 1) * 192;
    if (room > out_.capacity()) {
        out_.reserve(std::max(room, 2 * out_.capacity()));
    }
    for (size_t j = 0; j < records.size(); ++j) {
        const GPS &record = records[j];
        if (record.valid != 1 || record.time <= run_.period_start ||
            record.time >= run_.period_end) {
            continue;
        }
        // Repeated pre-event history steps back in time; the unsigned sum subtracts it again.
        if (j > 0) {
            if (previous_counted_ != 0) {
                total_ += record.time - previous_counted_;
            }
            previous_counted_ = record.time;
        }
        if (last_candidate_ != 0 && record.time <= last_candidate_ + run_.interval) {
            continue;
        }
        last_candidate_ = record.time;
        OpenSegment(record.time, j == 0);
        const auto speed_kmh = static_cast<uint32_t>(record.speed * 0.01);
        if (speed_kmh >= kSpeedLimitKmh) {
            continue;
        }
        WriteMarker(record, speed_kmh);
    }
}

int MarkerWriter::Finish() {
    out_ += "</label>";
    AppendFormat(out_, "<rtime rtime=\"[ Total Time : %d hour %d min ]\" ></rtime>",
                 static_cast<int>(total_ / 3600), static_cast<int>((total_ / 60) % 60));
    return markers_ > 0 ? markers_ : -1;
}

int WriteMarkerXml(const MarkerRun &run, GpsLogLoader &loader, const RecordingIndex &index,
                   std::string &out) {
    MarkerWriter writer(run, index, out);
    loader.LoadNextGpsLog(0);
    for (int result = loader.LoadNextGpsLog(1); result != kNoMoreLogs;
         result = loader.LoadNextGpsLog(1)) {
        if (result == kLogLoaded) {
            writer.AddLog(loader.records());
        }
    }
    return writer.Finish();
}

std::string LocalUrl(uint16_t port, std::string_view file) {
    std::string url = "http://127.0.0.1";
    if (port != 80) {
        url += ':' + std::to_string(port);
    }
    url += '/';
    url += file;
    return url;
}

std::string StartPageText(std::string_view picture_address, bool as_stored) {
    const std::string_view percent = as_stored ? "100%%" : "100%";
    const std::string lines[] = {
        "<html>",
        "<head>",
        "<title>ZRTracker </title>",
        "</head>",
        "<body text=\"#818181\" leftmargin=0 topmargin=0 bgcolor=black>",
        "<div align=center>\t",
        "<table>",
        "<tr><td height=50 width=" + std::string(percent) + "></tr>",
        "<tr><td height=20 width=" + std::string(percent) + "></tr>",
        "</table>",
        "<img src=" + std::string(picture_address) + " border=0>",
        "<p><span style='font-size:14.0pt'> << After setting [Tracking Period], press [START]. >> "
        "</span></p>",
        "</div>",
        "</body>",
    };
    std::string page;
    for (const std::string &line : lines) {
        page += line;
        page += " \r";
    }
    page += "</html>";
    return page;
}

bool OutputFile::Create(const std::string &path) {
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFile::Write(std::string_view bytes) {
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error_ = std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return fd_ >= 0;
}

bool OutputFile::Close() {
    if (fd_ < 0) {
        return false;
    }
    bool ok = ::fsync(fd_) == 0 || errno == EINVAL;
    if (!ok) {
        error_ = std::strerror(errno);
    }
    if (::close(fd_) != 0 && ok) {
        error_ = std::strerror(errno);
        ok = false;
    }
    fd_ = -1;
    return ok;
}

bool WriteWholeFile(const std::string &path, std::string_view bytes, std::string *error) {
    OutputFile file;
    const bool ok = file.Create(path) && file.Write(bytes) && file.Close();
    if (!ok && error != nullptr) {
        *error = file.error();
    }
    return ok;
}

int BuildMapPage(PageHost &host, const MarkerRun &run, GpsLogLoader &loader,
                 const RecordingIndex &index) {
    SetBusy(host, true);
    if (!desktop::connection_test().address_reachable(host.connection_address)) {
        SetBusy(host, false);
        Show(host, std::string(kNotConnectedText));
        return 0;
    }
    OutputFile file;
    if (!file.Create(JoinPath(host.program_folder, kMarkerFile))) {
        Show(host, WithText(kCreateFailedText, file.error()));
        SetBusy(host, false);
        return 0;
    }
    std::string text = "<markers>";
    const int markers = WriteMarkerXml(run, loader, index, text);
    if (markers > 0) {
        text += "</markers>";
    }
    if (!file.Write(text) || !file.Close()) {
        Show(host, WithText(kCreateFailedText, file.error()));
        SetBusy(host, false);
        return 0;
    }
    if (markers < 0) {
        Show(host, std::string(kNoMarkersText), desktop::Icon::Information);
        SetBusy(host, false);
        return 0;
    }
    Navigate(host, "tracker.html");
    return 0;
}

int WriteStartPage(PageHost &host) {
    if (!desktop::connection_test().address_reachable(host.connection_address)) {
        Show(host, std::string(kNotConnectedText));
        return 0;
    }
    std::string error;
    if (!WriteWholeFile(JoinPath(host.program_folder, kStartPageFile),
                        StartPageText(host.picture_address), &error)) {
        Show(host, WithText(kCreateFailedText, error));
        return 0;
    }
    Navigate(host, kStartPageFile);
    return 1;
}

}  // namespace tracker
