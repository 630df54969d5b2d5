// What the terminal sends, turned into PC keys, apart from the terminal.
//
// The terminal library hands over one input at a time: a character (a byte,
// or a whole UTF-8 character already put together) or one of its own key
// codes for a sequence that the terminal description names. KeyDecoder
// takes the inputs received so far and tells whether they begin with a key,
// begin with a sequence that is not complete yet, or begin with something
// that gives no key at all. It reads nothing and keeps no state: how long
// the terminal has been quiet is passed in, so that every case can be
// tested as a table.
//
// Sequences that the description leaves undecoded are read in their common
// xterm and rxvt forms (ESC [ ... final, ESC O final), so that no part of a
// key's sequence is ever typed as text; what cannot be read as a key is
// swallowed whole as a key the PC does not have.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/keyboard.h"

namespace korvane {

struct TerminalInput {
    bool is_key_code = false;  // one of the library's key codes, else a character
    std::uint32_t value = 0;   // the key code, or the Unicode character
    friend bool operator==(const TerminalInput&, const TerminalInput&) = default;
};

// The scan code of a key that has none on the PC (a character outside code
// page 437, a combination the PC keyboard cannot make): an extended key the
// line editor refuses.
inline constexpr std::uint8_t no_pc_key = 0xFF;
inline constexpr Key unknown_key{0, no_pc_key};

struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

// The grey keys.
enum class Pad : std::uint8_t { up, down, left, right, home, end, page_up, page_down, insert, del };

// A grey key with its modifiers as the PC keyboard service gives it (Shift
// does not change it; Ctrl with Alt has no PC key).
Key pad_key(Pad pad, Modifiers with = {});
// F1-F12 with their modifiers; any other number has no PC key.
Key function_key(int number, Modifiers with = {});

class KeyDecoder {
public:
    // A library key code and the PC key it stands for; nothing for a code
    // that is no key (the library's note of a resize).
    struct KeyCode {
        int code = 0;
        std::optional<Key> key;
    };

    struct Result {
        enum class Kind : std::uint8_t {
            key,        // `key`, made of the first `used` inputs
            need_more,  // the inputs begin a sequence still arriving: wait for more
            nothing,    // the first `used` inputs give no key; none when `used` is 0
        };
        Kind kind = Kind::nothing;
        Key key{};
        std::size_t used = 0;
    };

    // `key_codes`: the library's key codes this terminal can send; any other
    // code is a key the PC does not have. `escape_wait`: how long the rest
    // of a sequence may take to arrive, from one input to the next.
    KeyDecoder(std::vector<KeyCode> key_codes, std::chrono::milliseconds escape_wait);

    // `inputs` holds everything received so far, in order, and `quiet_for`
    // how long the terminal has sent nothing since the last of them. An
    // Esc stands alone when nothing came with it: the library has already
    // waited for the rest of a sequence that it knows, so only what arrived
    // together with the Esc belongs to it. After ESC [ or ESC O, each further
    // input may take up to `escape_wait`; a sequence that stops for longer
    // is taken as it is.
    Result decode(std::span<const TerminalInput> inputs, std::chrono::milliseconds quiet_for) const;

private:
    Result decode_key_code(int code) const;
    Result decode_escape(std::span<const TerminalInput> inputs,
                         std::chrono::milliseconds quiet_for) const;
    Result decode_control_sequence(std::span<const TerminalInput> inputs,
                                   std::chrono::milliseconds quiet_for) const;
    Result decode_single_shift(std::span<const TerminalInput> inputs,
                               std::chrono::milliseconds quiet_for) const;

    std::vector<KeyCode> key_codes_;
    std::chrono::milliseconds escape_wait_;
};

}  // namespace korvane
