#include "desktop/playback/avi_writer.h"

#include <xvid.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace playback {

namespace {

constexpr uint32_t kUsecPerFrame = 33333;

// Samples of the 30-per-second timeline up to a time after its start (msec).
int64_t SamplesAt(int64_t msec) {
    return msec < 0 ? 0 : 30 * (msec / 1000) + (msec % 1000) / 33;
}

// The earliest time after the start at which the timeline reaches `samples`.
int64_t SampleTime(int64_t samples) {
    return 1000 * (samples / 30) + 33 * (samples % 30);
}

std::vector<uint8_t> BitmapInfo(int width, int height) {
    // The compressed picture as the codec declares it: 'XVID', 24 bits.
    std::vector<uint8_t> f(40, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) {
            f[at + i] = uint8_t(v >> (8 * i));
        }
    };
    put32(0, 40);
    put32(4, uint32_t(width));
    put32(8, uint32_t(height));
    f[12] = 1;
    f[14] = 24;
    put32(16, desktop::FourCC("XVID"));
    put32(20, uint32_t(width) * uint32_t(height) * 3);
    return f;
}

// PCM, 1 channel, 44,100 samples a second, 88,200 bytes a second, blocks of 2, 16 bits.
constexpr uint8_t kWaveFormat[18] = {1,    0, 1, 0, 0x44, 0xAC, 0, 0, 0x88,
                                     0x58, 1, 0, 2, 0,    16,   0, 0, 0};

void InitCodec() {
    static const bool done = [] {
        xvid_gbl_init_t init{};
        init.version = XVID_VERSION;
        xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
        return true;
    }();
    (void)done;
}

}  // namespace

Size ExportSize(int display_mode, bool two_channel, int layout) {
    if (display_mode == 6) {
        return DualExportSize(layout);
    }
    if (two_channel && display_mode >= 0 && display_mode <= 5 && layout == 0) {
        return {1280, 480};
    }
    switch (display_mode) {
        case 2:
            return {1280, 960};
        case 3:
            return {1280, 720};
        case 4:
            return {720, 480};
        case 5:
            return {1920, 1080};
        default:
            return {640, 480};
    }
}

AviWriter::AviWriter(std::string file_name, int basis, Options options)
    : file_name_(std::move(file_name)), basis_(basis), options_(std::move(options)) {
    if (!options_.open) {
        options_.open = [](const std::string &path) {
            return desktop::CreateFileSink(path, nullptr);
        };
    }
    if (options_.codec_version == 0) {
        options_.codec_version = XVID_VERSION;
    }
}

AviWriter::~AviWriter() {
    ReleaseAvi();
}

bool AviWriter::fail(const char *text) {
    options_.notifier->show({text, "", desktop::Icon::None});
    return false;
}

bool AviWriter::CreateAviStreams(int width, int height, int bits) {
    // The export canvas must exist at this size.
    if (!desktop::Canvas(width, height).valid()) {
        return fail(kAviNoCanvas);
    }
    const size_t bytes = size_t(width) * size_t(height) * size_t(bits / 8);
    if (bits != 32) {
        return fail(kAviNoHeap);
    }
    try {
        picture_.assign(bytes, 0);
        compressed_.resize(bytes + 65536);
    } catch (const std::bad_alloc &) {
        picture_ = {};
        return fail(kAviNoHeapMemory);
    }
    size_ = {width, height};
    auto sink = options_.open(file_name_);
    if (sink == nullptr) {
        return fail(kAviNoFile);
    }
    file_ = std::make_unique<desktop::AviFile>(std::move(sink), width, height, kUsecPerFrame,
                                               options_.riff_limit);
    desktop::AviStreamHeader video;
    video.type = desktop::FourCC("vids");
    video.handler = desktop::FourCC("xvid");
    video.scale = 1000;
    video.rate = 30000;
    video.suggested_buffer = uint32_t(width * height * 3);
    video.width = int16_t(width);
    video.height = int16_t(height);
    if (!file_->AddStream(video)) {
        return fail(kAviNoVideoStream);
    }

    InitCodec();
    xvid_plugin_single_t single{};
    single.version = XVID_VERSION;
    // Eight times the data rate in bytes: the codec counts bits.
    single.bitrate = basis_ * width * height;
    xvid_enc_plugin_t plugins[1] = {{xvid_plugin_single, &single}};
    xvid_enc_create_t create{};
    create.version = options_.codec_version;
    create.width = width;
    create.height = height;
    create.plugins = plugins;
    create.num_plugins = 1;
    create.fincr = 1;
    create.fbase = 30;
    create.max_key_interval = 1;
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0 || create.handle == nullptr) {
        return fail(kAviNoCodec);
    }
    encoder_ = create.handle;

    if (!file_->SetFormat(BitmapInfo(width, height))) {
        return fail(kAviNoVideoFormat);
    }
    desktop::AviStreamHeader audio;
    audio.type = desktop::FourCC("auds");
    audio.scale = 2;
    audio.rate = 88200;
    audio.sample_size = 2;
    audio.suggested_buffer = 204800;
    audio.quality = -1;
    if (!file_->AddStream(audio)) {
        return fail(kAviNoAudioStream);
    }
    if (!file_->SetFormat(kWaveFormat)) {
        return fail(kAviNoAudioFormat);
    }
    return true;
}

