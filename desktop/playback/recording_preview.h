// RecordingPreview: DriveReplay's recording list checks every recording it lists through it,
// repairs a recording cut off before its trailer was written, and shows a still picture of the
// selected recording in the small preview window.
//
// Ownership: one preview per selection (the dialog deletes the old one first). The preview owns
// its display, made when a picture is first wanted (the list's checks never decode, and a
// display's decoder buffers are large); the preview ring (ChunkRing::preview()) and the
// two trailer copies are process-wide. The settings record, the repair file access, the window
// and the owner are the caller's and must outlive the preview.
//
// Threads: user interface thread only. Decoding and drawing hold the preview display's mutex,
// so a preview can be drawn while the player plays with its own display and ring.
//
// Files: a check opens read-only and takes only a regular file at the name itself (a link, a pipe
// or a folder there is refused, and so never repaired); only a repair reopens the file for writing,
// through the RepairFiles seam (a file without any write permission bit is never reopened for
// writing), and a repair whose trailer write fails or is short cuts the file back to its old
// length. A file that grew while the repair walked it is left as it is, and so is one in which the
// walk found not one frame header the player would accept (it is no recording cut short).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "cardformat/cardformat.h"
#include "desktop/playback/chunk_ring.h"
#include "desktop/playback/image_display.h"
#include "desktop/playback/recording_reader.h"
#include "desktop/playback/vesk_player.h"
#include "platform/desktop/canvas.h"
#include "platform/desktop/file_reader.h"

namespace playback {

// Files shorter than this fail the check; OpenPreview takes any file from 1,024 bytes.
inline constexpr uint64_t kMinListedBytes = 204800;
inline constexpr uint64_t kMinPreviewBytes = 1024;

// How a repair reaches the file: the reopen for writing, the trailer write and the cut back
// after a failed write. A test replaces it to make any of them fail, or to act as another
// writer between the reopen and the trailer write.
class RepairFiles {
  public:
    virtual ~RepairFiles() = default;
    virtual bool OpenForWrite(desktop::FileReader &file, const std::string &path);
    // Writes at the file's position; the bytes that went out.
    virtual size_t Write(desktop::FileReader &file, std::span<const uint8_t> bytes);
    virtual bool Truncate(const std::string &path, uint64_t length);

    static RepairFiles &system();
};

// The preview window (control 1017 of the owner dialog) as the preview sees it.
class PreviewWindow : public OutputWindow {
  public:
    // Places the window in its owner's client pixels.
    virtual void MoveWindow(desktop::Rect rect) = 0;
    // The picture in the display's window canvas changed.
    virtual void Invalidate() = 0;
};

// Where the preview window goes for a display mode; nullopt for a mode without a size.
std::optional<desktop::Rect> PreviewPlacement(int display_mode);
// The preview layout DrawPicture takes for a display mode.
int PreviewLayout(int display_mode);

// The picture size a trailer's channel word and video_res stand for; nullopt when unknown.
std::optional<Size> RecordedPictureSize(uint16_t reserved_1, uint8_t video_res);
// The video_res a rebuilt trailer carries: the settings' choice, unless the recording's own
// picture size contradicts it and fits exactly one other video mode of the same channel word.
uint8_t VideoResForPicture(uint16_t reserved_1, uint8_t video_res, std::optional<Size> picture);
// The picture size of the first video object layer header in a payload; nullopt when it has
// none or the header is not a plain rectangular one.
std::optional<Size> VolPictureSize(std::span<const uint8_t> payload);

class RecordingPreview {
  public:
    struct Config {
        SYSCFG *settings = nullptr;      // DriveReplay's in-memory record; required
        RepairFiles *files = nullptr;    // default: RepairFiles::system()
        ChunkRing *ring = nullptr;       // default: ChunkRing::preview()
        CImageDisplay::Options display;  // the preview display's options
    };

    explicit RecordingPreview(const Config &config);
    ~RecordingPreview();
    RecordingPreview(const RecordingPreview &) = delete;
    RecordingPreview &operator=(const RecordingPreview &) = delete;

    // Set by the dialog before OpenPreview or DrawPreview; nullptr detaches the window.
    void set_window(PreviewWindow *window) { window_ = window; }

    // Whether the recording is usable: a valid trailer and a key frame, or a successful repair
    // when repair is allowed. Reports nothing; the file is closed afterwards.
    bool CheckRecording(const std::string &path, bool repair_allowed);
    // Opens the recording, places the window and draws its first key frame and the frame after
    // it. The file stays open for the life of the preview.
    bool OpenPreview(const std::string &path);
    // Draws the last decoded picture again.
    void DrawPreview();

    // The repair and the readers, on the preview's open file.
    bool RebuildTrailer();
    // The time of the next video frame, -1 for a short read, -2 for the end of the data
    // (the end zone, or damage no tag follows).
    int64_t ScanChunkTimes();
    // 0 key frame retained, 1 other video frame retained, -1 short read, -2 end of data.
    int ReadPreviewChunk(bool key_frames_only);
    ReadKind ReadPreviewChunkKind(bool key_frames_only);
    void ShowPreviewFrame();

    desktop::FileReader &file() { return file_; }
    ChunkRing &ring() { return *ring_; }
    CImageDisplay &display();
    int two_channel() const { return two_channel_; }
    // The last trailer read by a check or a preview.
    const TrailerCopy &trailer() const { return trailer_; }
    // What the last picture was drawn with (kind None when no window took it).
    const DrawRequest &last_request() const { return last_request_; }
    // The time of the last intact header the last walk read.
    uint32_t last_header_time() const { return last_header_time_; }

  private:
    bool fail();
    void take_layout(const TrailerCopy &trailer);
    // Reads the next intact header into a slot, passing over headers without size and damaged
    // ones (by the tag search); nullopt when h holds one, else how the read ends.
    std::optional<ReadKind> next_header(int slot, FRAMEINFO &h);
    // Reads a payload into the slot; false when not one byte came.
    bool read_payload(int slot, uint32_t size);
    DrawRequest preview_request() const;
    // The picture size in the first I-frame's stream header, read from offset 0.
    std::optional<Size> first_picture_size();

    Config config_;
    RepairFiles &files_;
    ChunkRing *ring_;
    std::unique_ptr<CImageDisplay> display_;
    PreviewWindow *window_ = nullptr;
    desktop::FileReader file_;
    std::string path_;
    TrailerCopy trailer_;
    int two_channel_ = 0;
    uint32_t last_header_time_ = 0;
    int intact_headers_ = 0;
    DrawRequest last_request_;
};

}  // namespace playback
