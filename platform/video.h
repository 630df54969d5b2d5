// The video adapter: owns the screen memory (a Screen value) and makes the
// display show it. The console changes the screen memory directly, as the
// PC's video services did, and asks for it to be shown.
#pragma once

#include "platform/screen.h"

namespace korvane {

enum class Show : std::uint8_t {
    soon,  // output is streaming: the display may lag (throttled redraw)
    now,   // a key is about to be awaited: the display must be current
};

class Video {
public:
    virtual ~Video() = default;

    // The video mode the display was in when the program started.
    virtual int starting_mode() const = 0;

    virtual Screen& screen() = 0;
    virtual const Screen& screen() const = 0;

    // Bring the display up to date with the screen memory. Must never make
    // a conversion wait on the terminal: `soon` may do nothing at all.
    virtual void show(Show when) = 0;

    // Hand the display back to the system at program end; the last screen
    // stays visible, the cursor stands where the screen memory has it.
    virtual void restore() = 0;
};

}  // namespace korvane
