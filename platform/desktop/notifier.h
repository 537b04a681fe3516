// Message boxes. The programs show a box (the GUI layer implements Notifier); the playback
// core and the dialogs' logic only ever talk to this interface, and tests record what would
// have been shown.
//
// show() may be called from any thread. An implementation that must reach the UI thread posts
// the box there and returns; it never blocks a worker thread while the caller holds a lock.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace desktop {

enum class Icon { None, Information, Warning, Error, Question };

struct Notice {
    std::string text;
    std::string title;
    Icon icon = Icon::None;
    bool operator==(const Notice &) const = default;
};

class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void show(const Notice &notice) = 0;
    void show(const std::string &text, const std::string &title = {}, Icon icon = Icon::None) {
        show(Notice{text, title, icon});
    }
};

// Keeps every notice for assertions.
class RecordingNotifier : public Notifier {
  public:
    using Notifier::show;
    void show(const Notice &notice) override;
    std::vector<Notice> shown() const;
    void clear();

  private:
    mutable std::mutex lock_;
    std::vector<Notice> shown_;
};

// Writes each notice to standard error (command-line tools and headless runs).
class StderrNotifier : public Notifier {
  public:
    using Notifier::show;
    void show(const Notice &notice) override;
};

}  // namespace desktop
