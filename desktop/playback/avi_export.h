// The AVI export of the playing recording: the export object the engine drives (pictures and
// audio chunks), its start and stop, and the text burnt into every exported picture.
//
// One object serves every player of the program: the main dialog attaches it to each new
// player before it plays. The export flag and the five option flags are atomic words written
// by the user interface thread. The writer belongs to the player lock: StartAviExport attaches
// it under the lock, and the engine appends and stops with the lock held (or after its
// threads ended), so StopAviExport takes no lock of its own. The dialogs end an export only by
// clearing the export flag; the next picture shown then closes the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "desktop/playback/avi_writer.h"
#include "desktop/playback/image_display.h"
#include "desktop/playback/vesk_player.h"

namespace playback {

// What the exported pictures and the audio stream carry (each on by default).
struct ExportOptions {
    bool audio = true;
    bool date = true;
    bool gps = true;
    bool speed = true;
    bool memo = true;
    bool operator==(const ExportOptions &) const = default;
};

// The left-hand text of an exported picture. speed: 0.01 km/h, -1 without a fix.
std::string ExportOverlayText(const ExportOptions &options, uint32_t time, float longitude,
                              float latitude, int speed, bool miles);
// The line height of the exported picture's text for a width at the screen's pixels per inch.
int ExportLineHeight(int width, int dpi);

class AviExport final : public VideoExport, public AudioExport {
  public:
    struct Options {
        desktop::Notifier *notifier = nullptr;  // required
        int dpi = kStandardDpi;
        // The writer's output and limits (its notifier is this one).
        AviWriter::Options writer;
    };

    explicit AviExport(const Options &options);
    ~AviExport() override;
    AviExport(const AviExport &) = delete;
    AviExport &operator=(const AviExport &) = delete;

    // A new player: it gets this export and starts with every option on.
    void Attach(CVeskPlayer &player);
    // The player goes (its destructor has closed a running export).
    void Detach();

    // Creates the writer and its file for the display mode and layout; 0 when the export
    // started, 1 when not (the writer showed why). User interface thread.
    int StartAviExport(const std::string &path);
    void ClearExportFlag() { export_flag_.store(false, std::memory_order_relaxed); }
    void SetOptions(const ExportOptions &options);
    ExportOptions options() const;

    // VideoExport and AudioExport, under the player lock.
    bool ExportFlag() const override { return export_flag_.load(std::memory_order_relaxed); }
    bool HasWriter() const override { return has_writer_.load(std::memory_order_relaxed); }
    void AppendPicture() override;
    void UserMoved() override;
    void StopAviExport() override;
    bool WantsAudio() const override;
    void AddAudio(std::span<const uint8_t> block, uint64_t header_at) override;

    // The running writer, for tests (under the player lock); null when none.
    const AviWriter *writer() const { return writer_.get(); }

  private:
    void draw_overlay(CImageDisplay &display);

    Options options_;
    CVeskPlayer *player_ = nullptr;
    std::unique_ptr<AviWriter> writer_;
    std::atomic<bool> export_flag_{false};
    std::atomic<bool> has_writer_{false};
    std::atomic<bool> audio_{true};
    std::atomic<bool> date_{true};
    std::atomic<bool> gps_{true};
    std::atomic<bool> speed_{true};
    std::atomic<bool> memo_{true};
    // Under the player lock: the file offset of the last audio chunk appended.
    bool audio_appended_ = false;
    uint64_t last_audio_at_ = 0;
};

}  // namespace playback
