// A video adapter for tests: the screen memory and nothing else. It counts
// the redraws asked for and keeps a copy of the screen each time a key is
// about to be awaited, which is what the user saw at that moment.
#pragma once

#include <deque>
#include <functional>
#include <utility>

#include "platform/video.h"

namespace korvane {

class FakeVideo : public Video {
public:
    // Any starting mode, so that 40-column screens can be tested.
    explicit FakeVideo(int starting_mode = 3)
        : starting_mode_(starting_mode), screen_(starting_mode) {}

    int starting_mode() const override { return starting_mode_; }
    Screen& screen() override { return screen_; }
    const Screen& screen() const override { return screen_; }

    void show(Show when) override;
    void restore() override { ++restores_; }

    int soon_count() const { return soon_; }
    int now_count() const { return now_; }
    int restore_count() const { return restores_; }
    // The screen at every Show::now, in order. References stay valid as frames are added.
    const std::deque<Screen>& shown_at_key_waits() const { return frames_; }
    // Called after every show with the screen as it is then, so that a test
    // can act at a moment of the output (press the break key when a line
    // has appeared, say).
    void watch(std::function<void(const Screen&)> watcher) { watcher_ = std::move(watcher); }

private:
    int starting_mode_;
    Screen screen_;
    int soon_ = 0;
    int now_ = 0;
    int restores_ = 0;
    std::deque<Screen> frames_;  // a deque: references to earlier frames stay valid
    std::function<void(const Screen&)> watcher_;
};

}  // namespace korvane
