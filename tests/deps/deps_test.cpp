// The four libraries under the desktop playback core are present and answer.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libpostproc/postprocess.h>
#include <libswscale/swscale.h>
}
#include <xvid.h>

TEST(Dependencies, Mpeg4DecoderIsAvailable) {
    // Linking is not enough: a libavcodec built without this decoder returns null here.
    EXPECT_NE(avcodec_find_decoder(AV_CODEC_ID_MPEG4), nullptr);
}

TEST(Dependencies, SwscaleConvertsYuv420) {
    SwsContext *ctx = sws_getContext(64, 48, AV_PIX_FMT_YUV420P, 32, 24, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    sws_freeContext(ctx);
}

TEST(Dependencies, PostprocModeForQualitySix) {
    // The filters are named in a string parsed at run time, so an unknown one would only show now.
    pp_mode *mode = pp_get_mode_by_name_and_quality("hb:a,vb:a,dr:a", 6);
    ASSERT_NE(mode, nullptr);
    pp_free_mode(mode);
}

TEST(Dependencies, XvidcoreInitialises) {
    xvid_gbl_init_t init{};
    // xvidcore checks the caller's version, so it is set before the call; errors come back
    // negative.
    init.version = XVID_VERSION;
    EXPECT_GE(xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr), 0);
}
