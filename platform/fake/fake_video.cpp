#include "platform/fake/fake_video.h"

namespace korvane {

void FakeVideo::show(Show when) {
    if (when == Show::soon) {
        ++soon_;
    } else {
        ++now_;
        frames_.push_back(screen_);
    }
    if (watcher_) watcher_(screen_);
}

}  // namespace korvane
