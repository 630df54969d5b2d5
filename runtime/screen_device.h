// Where the bytes written to the SCRN device go, and how wide a line is there.
#pragma once

#include <cstdint>

namespace korvane {

class ScreenDevice {
public:
    virtual ~ScreenDevice() = default;
    virtual void write_device_byte(std::uint8_t byte) = 0;
    virtual int width() const = 0;
};

}  // namespace korvane
