// The engine half of CVeskPlayer: construction and destruction, the playback thread and its
// pacing, stepping, seeking and the audio driving. The reader half is in vesk_player.cpp, the
// scan thread in player_scan.cpp.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cardformat/byte_reader.h"
#include "cardformat/gps_values.h"
#include "desktop/playback/audio_output.h"
#include "desktop/playback/draw_plan.h"
#include "desktop/playback/image_display.h"
#include "desktop/playback/play_state.h"
#include "desktop/playback/vesk_player.h"
#include "platform/desktop/clock.h"

namespace playback {

namespace {

// Pacing: a pass every 10 msec while playing, a frame is due 10 msec early and caught up when
// more than 20 msec late; an idle pass waits 200 msec.
constexpr uint32_t kRunPassMs = 10;
constexpr uint32_t kIdlePassMs = 200;
constexpr uint32_t kDueEarlyMs = 10;
constexpr uint32_t kLateMs = 20;
constexpr uint32_t kCatchUpGapMs = 10;
constexpr int kReadAhead = 3;
// How long destruction waits for a thread before it joins it all the same.
constexpr auto kThreadStopWait = std::chrono::milliseconds(1000);

int load_state() {
    return g_nPlayState.load(std::memory_order_relaxed);
}
void set_state(int state) {
    g_nPlayState.store(state, std::memory_order_relaxed);
}

// The decoded picture size of each display mode.
constexpr Size kPictureSizes[] = {{640, 480}, {1280, 480},  {1280, 960}, {1280, 720},
                                  {720, 480}, {1920, 1080}, {1280, 960}};

// The zoom renderer draws the picture and its thumbnail one pixel in from the origin; layout 3
// of the two-camera composition draws the front picture at the second origin's height.
constexpr int kZoomedPictureInset = 1;
constexpr int kSingleFrontLayout = 3;

bool wide_mode(int mode) {
    return mode == 3 || mode == 4 || mode == 5;
}

}  // namespace

CVeskPlayer::CVeskPlayer(const Config &config)
    : config_(config),
      ring_(config.ring != nullptr ? config.ring : &ChunkRing::player()),
      index_(config.index != nullptr ? config.index : &KeyFrameIndex::player()),
      closing_check_([this] { return closing_.load(std::memory_order_acquire); }) {
    if (config_.make_display) {
        image_display_ = config_.make_display();
        display_ = image_display_.get();
    }
    if (!config_.rules.tracker_engine) {
        scan_starter_ = [this](const std::string &path) { StartScan(path); };
    }
    if (config_.make_audio_device) {
        audio_device_ = config_.make_audio_device();
        audio_ =
            std::make_unique<CAudioOut>(*config_.notifier, [this] { return ReadAudioChunk(); });
        audio_buffers_ = audio_.get();
        audio_->OpenAudioOut(*audio_device_);
    }
}

CVeskPlayer::~CVeskPlayer() {
    closing_.store(true, std::memory_order_release);
    run_.store(false, std::memory_order_release);
    stop_thread(playback_thread_, playback_running_);
    stop_scan();
    if (video_export_ != nullptr && video_export_->HasWriter()) {
        video_export_->StopAviExport();
    }
    // The audio thread reads through the audio reader: it ends before the readers close.
    if (audio_) {
        audio_->CloseAudioOut();
    }
    display_ = nullptr;
    image_display_.reset();
    ring_->set(0, 0, 0);
    frame_reader_.close();
    audio_reader_.close();
}

void CVeskPlayer::stop_thread(std::thread &thread, std::atomic<bool> &running) {
    if (!thread.joinable()) {
        return;
    }
    {
        std::unique_lock hold(thread_end_lock_);
        thread_ended_.wait_for(hold, kThreadStopWait,
                               [&] { return !running.load(std::memory_order_acquire); });
    }
    // What the thread uses lives in this object: it is joined even when it overran its bound.
    thread.join();
}

bool CVeskPlayer::audio_open() const {
    return audio_ && audio_->is_open();
}

// ---- steering from the user interface thread

void CVeskPlayer::Play() {
    if (!frame_reader_.is_open()) {
        config_.notifier->show(kPleaseOpen);
        return;
    }
    user_pause_.store(false, std::memory_order_relaxed);
    const bool thread_started = playback_thread_.joinable();
    // A seek that waits for the playback thread restarts the sound itself.
    const bool resume = config_.rules.tracker_engine ? true : audio_seen();
    if (thread_started && load_state() != PLAY_SEEK && audio_open() && audio_->paused() && resume) {
        audio_->QueueAudioBuffer();
        audio_->QueueAudioBuffer();
        audio_->ClearPausedAndSignal();
    }
    {
        std::lock_guard hold(command_lock_);
        if (load_state() == PLAY_SEEK) {
            play_after_seek_ = true;
        } else {
            ++commands_;
            set_state(PLAY_START);
        }
    }
    if (!thread_started) {
        run_.store(true, std::memory_order_release);
        playback_running_.store(true, std::memory_order_release);
        playback_thread_ = std::thread([this] { PlaybackThread(); });
    }
}

void CVeskPlayer::set_seek_target(uint32_t msec) {
    std::lock_guard hold(command_lock_);
    seek_target_.store(msec, std::memory_order_relaxed);
    ++commands_;
    // A play given before this seek is over: the newer seek ends idle.
    play_after_seek_ = false;
}

void CVeskPlayer::Pause() {
    // Taken so that a pass in flight cannot start the sound again after it was paused.
    std::lock_guard hold(player_lock_);
    pause_locked();
}

void CVeskPlayer::pause_locked() {
    const int state = load_state();
    if (state == PLAY_IDLE) {
        return;
    }
    user_pause_.store(true, std::memory_order_relaxed);
    if (audio_open() && !audio_->paused()) {
        audio_->MarkPaused();
    }
    if (state == PLAY_SEEK && !in_pass_) {
        // The waiting seek is kept and ends idle; a play given after it is called off.
        std::lock_guard hold(command_lock_);
        play_after_seek_ = false;
        return;
    }
    engine_set_state(PLAY_IDLE);
}

void CVeskPlayer::StepFrame(bool backward) {
    std::lock_guard hold(player_lock_);
    if (load_state() == PLAY_SEEK) {
        // The seek was asked first.
        serve_seek();
    }
    leave_play_for_step();
    step_frame_locked(backward);
}

bool CVeskPlayer::engine_set_state(int state) {
    if (!in_pass_) {
        set_state(state);
        return true;
    }
    std::lock_guard hold(command_lock_);
    return pass_set_state_locked(state);
}

bool CVeskPlayer::pass_set_state_locked(int state) {
    if (commands_ != pass_commands_) {
        return false;
    }
    int expected = pass_state_;
    if (!g_nPlayState.compare_exchange_strong(expected, state, std::memory_order_relaxed)) {
        return false;
    }
    pass_state_ = state;
    return true;
}

int CVeskPlayer::take_command() {
    std::lock_guard hold(command_lock_);
    pass_commands_ = commands_;
    pass_state_ = load_state();
    return pass_state_;
}

void CVeskPlayer::serve_seek() {
    if (SeekToPosition() == 0) {
        tell_export_user_moved();
        leave_play_for_step();
        step_frame_locked(false);
        step_frame_locked(false);
    }
    end_seek();
}

void CVeskPlayer::end_seek() {
    std::lock_guard hold(command_lock_);
    const int next = play_after_seek_ ? PLAY_START : PLAY_IDLE;
    if (!in_pass_) {
        set_state(next);
    } else if (!pass_set_state_locked(next)) {
        return;
    }
    play_after_seek_ = false;
}

void CVeskPlayer::leave_play_for_step() {
    if (load_state() == PLAY_IDLE) {
        return;
    }
    if (audio_open()) {
        if (config_.rules.tracker_engine) {
            audio_->Reset();
        } else {
            audio_->MarkPaused();
        }
        desktop::sleep_ms(50);
    }
    engine_set_state(PLAY_IDLE);
}

void CVeskPlayer::step_frame_locked(bool backward) {
    if (backward) {
        if (StepBack() >= 0) {
            ShowFrame(true);
            // The frame shown is behind the reader now: forward play and steps go on after it.
            ring_->consume();
            // As after a pause, the frame after the one shown waits in the ring, so the
            // dialogs' step forward (which asks for a buffered frame) has one to show.
            ReadNextChunk(false);
        }
        return;
    }
    FillBuffer();
    ShowFrame(false);
}

void CVeskPlayer::RedrawFrame() {
    if (config_.rules.tracker_engine) {
        return;
    }
    draw_current(true);
}

// ---- the playback thread

void CVeskPlayer::PlaybackThread() {
    // Play set PLAY_START before the thread started (or left a waiting seek in place).
    bool buffered = true;
    {
        std::lock_guard hold(player_lock_);
        if (ring_->fill_count() < 1 && ReadNextChunk(false) < 0) {
            ring_->set(0, 0, 0);
            buffered = false;
        }
    }
    if (!buffered) {
        run_.store(false, std::memory_order_release);
        if (!closing_.load(std::memory_order_acquire)) {
            config_.notifier->show(kBufferingFail);
        }
    }
    while (run_.load(std::memory_order_acquire)) {
        uint32_t wait = 0;
        {
            std::lock_guard hold(player_lock_);
            in_pass_ = true;
            if (take_command() == PLAY_RUN) {
                FillBuffer();
            }
            // Reading ahead may have met the end of the data, or a command came in meanwhile.
            playback_pass(take_command());
            in_pass_ = false;
        }
        switch (load_state()) {
            case PLAY_RUN:
                wait = kRunPassMs;
                break;
            case PLAY_IDLE:
                wait = kIdlePassMs;
                break;
            default:
                break;
        }
        if (wait != 0) {
            desktop::sleep_ms(wait);
        }
    }
    std::lock_guard hold(thread_end_lock_);
    playback_running_.store(false, std::memory_order_release);
    thread_ended_.notify_all();
}

void CVeskPlayer::playback_pass(int state) {
    if (read_broken_ && state != PLAY_IDLE) {
        // The card went away: nothing more is read or shown until another recording opens.
        engine_set_state(PLAY_IDLE);
        return;
    }
    switch (state) {
        case PLAY_START:
            // The time base comes from the next frame: after a step back nothing is buffered.
            if (ring_->fill_count() == 0) {
                FillBuffer();
                if (pass_state_ != PLAY_START) {
                    break;
                }
            }
            if (!engine_set_state(PLAY_RUN)) {
                break;  // a command came in: the next pass serves it
            }
            current_frame_time_.store(0, std::memory_order_relaxed);
            if (config_.rules.tracker_engine) {
                desktop::sleep_ms(15);
                if (audio_open() && !audio_->thread_running()) {
                    audio_->StartAudioThread();
                }
            } else if ((audio_start_position_.load(std::memory_order_relaxed) == 0 ||
                        audio_seen()) &&
                       audio_open() && (!audio_->thread_running() || audio_->paused())) {
                start_playback_audio();
            }
            time_base_ = desktop::tick_count() - GetPositionMsec();
            break;
        case PLAY_RUN:
            if (!config_.rules.tracker_engine &&
                audio_start_position_.load(std::memory_order_relaxed) <=
                    current_frame_time_.load(std::memory_order_relaxed) &&
                audio_open() && (!audio_->thread_running() || audio_->paused())) {
                start_playback_audio();
            }
            PlayDueFrame();
            break;
        case PLAY_SEEK:
            serve_seek();
            break;
        default:
            break;
    }
}

void CVeskPlayer::start_playback_audio() {
    audio_->StartAudioThread();
    audio_->ClearPaused();
    desktop::sleep_ms(10);
    for (int i = 0; i < 3; ++i) {
        audio_->QueueAudioBuffer();
    }
    audio_->ClearPausedAndSignal();
}

// ---- reading ahead and the end of the data

void CVeskPlayer::FillBuffer() {
    if (read_broken_) {
        return;
    }
    while (ring_->fill_count() < kReadAhead) {
        const ReadKind kind = ReadNextChunkKind(false);
        if (kind == ReadKind::Stopped) {
            return;  // the player is going away: no end of the data to report
        }
        const int result = ResultCode(kind);
        if (result == -2) {
            end_of_data();
            return;
        }
        if (result >= 0) {
            continue;
        }
        if (card_gone_after(kind)) {
            card_pulled(frame_reader_);
        } else {
            end_of_data();
        }
        return;
    }
}

bool CVeskPlayer::card_gone_after(ReadKind kind) const {
    // A short read is the end of a file as long as it was at opening; otherwise the card went
    // away (the read failed, or the file shrank under the reader).
    if (kind == ReadKind::IoError) {
        return true;
    }
    std::error_code error;
    const uint64_t on_disk = std::filesystem::file_size(path_, error);
    return error || on_disk < frame_reader_.length();
}

void CVeskPlayer::tell_export_user_moved() {
    if (video_export_ != nullptr && video_export_->HasWriter()) {
        video_export_->UserMoved();
    }
}

void CVeskPlayer::stop_export() {
    if (video_export_ != nullptr && video_export_->HasWriter()) {
        video_export_->StopAviExport();
    }
}

void CVeskPlayer::end_of_data() {
    pause_locked();
    stop_export();
    if (desktop::MessageTarget *owner = owner_.load(); owner != nullptr) {
        owner->post({desktop::WM_KX_END, 0, 0});
    }
}

void CVeskPlayer::card_pulled(const desktop::FileReader &reader) {
    pause_locked();
    stop_export();
    read_broken_ = true;
    const std::string reason = reader.read_failed() ? reader.error_text() : std::strerror(EIO);
    config_.notifier->show(TextWithReason(kCouldNotRead, reason));
}

// ---- pacing and showing

void CVeskPlayer::PlayDueFrame() {
    const uint32_t position = GetPositionMsec();
    current_frame_time_.store(position, std::memory_order_relaxed);
    const uint32_t elapsed = desktop::tick_count() - time_base_;
    if (position < elapsed - kLateMs) {
        ShowFrame(false);
        desktop::sleep_ms(kCatchUpGapMs);
        ShowFrame(false);
    } else if (position - kDueEarlyMs < elapsed) {
        ShowFrame(false);
    }
}

void CVeskPlayer::set_overlay(const FRAMEINFO &h) {
    if (image_display_ == nullptr) {
        return;
    }
    OverlayValues values;
    values.time = h.time_sec;
    if (current_gps_.valid != 0) {
        values.longitude = cardformat::DegreesOf(current_gps_.longitude,
                                                 cardformat::DegreesForm::kSixHundredThousandths);
        values.latitude = cardformat::DegreesOf(current_gps_.latitude,
                                                cardformat::DegreesForm::kSixHundredThousandths);
    }
    const auto memo = trailer_.memo();
    std::copy(memo.begin(), memo.end(), values.memo.begin());
    values.export_mark = video_export_ != nullptr && video_export_->ExportFlag() ? 1 : 0;
    image_display_->SetOverlay(values);
}

void CVeskPlayer::decode_slot(int slot) {
    set_overlay(ring_->header(slot));
    if (image_display_ == nullptr) {
        if (display_ != nullptr) {
            display_->ShowFrame(ring_->frame(slot));
        }
        return;
    }
    if (image_display_->decoder().is_open()) {
        DecodeFrameLocked(image_display_->mutex(), image_display_->decoder(), ring_->frame(slot),
                          *config_.notifier);
    }
}

std::optional<DrawPlan> PlanDraw(const DrawInputs &in) {
    const int mode = in.display_mode;
    if (mode < 0 || mode > 6) {
        return std::nullopt;
    }
    const bool full_screen = !in.tracker && in.full_screen;
    const int W = in.window.width - 2;
    const int H = in.window.height - 2;
    DrawPlan plan;
    DrawRequest &request = plan.request;
    request.layout = in.layout;
    request.picture = kPictureSizes[mode];
    if (full_screen) {
        request.origin = {1, 1};
        request.destination = {in.full_screen_size.width - 2, in.full_screen_size.height - 2};
    } else {
        const float a = wide_mode(mode) ? 1.777777f : 1.333f;
        const int h = static_cast<int>(std::trunc(static_cast<float>(W) / a));
        request.destination = {W, h};
        request.origin = {1, std::max(1, (H - h) / 2 + 1)};
        const float b = mode <= 2 ? 1.333f : 1.777777f;
        int y6 = static_cast<int>(
            std::trunc((static_cast<float>(H) - static_cast<float>(W) / b) * 0.5f + 1.0f));
        if (in.raise_second_origin && y6 < 1) {
            y6 = 1;
        }
        plan.second_origin_y = y6;
    }
    if (mode == 6) {
        request.kind = DrawRequest::Kind::Dual;
    } else if (in.two_channel) {
        request.kind = DrawRequest::Kind::SideBySide;
    } else if (in.tracker || full_screen || in.zoom_factor == 1.0f) {
        request.kind = DrawRequest::Kind::Plain;
        request.layout = 0;
    } else {
        request.kind = DrawRequest::Kind::Zoomed;
    }
    plan.picture_origin = request.origin;
    if (request.kind == DrawRequest::Kind::Zoomed) {
        plan.picture_origin.x += kZoomedPictureInset;
        plan.picture_origin.y += kZoomedPictureInset;
    } else if (request.kind == DrawRequest::Kind::Dual && request.layout == kSingleFrontLayout &&
               plan.second_origin_y) {
        plan.picture_origin.y += *plan.second_origin_y;
    }
    return plan;
}

void CVeskPlayer::set_output_window(OutputWindow *window) {
    output_window_.store(window);
    if (window != nullptr && image_display_ != nullptr) {
        image_display_->set_redraw_target(window->redraw_target());
    }
}

bool CVeskPlayer::draw_current(bool raise_second_origin) {
    const OutputWindow *output = output_window_.load();
    if (image_display_ == nullptr || output == nullptr) {
        return false;
    }
    const auto window = output->ClientSize();
    if (!window) {
        return false;
    }
    PictureValues &values = PictureValues::process();
    DrawInputs in;
    in.display_mode = display_mode_;
    in.window = *window;
    in.two_channel = two_channel_ != 0;
    in.layout = layout_type();
    in.tracker = config_.rules.tracker_engine;
    in.full_screen = values.full_screen();
    in.full_screen_size = {values.full_screen_width(), values.full_screen_height()};
    in.zoom_factor = values.zoom_factor();
    in.raise_second_origin = raise_second_origin;
    const auto plan = PlanDraw(in);
    if (!plan) {
        return false;
    }
    if (plan->second_origin_y) {
        values.set_second_origin(1, *plan->second_origin_y);
    }
    values.set_picture_origin(plan->picture_origin.x, plan->picture_origin.y);
    image_display_->SetDrawRequest(plan->request);
    image_display_->Draw(plan->request);
    return true;
}

void CVeskPlayer::ShowFrame(bool already_decoded) {
    if (ring_->fill_count() == 0 || display_ == nullptr || read_broken_) {
        return;
    }
    const int slot = ring_->read_index();
    if (!already_decoded) {
        decode_slot(slot);
    }
    shown_slot_ = slot;
    draw_current(false);
    if (!config_.rules.tracker_engine && video_export_ != nullptr) {
        if (video_export_->ExportFlag() && PictureValues::process().zoom_factor() == 1.0f) {
            video_export_->AppendPicture();
        } else if (video_export_->HasWriter()) {
            desktop::sleep_ms(200);
            video_export_->StopAviExport();
        }
    }
    PostProgress();
    if (!already_decoded) {
        ring_->consume();
    }
}

void CVeskPlayer::PostProgress() {
    desktop::MessageTarget *owner = owner_.load();
    if (owner == nullptr) {
        return;
    }
    const int64_t seconds = int64_t{ring_->header(ring_->read_index()).time_sec} - start_time_;
    if (seconds < 0) {
        return;
    }
    owner->post({desktop::WM_KX_PROGRESS, static_cast<intptr_t>(GetPositionMsec()),
                 static_cast<intptr_t>((end_time_ - start_time_) * 1000u)});
}

// ---- stepping back and seeking

// Reads the header at the frame reader into a slot, and a video payload behind it; found is
// set when the header is the frame with the given sequence (its payload is left unread).
// 1 when a video frame now fills the slot, 0 when the slot is free again, -1 on a failed read.
int CVeskPlayer::read_step_slot(int slot, uint32_t sequence, bool &found) {
    desktop::FileReader &f = frame_reader_;
    const auto header_room = ring_->header_bytes(slot);
    if (f.read(header_room.data(), header_room.size()) != header_room.size()) {
        return -1;
    }
    const FRAMEINFO h = ring_->header(slot);
    found = h.sequence == sequence && h.type <= FRAME_TYPE_P;
    if (found) {
        return 0;
    }
    if (h.type > FRAME_TYPE_P) {
        f.seek(f.position() + h.size);
        return 0;
    }
    if (h.size > kSlotPayloadBytes) {
        return -1;
    }
    return f.read(ring_->payload_room(slot).data(), h.size) < 1 ? -1 : 1;
}

int CVeskPlayer::StepBack() {
    if (!frame_reader_.is_open()) {
        return -1;
    }
    // The current frame is the one on the screen, the last one shown: each step goes one back.
    const int slot =
        shown_slot_ >= 0 ? shown_slot_ : (ring_->read_index() + kRingSlots - 1) % kRingSlots;
    const FRAMEINFO current = ring_->header(slot);
    frame_reader_.seek(current.pPrevFrame);
    int w = 0;
    bool found = false;
    uint64_t current_at = 0;
    while (!found) {
        if (w >= kRingSlots) {
            // The group is longer than the ring can hold: the step shows nothing.
            return -1;
        }
        const uint64_t at = frame_reader_.position();
        const int got = read_step_slot(w, current.sequence, found);
        if (got < 0) {
            return -1;
        }
        if (found) {
            current_at = at;
        }
        w += got;
    }
    if (w == 0) {
        // The current frame is the file's first key frame: it is read again and shown again.
        const FRAMEINFO h = ring_->header(0);
        if (h.size > kSlotPayloadBytes ||
            frame_reader_.read(ring_->payload_room(0).data(), h.size) < 1) {
            return -1;
        }
        w = 1;
        current_at = frame_reader_.position();
    }
    // Forward play goes on with the frame after the one shown.
    const int shown = w < 2 ? 0 : w - 1;
    for (int i = 0; i <= shown; ++i) {
        decode_slot(i);
    }
    ring_->set(shown, ChunkRing::next(shown), 1);
    frame_reader_.seek(current_at);
    return w < 2 ? 1 : 0;
}

int CVeskPlayer::SeekToPosition() {
    if (audio_open()) {
        audio_->Reset();
        desktop::sleep_ms(10);
    }
    const uint32_t target = seek_target_.load(std::memory_order_relaxed);
    uint64_t offset = seek_start_;
    for (int i = 0; i < index_->count(); ++i) {
        if (index_->entry(i).msec < target) {
            offset = index_->entry(i).offset;
            break;
        }
    }
    // A seek that finds no key frame leaves both readers where they were: the picture shown
    // stays, and play goes on after it.
    const uint64_t frame_was_at = frame_reader_.position();
    uint64_t audio_was_at = 0;
    frame_reader_.seek(offset);
    if (audio_open()) {
        audio_->MarkPaused();
        desktop::sleep_ms(20);
        std::lock_guard hold(audio_->lock());
        audio_was_at = audio_reader_.position();
        audio_reader_.seek(offset);
    } else {
        audio_was_at = audio_reader_.position();
        audio_reader_.seek(offset);
    }
    const int slot = ring_->write_index();
    uint64_t key_at = 0;
    const ReadKind found = read_to_key_frame(slot, key_at);
    if (found != ReadKind::KeyFrame) {
        const bool card_gone = found == ReadKind::Stopped || card_gone_after(found);
        frame_reader_.seek(frame_was_at);
        if (audio_open()) {
            std::lock_guard hold(audio_->lock());
            audio_reader_.seek(audio_was_at);
        } else {
            audio_reader_.seek(audio_was_at);
        }
        if (!card_gone) {
            // Nothing from the seek's key frame to the end of the data can be shown.
            config_.notifier->show(kInvalidFile);
        }
        return -1;
    }
    if (offset == seek_start_) {
        seek_start_ = key_at;
    }
    desktop::FileReader &f = frame_reader_;
    ring_->set(slot, ChunkRing::next(slot), 1);
    shown_slot_ = -1;
    if (audio_open()) {
        {
            std::lock_guard hold(audio_->lock());
            audio_reader_.seek(f.position());
        }
        audio_->Reset();
    } else {
        audio_reader_.seek(f.position());
    }
    clear_audio_seen();
    desktop::sleep_ms(20);
    return 0;
}

}  // namespace playback
