// A test that cannot run under AddressSanitizer skips itself there with
// KX_SKIP_UNDER_SANITIZERS("why"), as the first statement of its body; the ordinary build runs
// it. kx_add_test finds the tests that call it in their sources and gives them the label nosan,
// which scripts/test runs in the ordinary build, so none of them is left to skip everywhere.
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define KX_SKIP_UNDER_SANITIZERS(why) GTEST_SKIP() << (why)
#else
#define KX_SKIP_UNDER_SANITIZERS(why) static_cast<void>(0)
#endif
