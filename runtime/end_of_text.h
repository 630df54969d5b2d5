// Where a text file ends, and how one written is closed: the text of a
// file ends at its first byte 26 (the end-of-text byte) or after its last
// record, and a file written is closed with one byte 26 and bytes 0 up to
// the end of its last 128-byte record. The file slots and the batch tool's
// own output both close their files here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/disk.h"

namespace korvane {

inline constexpr std::uint8_t end_of_text = 26;

// What closes a file of which `written` bytes have been written, stored at
// `ending` (room for a record): the byte 26 and the bytes 0 that complete
// its last record, a whole record of them when `written` fills whole
// records. Gives their count, 1 to 128.
inline std::size_t text_file_ending(std::uint64_t written, std::uint8_t* ending) {
    const std::size_t count = record_size - static_cast<std::size_t>(written % record_size);
    ending[0] = end_of_text;
    std::memset(ending + 1, 0, count - 1);
    return count;
}

// The bytes 0 that a last record shorter on disk is read with: those that
// complete a record after a file of `size` bytes.
constexpr std::size_t last_record_filler(std::uint64_t size) {
    return (record_size - static_cast<std::size_t>(size % record_size)) % record_size;
}

}  // namespace korvane
