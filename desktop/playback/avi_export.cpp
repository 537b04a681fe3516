/*
 * Turns the pictures and audio blocks of the attached player into a video file. StartAviExport
 * builds a writer and hands it over under the player lock; from then on AppendPicture redraws the
 * picture on the export canvas, burns in the texts, reads it back and passes it on with the play
 * position, while AddAudio passes blocks straight through. A failed write ends the export through
 * StopAviExport. Attach must come first, since starting needs a player with a display.
 */
#include "desktop/playback/avi_export.h"

#include <cmath>
#include <cstdio>

#include "platform/desktop/text.h"

namespace playback {

namespace {

constexpr int kMaxLineHeight = 20;
constexpr int kSlowestShownKmh = 5;

// speed is in 0.01 km/h and fractions are dropped: 499 shows as 0, being under 5 km/h, and 10000
// shows as 100, or 62 in miles.
int SpeedShown(int speed, bool miles) {
    const double kmh = speed * 0.01;
    if (kmh < kSlowestShownKmh) {
        return 0;
    }
    return miles ? int(std::trunc(speed * 0.006213711922)) : int(std::trunc(kmh));
}

}  // namespace

std::string ExportOverlayText(const ExportOptions &options, uint32_t time, float longitude,
                              float latitude, int speed, bool miles) {
    std::string text = options.date ? PositionText(time, 0.0f, 0.0f, true) + " " : " ";
    if (options.gps) {
        text += PositionSuffix(longitude, latitude);
    }
    if (options.speed && speed != -1) {
        char out[48];
        std::snprintf(out, sizeof out, miles ? "   [ %3d mile/h ]" : "   [ %3d Km/h ]",
                      SpeedShown(speed, miles));
        text += out;
    }
    return text;
}

int ExportLineHeight(int width, int dpi) {
    // Integer steps: at 96 dpi the base is 13, so width 640 gives 13. Width 1920 gives 39, above
    // the limit of 20, and is replaced by 1920 * 20 / 1280 = 30.
    const int h = (dpi * 10 / 72) * width / 640;
    return h > kMaxLineHeight ? width * kMaxLineHeight / 1280 : h;
}

AviExport::AviExport(const Options &options) : options_(options) {
    options_.writer.notifier = options_.notifier;
}

AviExport::~AviExport() = default;

void AviExport::Attach(CVeskPlayer &player) {
    player_ = &player;
    SetOptions({});
    export_flag_.store(false, std::memory_order_relaxed);
    player.set_video_export(this);
    player.set_audio_export(this);
}

void AviExport::Detach() {
    player_ = nullptr;
}

void AviExport::SetOptions(const ExportOptions &o) {
    audio_.store(o.audio, std::memory_order_relaxed);
    date_.store(o.date, std::memory_order_relaxed);
    gps_.store(o.gps, std::memory_order_relaxed);
    speed_.store(o.speed, std::memory_order_relaxed);
    memo_.store(o.memo, std::memory_order_relaxed);
}

ExportOptions AviExport::options() const {
    return {audio_.load(std::memory_order_relaxed), date_.load(std::memory_order_relaxed),
            gps_.load(std::memory_order_relaxed), speed_.load(std::memory_order_relaxed),
            memo_.load(std::memory_order_relaxed)};
}

int AviExport::StartAviExport(const std::string &path) {
    if (player_ == nullptr || player_->image_display() == nullptr) {
        return 1;
    }
    export_flag_.store(true, std::memory_order_relaxed);
    auto writer =
        std::make_unique<AviWriter>(path, player_->frame_rate_estimate(), options_.writer);
    const Size size = ExportSize(player_->image_display()->display_mode(),
                                 player_->two_channel() != 0, player_->layout_type());
    if (!writer->CreateAviStreams(size.width, size.height, 32)) {
        writer->ReleaseAvi();
        export_flag_.store(false, std::memory_order_relaxed);
        return 1;
    }
    // The file and codec are set up before this point, so the lock is held only for the hand-over.
    std::lock_guard hold(player_->player_lock());
    writer_ = std::move(writer);
    // Lets the first block in at any offset, even one below the last block of an earlier export.
    audio_appended_ = false;
    has_writer_.store(true, std::memory_order_relaxed);
    return 0;
}

void AviExport::draw_overlay(CImageDisplay &display) {
    // The texts are made before the canvas is taken: both need the display's mutex.
    const OverlayValues v = display.overlay();
    const ExportOptions o = options();
    const std::string left = ExportOverlayText(
        o, v.time, v.longitude, v.latitude, player_->current_speed(), player_->speed_unit() != 0);
    const std::string memo =
        o.memo ? desktop::TextFromAnsiField(player_->trailer().memo()) : std::string();
    display.WithExportCanvas([&](desktop::Canvas &canvas, Size size) {
        const int h = ExportLineHeight(size.width, options_.dpi);
        const desktop::Rect box =
            desktop::Rect::edges(5, size.height - h - 7, size.width - 10, size.height - 7);
        DrawOutlinedText(canvas, left, box, h, desktop::HAlign::Left);
        DrawOutlinedText(canvas, memo, box, h, desktop::HAlign::Right);
    });
}

void AviExport::AppendPicture() {
    CImageDisplay *display = player_ == nullptr ? nullptr : player_->image_display();
    if (writer_ == nullptr || display == nullptr) {
        return;
    }
    const int layout = player_->layout_type();
    // Mode 6 is tested first, so it wins over two_channel(), as it does in ExportSize.
    if (display->display_mode() == 6) {
        display->RenderExportDual(layout);
    } else if (player_->two_channel() != 0) {
        display->RenderExportSideBySide(layout);
    } else {
        display->RenderExportPicture(writer_->size());
    }
    draw_overlay(*display);
    // The writer's size is fixed at the start. A picture of another size, as after a mode or
    // layout change, is skipped and the export stays open.
    if (display->export_size() != writer_->size() ||
        !display->ReadExportPicture(writer_->picture_buffer())) {
        return;
    }
    if (!writer_->AppendPicture(player_->GetPositionMsec())) {
        StopAviExport();
    }
}

// Tells the writer that the next time jump is deliberate, so it fills a seek ahead instead of
// treating the jump as a stray picture time.
void AviExport::UserMoved() {
    if (writer_ != nullptr) {
        writer_->UserMoved();
    }
}

void AviExport::StopAviExport() {
    if (writer_ == nullptr) {
        return;
    }
    export_flag_.store(false, std::memory_order_relaxed);
    writer_->ReleaseAvi();
    writer_.reset();
    has_writer_.store(false, std::memory_order_relaxed);
}

bool AviExport::WantsAudio() const {
    return HasWriter() && ExportFlag() && audio_.load(std::memory_order_relaxed);
}

void AviExport::AddAudio(std::span<const uint8_t> block, uint64_t header_at) {
    // Offsets must rise, so audio played again after a seek back is not written twice: after a
    // block at 5000, blocks at 4000 or 5000 are dropped.
    if (writer_ == nullptr || (audio_appended_ && header_at <= last_audio_at_)) {
        return;
    }
    if (!writer_->AppendAudio(block)) {
        StopAviExport();
        return;
    }
    audio_appended_ = true;
    last_audio_at_ = header_at;
}

}  // namespace playback
