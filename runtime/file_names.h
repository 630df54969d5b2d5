// The name rules of the file slots: a name as typed becomes a drive, an
// 11-byte name (8 + 3, blank-padded, case kept) and a device.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/fcb_name.h"

namespace korvane {

enum class Device : std::int8_t {
    disk = 0,
    kybd = -1,
    scrn = -2,
    cas1 = -3,
    com1 = -4,
    com2 = -5,
    lpt1 = -6,
    lpt2 = -7,
    lpt3 = -8,
};

// A name taken apart by the name rules.
struct FileSpec {
    std::uint8_t drive = 0;  // 0 current, 1-25 = A-Y
    FcbName name{};          // 8 + 3 bytes, blank-padded, as typed
    Device device = Device::disk;
};

// The name rules; every refusal is error 52. "/" anywhere is refused too
// (it can never be part of a host name).
FileSpec parse_file_name(std::string_view name);

}  // namespace korvane
