/*
 * Exercises the message queue between threads: posted messages wait in the queue until its owner
 * takes, dispatches or waits for them, while a sent message reaches the handler at once. Threads
 * are joined before results are compared, so the checks themselves do not race with the posters.
 */
#include "platform/desktop/messages.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

using desktop::Message;

TEST(MessageQueue, PostsFromFourThreadsArriveInOrderPerThread) {
    desktop::MessageQueue queue;
    constexpr int kThreads = 4, kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&queue, t] {
            for (int i = 0; i < kEach; ++i) {
                queue.post({desktop::WM_KX_PROGRESS, t, i});
            }
        });
    }
    for (auto &th : threads)
        th.join();
    const auto all = queue.take_all();
    ASSERT_EQ(all.size(), size_t{kThreads * kEach});
    // A missing entry starts at 0, so each thread's first message must carry 0, then 1, 2 and so
    // on. A lost, repeated or swapped message breaks the run, while threads may interleave freely.
    std::map<intptr_t, intptr_t> next;
    for (const auto &m : all) {
        EXPECT_EQ(m.lparam, next[m.wparam]) << "thread " << m.wparam;
        next[m.wparam] = m.lparam + 1;
    }
}

TEST(MessageQueue, DispatchDeliversOnTheCallingThread) {
    std::vector<std::pair<Message, std::thread::id>> seen;
    desktop::MessageQueue queue([&](const Message &m) {
        seen.emplace_back(m, std::this_thread::get_id());
        return intptr_t{7};
    });
    std::thread([&] { queue.post({desktop::WM_KX_END, 0, 0}); }).join();
    EXPECT_TRUE(seen.empty());  // nothing runs on the posting thread
    EXPECT_EQ(queue.dispatch(), 1u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, std::this_thread::get_id());
    // The handler's 7 comes back as the result, and the second entry appears without another
    // dispatch.
    EXPECT_EQ(queue.send({desktop::WM_KX_SEEK, 1500, 0}), 7);  // send is a direct call
    EXPECT_EQ(seen.size(), 2u);
}

TEST(MessageQueue, WaitTimesOutAndWakes) {
    desktop::MessageQueue queue;
    EXPECT_FALSE(queue.wait(10));
    // The post may land before or during the wait; either way the message must come back.
    std::thread poster([&] { queue.post({desktop::WM_KX_GPS, -1, 37311250}); });
    auto m = queue.wait(5000);
    poster.join();
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (Message{desktop::WM_KX_GPS, -1, 37311250}));
}

TEST(RecordingTarget, KeepsDeliveredMessages) {
    desktop::RecordingTarget target;
    target.send({desktop::WM_KX_PROGRESS, 10, 20});
    target.post({desktop::WM_KX_END, 0, 0});
    // Only the sent message counts here; the posted one is delivered by the dispatch below.
    EXPECT_EQ(target.delivered().size(), 1u);
    target.dispatch();
    const auto got = target.delivered();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].id, desktop::WM_KX_END);
}

}  // namespace
