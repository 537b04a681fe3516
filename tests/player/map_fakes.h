// Stand-ins for the map window's browser and for the connection test, for tests of the map step.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "desktop/player/map_window.h"
#include "platform/desktop/connection.h"

namespace player_test {

// What the map step did to the window, in order; the script calls' arguments in positions.
class RecordingMap final : public player::MapWindow {
  public:
    void Park() override { calls.push_back("park"); }
    void Show() override { calls.push_back("show"); }
    void Navigate(const std::string &address) override { calls.push_back("navigate " + address); }
    bool CallScript(const std::string &function, const std::vector<double> &arguments) override {
        calls.push_back(function);
        positions.push_back(arguments);
        return page_answers;
    }
    size_t count(const std::string &prefix) const {
        size_t n = 0;
        for (const std::string &call : calls) {
            n += call.starts_with(prefix) ? 1 : 0;
        }
        return n;
    }
    std::vector<std::string> calls;
    std::vector<std::vector<double>> positions;
    bool page_answers = true;
};

// A connection test that answers through a fake and notes the threads it ran on.
class ThreadNotingTest final : public desktop::ConnectionTest {
  public:
    explicit ThreadNotingTest(bool connected) : fake(connected) {}
    bool connect(const desktop::Endpoint &endpoint, int timeout_ms) override {
        threads.add(std::this_thread::get_id());
        return fake.connect(endpoint, timeout_ms);
    }
    bool ran_on(std::thread::id thread) const {
        for (const std::thread::id id : threads.items()) {
            if (id == thread) {
                return true;
            }
        }
        return false;
    }
    desktop::FakeConnectionTest fake;
    desktop::CallLog<std::thread::id> threads;
};

}  // namespace player_test
