#include "platform/host/key_decoder.h"

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "platform/cp437.h"

namespace korvane {

namespace {

using Result = KeyDecoder::Result;

constexpr std::uint32_t escape = 27;
// The longest run of parameter and intermediate bytes read after ESC [
// before the sequence is given up as no key.
constexpr std::size_t longest_control_sequence = 32;

Result key_of(Key key, std::size_t used) {
    return Result{Result::Kind::key, key, used};
}

Result need_more() {
    return Result{Result::Kind::need_more, Key{}, 0};
}

// xterm's modifier parameter: 1 + shift (1) + alt (2) + ctrl (4) [+ meta (8)].
Modifiers modifiers_of_parameter(int parameter) {
    const int bits = parameter > 1 ? parameter - 1 : 0;
    return Modifiers{(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
}

constexpr Modifiers ctrl_only{false, false, true};

// Alt with a letter or digit gives the key's scan code.
Key alt_key(std::uint32_t character) {
    constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    constexpr std::uint8_t row_starts[] = {0x10, 0x1E, 0x2C};
    if (character >= 'A' && character <= 'Z') character += 'a' - 'A';
    for (std::size_t r = 0; r < 3; ++r) {
        const std::size_t at = rows[r].find(static_cast<char>(character));
        if (character < 128 && at != std::string_view::npos) {
            return Key{0, static_cast<std::uint8_t>(row_starts[r] + at)};
        }
    }
    constexpr std::string_view digits = "1234567890-=";
    const std::size_t at = digits.find(static_cast<char>(character));
    if (character < 128 && at != std::string_view::npos) {
        return Key{0, static_cast<std::uint8_t>(0x78 + at)};
    }
    return unknown_key;
}

Key character_key(std::uint32_t character) {
    // The terminal's Backspace sends DEL (127) or Ctrl+H (8); both are the
    // PC's Backspace.
    if (character == 127) return Key::character(8);
    if (character == 0) return Key{0, 3};  // Ctrl+@ is the PC's Ctrl+2: code 0, scan 3
    if (character < 127) return Key::character(static_cast<std::uint8_t>(character));
    if (const auto code = unicode_to_cp437(static_cast<char32_t>(character))) {
        return Key::character(*code);
    }
    return unknown_key;
}

// The final byte and the parameters of ESC [ first ; second final.
Key control_sequence_key(std::uint32_t final, int first, int second) {
    Modifiers with = modifiers_of_parameter(second);
    switch (final) {
    case 'A': return pad_key(Pad::up, with);
    case 'B': return pad_key(Pad::down, with);
    case 'C': return pad_key(Pad::right, with);
    case 'D': return pad_key(Pad::left, with);
    case 'H': return pad_key(Pad::home, with);
    case 'F': return pad_key(Pad::end, with);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return function_key(static_cast<int>(final - 'P') + 1, with);
    case 'Z': return Key{0, 0x0F};
    case 'a': return pad_key(Pad::up);  // rxvt's Shift+arrows
    case 'b': return pad_key(Pad::down);
    case 'c': return pad_key(Pad::right);
    case 'd': return pad_key(Pad::left);
    case '^': with = ctrl_only; break;
    case '@': with = Modifiers{true, false, true}; break;
    case '$': with = Modifiers{true, false, false}; break;
    case '~': break;
    default: return unknown_key;
    }
    switch (first) {
    case 1:
    case 7: return pad_key(Pad::home, with);
    case 2: return pad_key(Pad::insert, with);
    case 3: return pad_key(Pad::del, with);
    case 4:
    case 8: return pad_key(Pad::end, with);
    case 5: return pad_key(Pad::page_up, with);
    case 6: return pad_key(Pad::page_down, with);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return function_key(first - 10, with);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return function_key(first - 11, with);
    case 23:
    case 24: return function_key(first - 12, with);
    default: return unknown_key;
    }
}

// The final byte of ESC O final: the keypad in its application mode.
Key single_shift_key(std::uint32_t final) {
    switch (final) {
    case 'A': return pad_key(Pad::up);
    case 'B': return pad_key(Pad::down);
    case 'C': return pad_key(Pad::right);
    case 'D': return pad_key(Pad::left);
    case 'H': return pad_key(Pad::home);
    case 'F': return pad_key(Pad::end);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return function_key(static_cast<int>(final - 'P') + 1);
    case 'a': return pad_key(Pad::up, ctrl_only);  // rxvt's Ctrl+arrows
    case 'b': return pad_key(Pad::down, ctrl_only);
    case 'c': return pad_key(Pad::right, ctrl_only);
    case 'd': return pad_key(Pad::left, ctrl_only);
    case 'M': return Key::character(13);
    default: break;
    }
    // The keypad's digits and signs.
    constexpr std::string_view keypad_finals = "pqrstuvwxyjkmno";
    constexpr std::string_view keypad_characters = "0123456789*+-./";
    const std::size_t at =
        final < 128 ? keypad_finals.find(static_cast<char>(final)) : std::string_view::npos;
    if (at != std::string_view::npos) {
        return Key::character(static_cast<std::uint8_t>(keypad_characters[at]));
    }
    return unknown_key;
}

}  // namespace

Key pad_key(Pad pad, Modifiers with) {
    // Plain, with Ctrl and with Alt.
    struct PadScans {
        std::uint8_t plain, ctrl, alt;
    };
    constexpr std::array<PadScans, 10> pad_scans = {{
        {0x48, 0x8D, 0x98},  // up
        {0x50, 0x91, 0xA0},  // down
        {0x4B, 0x73, 0x9B},  // left
        {0x4D, 0x74, 0x9D},  // right
        {0x47, 0x77, 0x97},  // home
        {0x4F, 0x75, 0x9F},  // end
        {0x49, 0x84, 0x99},  // page up
        {0x51, 0x76, 0xA1},  // page down
        {0x52, 0x92, 0xA2},  // insert
        {0x53, 0x93, 0xA3},  // delete
    }};
    const PadScans& scans = pad_scans[static_cast<std::size_t>(pad)];
    if (with.ctrl && with.alt) return unknown_key;
    if (with.ctrl) return Key{0, scans.ctrl};
    if (with.alt) return Key{0, scans.alt};
    return Key{0, scans.plain};
}

// F1-F10 run on from the first scan code of each row; F11 and F12 came
// later and sit elsewhere.
Key function_key(int number, Modifiers with) {
    struct Row {
        std::uint8_t f1, f11;
    };
    if (number < 1 || number > 12 || (with.ctrl && with.alt)) return unknown_key;
    const Row row = with.ctrl    ? Row{0x5E, 0x89}
                    : with.alt   ? Row{0x68, 0x8B}
                    : with.shift ? Row{0x54, 0x87}
                                 : Row{0x3B, 0x85};
    const int scan = number <= 10 ? row.f1 + number - 1 : row.f11 + number - 11;
    return Key{0, static_cast<std::uint8_t>(scan)};
}

KeyDecoder::KeyDecoder(std::vector<KeyCode> key_codes, std::chrono::milliseconds escape_wait)
    : key_codes_(std::move(key_codes)), escape_wait_(escape_wait) {}

Result KeyDecoder::decode(std::span<const TerminalInput> inputs,
                          std::chrono::milliseconds quiet_for) const {
    if (inputs.empty()) return Result{};
    const TerminalInput first = inputs.front();
    if (first.is_key_code) return decode_key_code(static_cast<int>(first.value));
    if (first.value == escape) return decode_escape(inputs, quiet_for);
    return key_of(character_key(first.value), 1);
}

Result KeyDecoder::decode_key_code(int code) const {
    // The first entry of a code counts, so the table's order is its priority.
    for (const KeyCode& entry : key_codes_) {
        if (entry.code != code) continue;
        if (!entry.key) return Result{Result::Kind::nothing, Key{}, 1};
        return key_of(*entry.key, 1);
    }
    return key_of(unknown_key, 1);
}

Result KeyDecoder::decode_escape(std::span<const TerminalInput> inputs,
                                 std::chrono::milliseconds quiet_for) const {
    if (inputs.size() < 2) return key_of(Key::character(27), 1);
    const TerminalInput next = inputs[1];
    if (next.is_key_code) return key_of(unknown_key, 2);  // Alt with a keypad key
    if (next.value == '[') return decode_control_sequence(inputs, quiet_for);
    if (next.value == 'O') return decode_single_shift(inputs, quiet_for);
    if (next.value > 32 && next.value < 127) return key_of(alt_key(next.value), 2);
    return key_of(Key::character(27), 1);
}

// ESC [ parameters final: the xterm and rxvt forms of the grey keys and
// function keys, with xterm's modifier parameter or rxvt's final ^ $ @.
Result KeyDecoder::decode_control_sequence(std::span<const TerminalInput> inputs,
                                           std::chrono::milliseconds quiet_for) const {
    constexpr std::size_t start = 2;  // after ESC [
    std::string parameters;
    bool private_form = false;
    for (std::size_t at = start; at < start + longest_control_sequence; ++at) {
        if (at == inputs.size()) {
            // Cut short: swallowed once the rest has had its time.
            return quiet_for >= escape_wait_ ? key_of(unknown_key, at) : need_more();
        }
        const TerminalInput next = inputs[at];
        if (next.is_key_code) return key_of(unknown_key, at);
        const std::uint32_t c = next.value;
        if ((c >= '0' && c <= '9') || c == ';') {
            parameters.push_back(static_cast<char>(c));
            continue;
        }
        if ((c >= 0x3A && c <= 0x3F) || (c >= 0x20 && c <= 0x2F && c != '$')) {
            private_form = true;  // mouse reports and the like: not keys
            continue;
        }
        if (!((c >= 0x40 && c <= 0x7E) || c == '$')) return key_of(unknown_key, at);
        if (private_form) return key_of(unknown_key, at + 1);

        int first = 0;
        int second = 1;
        const std::size_t separator = parameters.find(';');
        if (!parameters.empty() && separator != 0) {
            first = std::atoi(parameters.substr(0, separator).c_str());
        }
        if (separator != std::string::npos) {
            second = std::atoi(parameters.substr(separator + 1).c_str());
        }
        return key_of(control_sequence_key(c, first, second), at + 1);
    }
    return key_of(unknown_key, start + longest_control_sequence);
}

// ESC O final: the keypad in its application mode.
Result KeyDecoder::decode_single_shift(std::span<const TerminalInput> inputs,
                                       std::chrono::milliseconds quiet_for) const {
    if (inputs.size() < 3) {
        return quiet_for >= escape_wait_ ? key_of(alt_key('o'), 2) : need_more();
    }
    if (inputs[2].is_key_code) return key_of(alt_key('o'), 2);
    return key_of(single_shift_key(inputs[2].value), 3);
}

}  // namespace korvane