bool AviWriter::encode() {
    xvid_enc_frame_t frame{};
    frame.version = XVID_VERSION;
    frame.input.csp = XVID_CSP_BGRA | XVID_CSP_VFLIP;
    frame.input.plane[0] = picture_.data();
    frame.input.stride[0] = size_.width * 4;
    frame.type = XVID_TYPE_IVOP;
    frame.quant = 0;
    frame.bitstream = compressed_.data();
    frame.length = int(compressed_.size());
    const int n = xvid_encore(encoder_, XVID_ENC_ENCODE, &frame, nullptr);
    if (n < 0) {
        return false;
    }
    compressed_size_ = size_t(n);
    return true;
}

bool AviWriter::AppendPicture(uint32_t position_msec) {
    if (file_ == nullptr || encoder_ == nullptr) {
        return false;
    }
    const int64_t t = position_msec;
    const bool chosen = std::exchange(user_moved_, false);
    if (counter_ == 0) {
        base_ = t - 1;
        counter_ = 1;
        last_ = t;
        return true;
    }
    if (chosen) {
        // Where the user went is where the export goes on: a seek ahead is filled, and after
        // one back nothing is written until the timeline is passed again.
        before_step_.reset();
    } else {
        follow_neighbours(t);
    }
    last_ = t;
    const int64_t n = SamplesAt(t - base_);
    if (counter_ >= n) {
        return true;
    }
    const bool long_step = !chosen && n - counter_ > SamplesAt(kLongestFilledStepMsec);
    // Every sample is a key frame, so one compressed picture serves all its repeats.
    if (!encode()) {
        return fail(kAviVideoWriteFailed);
    }
    if (file_->chunks(0) == 0 && !file_->WriteChunk(0, {}, true)) {
        return fail(kAviVideoWriteFailed);
    }
    const int64_t until = long_step ? counter_ + 1 : n;
    while (counter_ < until) {
        if (!file_->WriteChunk(0, std::span(compressed_).first(compressed_size_), true)) {
            return fail(kAviVideoWriteFailed);
        }
        ++counter_;
    }
    if (long_step) {
        // The timeline goes on from this picture's time.
        base_ = t - SampleTime(counter_);
    }
    return true;
}

void AviWriter::follow_neighbours(int64_t t) {
    if (before_step_) {
        const int64_t from_before = std::llabs(t - before_step_->last);
        if (from_before <= kLongestFilledStepMsec && from_before < std::llabs(t - step_at_)) {
            // Back in line with the pictures before the step: the step was a lone frame header
            // out of line with the rest, and the export goes on where it was.
            base_ = before_step_->base;
            before_step_.reset();
            return;
        }
        if (t - step_at_ > kLongestFilledStepMsec) {
            before_step_.reset();
        }
    }
    const int64_t jump = t - last_;
    if (std::llabs(jump) <= kLongestFilledStepMsec) {
        return;
    }
    // The picture's time is far from the one before it: the timeline it leaves is kept for a
    // picture that comes back to it.
    before_step_ = Timeline{base_, last_};
    step_at_ = t;
    if (jump < 0) {
        // Far behind: the timeline moves back with it, so the pictures after it are written as
        // they come rather than waiting for a time they never reach.
        base_ += jump;
    }
}

void AviWriter::UserMoved() {
    user_moved_ = true;
}

bool AviWriter::AppendAudio(std::span<const uint8_t> block) {
    if (file_ == nullptr) {
        return false;
    }
    if (!file_->WriteChunk(1, block, true)) {
        return fail(kAviAudioWriteFailed);
    }
    audio_position_ += int(block.size() / 2);
    return true;
}

void AviWriter::ReleaseAvi() {
    if (encoder_ != nullptr) {
        xvid_encore(encoder_, XVID_ENC_DESTROY, nullptr, nullptr);
        encoder_ = nullptr;
    }
    if (file_ != nullptr) {
        file_->Close();
        file_.reset();
    }
    picture_ = {};
    compressed_ = {};
}

}  // namespace playback
