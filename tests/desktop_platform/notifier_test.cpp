/*
 * Checks that a recording notifier keeps notices from another thread and from the caller in one
 * list, in call order; joining the thread before the second notice fixes that order.
 */
#include "platform/desktop/notifier.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(RecordingNotifier, KeepsNoticesFromAnyThread) {
    desktop::RecordingNotifier n;
    std::thread([&] { n.show("Invalid kx file!!"); }).join();
    n.show("Couldn't open file: No such file or directory", "DriveReplay", desktop::Icon::Error);
    const auto shown = n.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Invalid kx file!!");
    EXPECT_EQ(shown[1], (desktop::Notice{"Couldn't open file: No such file or directory",
                                         "DriveReplay", desktop::Icon::Error}));
}

}  // namespace
