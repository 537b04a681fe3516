#include "desktop/tracker/marker_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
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

// A marker a second over weeks of logs is millions of lines: a line is put together in one
// scratch buffer kept for the whole run and appended at once. Beside the texts kept for a run of
// markers it holds two floats (47 characters at most each), the speed twice (11 at most) and the
// 16 characters between them.
constexpr size_t kNumbersRoom = 2 * 47 + 2 * 11 + 16;
// A usual marker's length, for reserving the text's room.
constexpr size_t kMarkerBytes = 192;

char *Put(char *p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

char *PutInt(char *p, char *end, int value) {
    return std::to_chars(p, end, value).ptr;
}

// "00" to "99", two characters each.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

char *PutPair(char *p, uint32_t pair) {
    std::memcpy(p, &kDigitPairs[2 * pair], 2);
    return p + 2;
}

// The "%6.6f" of a float passed to the formatter (which widens it to double). The formatter's
// general conversion was most of a marker's cost, so a float below 2^23 is done here: times
// 10^6 it is exact in a double (24 by 20 significant bits), and adding and taking away 2^52
// rounds that to an integer as the formatter rounds (to nearest, ties to even); then whole
// part and six decimals.
[[gnu::always_inline]] inline char *PutFixed6(char *p, char *end, float value) {
    const double magnitude = std::fabs(static_cast<double>(value));
    if (!(magnitude < 0x1p23) || end - p < 18) {
        return std::to_chars(p, end, static_cast<double>(value), std::chars_format::fixed, 6).ptr;
    }
    constexpr uint64_t kMillion = 1000000;
    const auto micro = static_cast<uint64_t>(magnitude * 1e6 + 0x1p52 - 0x1p52);
    // A sign, seven whole digits at most, the point and six decimals: 15 of the 18 checked.
    if (std::signbit(value)) {
        *p++ = '-';
    }
    const auto whole = static_cast<uint32_t>(micro / kMillion);
    if (whole < 100) {
        if (whole >= 10) {
            p = PutPair(p, whole);
        } else {
            *p++ = static_cast<char>('0' + whole);
        }
    } else if (whole < 1000) {
        *p++ = static_cast<char>('0' + whole / 100);
        p = PutPair(p, whole % 100);
    } else {
        p = std::to_chars(p, end, whole).ptr;
    }
    *p++ = '.';
    const auto decimals = static_cast<uint32_t>(micro % kMillion);
    const uint32_t low = decimals % 10000;
    p = PutPair(p, decimals / 10000);
    p = PutPair(p, low / 100);
    return PutPair(p, low % 100);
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

MarkerWriter::MarkerWriter(const MarkerRun &run, const carddata::RecordingIndex &index,
                           std::string &out, MarkerDrain drain)
    : run_(run), index_(index), recordings_(index), out_(out), drain_(std::move(drain)) {}

void MarkerWriter::Reserve(size_t markers_to_come) {
    // Drained, the text never holds much more than a piece; else room for what is to come, so
    // the text is not copied as it grows (room that is never written costs no memory), and a
    // longer run grows it by doubling.
    const size_t room = drain_ ? kMarkerPieceBytes + kNumbersRoom + 4 * kMarkerBytes
                               : out_.size() + markers_to_come * kMarkerBytes;
    if (room > out_.capacity()) {
        out_.reserve(std::max(room, 2 * out_.capacity()));
    }
}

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
    const int found = recordings_.Find(record.time);
    if (found != findex_entry_ || findex_.empty()) {
        findex_entry_ = found;
        findex_ = "<marker findex=\"";
        if (found != 0) {
            findex_ += XmlEscaped(index_.entry(found).path);
        }
        findex_ += "\" lat=\"";
        // The line's start stays in the buffer while markers come from the same recording.
        line_ = findex_;
    }
    if (record.time / 60 != when_minute_) {
        when_minute_ = record.time / 60;
        const std::string when = TimeText(record.time);
        when_head_ = "\" html=\"Time:" + when + ", Speed:";
        when_tail_ = (run_.miles ? " mile/h" : " Km/h") + ("\"  label=\"" + when) + "\" />\r\n";
    }
    const size_t room = findex_.size() + kNumbersRoom + when_head_.size() + when_tail_.size();
    if (line_.size() < room) {
        line_.resize(room);
    }
    char *const start = line_.data();
    char *const end = start + line_.size();
    char *p = PutFixed6(start + findex_.size(), end, lat);
    p = Put(p, "\" lng=\"");
    p = PutFixed6(p, end, lng);
    p = Put(p, "\" speed=\"");
    char *const speed = p;
    p = PutInt(p, end, shown);
    const size_t speed_length = static_cast<size_t>(p - speed);
    p = Put(p, when_head_);
    std::memcpy(p, speed, speed_length);
    p = Put(p + speed_length, when_tail_);
    out_.append(start, static_cast<size_t>(p - start));
    ++markers_;
    if (drain_ && out_.size() >= kMarkerPieceBytes) {
        drained_ = drain_(out_);
    }
}

void MarkerWriter::AddLog(std::span<const GPS> records, size_t logs_after) {
    if (records.size() < 3 || !drained_) {
        return;
    }
    // A marker per interval of this file and of as many files to come.
    Reserve(records.size() / (size_t{run_.interval} + 1) * (logs_after + 1));
    for (size_t j = 0; j < records.size() && drained_; ++j) {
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

int WriteMarkerXml(const MarkerRun &run, carddata::GpsLogLoader &loader,
                   const carddata::RecordingIndex &index, std::string &out, MarkerDrain drain) {
    MarkerWriter writer(run, index, out, std::move(drain));
    loader.LoadNextGpsLog(0);
    size_t logs_read = 0;
    for (int result = loader.LoadNextGpsLog(1); result != carddata::kNoMoreLogs && writer.drained();
         result = loader.LoadNextGpsLog(1)) {
        ++logs_read;
        if (result == carddata::kLogLoaded) {
            writer.AddLog(loader.records(), loader.file_list().size() - logs_read);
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
    // The page goes into a new file rather than over the last one's bytes: truncating a file
    // whose pages the kernel has not written out yet makes it wait for them and start writing
    // the new text out at close, which cost more than building the text. Where the old file
    // cannot be removed (a folder where only that file may be written) it is truncated instead.
    ::unlink(path.c_str());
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
    const bool ok = ::close(fd_) == 0;
    if (!ok) {
        error_ = std::strerror(errno);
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

std::optional<int> WriteMarkerFile(OutputFile &file, const MarkerRun &run,
                                   carddata::GpsLogLoader &loader,
                                   const carddata::RecordingIndex &index) {
    std::string text = "<markers>";
    bool written = true;
    const int markers = WriteMarkerXml(run, loader, index, text, [&](std::string &piece) {
        written = file.Write(piece);
        piece.clear();
        return written;
    });
    if (markers > 0) {
        text += "</markers>";
    }
    if (!written || !file.Write(text)) {
        return std::nullopt;
    }
    return markers;
}

int BuildMapPage(PageHost &host, const MarkerRun &run, carddata::GpsLogLoader &loader,
                 const carddata::RecordingIndex &index) {
    SetBusy(host, true);
    if (!desktop::connection_test().address_reachable(host.connection_address)) {
        SetBusy(host, false);
        Show(host, std::string(kNotConnectedText));
        return 0;
    }
    OutputFile file;
    if (!file.Create(carddata::JoinPath(host.program_folder, kMarkerFile))) {
        Show(host, carddata::WithText(carddata::kCreateFailedText, file.error()));
        SetBusy(host, false);
        return 0;
    }
    const std::optional<int> markers = WriteMarkerFile(file, run, loader, index);
    if (!markers || !file.Close()) {
        Show(host, carddata::WithText(carddata::kCreateFailedText, file.error()));
        SetBusy(host, false);
        return 0;
    }
    if (*markers < 0) {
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
    if (!WriteWholeFile(carddata::JoinPath(host.program_folder, kStartPageFile),
                        StartPageText(host.picture_address), &error)) {
        Show(host, carddata::WithText(carddata::kCreateFailedText, error));
        return 0;
    }
    Navigate(host, kStartPageFile);
    return 1;
}

}  // namespace tracker
