// The keyboard: one key at a time, as the PC keyboard service gives it.
// A key has a character code 1-255, or code 0 and the scan code of an
// extended key (arrows, function keys and the like).
#pragma once

#include <cstdint>
#include <optional>

namespace korvane {

class BreakFlag;

// Scan codes of the extended keys that the program tells apart; any other
// extended key is carried by its own scan code and is refused by the editor.
enum class ExtendedKey : std::uint8_t {
    f1 = 0x3B,
    f10 = 0x44,
    home = 0x47,
    up = 0x48,
    page_up = 0x49,
    left = 0x4B,
    right = 0x4D,
    end = 0x4F,
    down = 0x50,
    page_down = 0x51,
    insert = 0x52,
    del = 0x53,
    ctrl_left = 0x73,
    ctrl_right = 0x74,
    ctrl_end = 0x75,
    ctrl_page_down = 0x76,
    ctrl_home = 0x77,
};

struct Key {
    std::uint8_t code = 0;  // 1-255 for a character, 0 for an extended key
    std::uint8_t scan = 0;  // scan code of an extended key

    static constexpr Key character(std::uint8_t c) { return Key{c, 0}; }
    static constexpr Key extended(ExtendedKey k) { return Key{0, static_cast<std::uint8_t>(k)}; }
    bool is_extended() const { return code == 0; }
    bool is(ExtendedKey k) const { return code == 0 && scan == static_cast<std::uint8_t>(k); }
    friend bool operator==(const Key&, const Key&) = default;
};

class Keyboard {
public:
    virtual ~Keyboard() = default;

    // Wait for the next key. Returns nothing as soon as the break flag is
    // set (before or during the wait); the caller then acts on the flag.
    virtual std::optional<Key> wait_key(const BreakFlag& flag) = 0;
};

}  // namespace korvane
