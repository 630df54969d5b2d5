#include "platform/fake/fake_video.h"

namespace korvane {

void FakeVideo::show(Show when) {
    if (when == Show::soon) {
        ++soon_;
        return;
    }
    ++now_;
    frames_.push_back(screen_);
}

}  // namespace korvane
