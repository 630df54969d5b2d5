// The key decoder on its own: what the terminal sends in, PC keys out,
// with the time the terminal has been quiet given, never waited for.
#include "platform/host/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using Kind = KeyDecoder::Result::Kind;

constexpr auto escape_wait = 40ms;

// Library key codes of this test's own; the keyboard takes its table from
// the terminal library.
constexpr int code_up = 1001;
constexpr int code_ctrl_end = 1002;
constexpr int code_resize = 1003;
constexpr int code_twice = 1004;

KeyDecoder decoder() {
    return KeyDecoder({{code_up, pad_key(Pad::up)},
                       {code_ctrl_end, pad_key(Pad::end, {false, false, true})},
                       {code_resize, std::nullopt},
                       {code_twice, Key::character(65)},
                       {code_twice, Key::character(66)}},
                      escape_wait);
}

// Characters as typed; a library key code is written as one input of its own.
std::vector<TerminalInput> typed(std::u32string_view characters) {
    std::vector<TerminalInput> inputs;
    for (const char32_t c : characters) inputs.push_back(TerminalInput{false, c});
    return inputs;
}

std::vector<TerminalInput> operator+(std::vector<TerminalInput> inputs, int key_code) {
    inputs.push_back(TerminalInput{true, static_cast<std::uint32_t>(key_code)});
    return inputs;
}

Key scan(std::uint8_t scan_code) {
    return Key{0, scan_code};
}

TEST(KeyDecoder, Table) {
    struct Case {
        const char* what;
        std::vector<TerminalInput> inputs;
        std::chrono::milliseconds quiet_for;
        Kind kind;
        Key key;
        std::size_t used;
    };
    const Case cases[] = {
        {"nothing received", {}, 0ms, Kind::nothing, {}, 0},
        {"a letter", typed(U"x"), 0ms, Kind::key, Key::character(120), 1},
        {"only the first key", typed(U"xy"), 0ms, Kind::key, Key::character(120), 1},
        {"DEL is Backspace", typed(U"\x7f"), 0ms, Kind::key, Key::character(8), 1},
        {"Ctrl+H is Backspace", typed(U"\x08"), 0ms, Kind::key, Key::character(8), 1},
        {"Ctrl+@", typed(std::u32string(1, U'\0')), 0ms, Kind::key, scan(3), 1},
        {"e acute", typed(U"\u00e9"), 0ms, Kind::key, Key::character(130), 1},
        {"the smiley glyph", typed(U"\u263a"), 0ms, Kind::key, Key::character(1), 1},
        {"the euro sign has no PC code", typed(U"\u20ac"), 0ms, Kind::key, unknown_key, 1},

        {"a key code", typed(U"") + code_up, 0ms, Kind::key, scan(0x48), 1},
        {"a modified key code", typed(U"") + code_ctrl_end, 0ms, Kind::key, scan(0x75), 1},
        {"a resize is no key", typed(U"") + code_resize, 0ms, Kind::nothing, {}, 1},
        {"the first entry of a code counts", typed(U"") + code_twice, 0ms, Kind::key,
         Key::character(65), 1},
        {"a code the table lacks", typed(U"") + 999, 0ms, Kind::key, unknown_key, 1},

        {"Esc alone", typed(U"\x1b"), 0ms, Kind::key, Key::character(27), 1},
        {"Esc, then Esc", typed(U"\x1b\x1b"), 0ms, Kind::key, Key::character(27), 1},
        {"Esc, then a blank", typed(U"\x1b "), 0ms, Kind::key, Key::character(27), 1},
        {"Alt+a",
         typed(U"\x1b"
               U"a"),
         0ms, Kind::key, scan(0x1E), 2},
        {"Alt+Q upper case", typed(U"\x1bQ"), 0ms, Kind::key, scan(0x10), 2},
        {"Alt+1",
         typed(U"\x1b"
               U"1"),
         0ms, Kind::key, scan(0x78), 2},
        {"Alt with a sign the PC has no key for", typed(U"\x1b!"), 0ms, Kind::key, unknown_key, 2},
        {"Alt with a keypad key", typed(U"\x1b") + code_up, 0ms, Kind::key, unknown_key, 2},

        {"Home", typed(U"\x1b[H"), 0ms, Kind::key, scan(0x47), 3},
        {"Ctrl+End, xterm", typed(U"\x1b[1;5F"), 0ms, Kind::key, scan(0x75), 6},
        {"Ctrl+End, rxvt", typed(U"\x1b[8^"), 0ms, Kind::key, scan(0x75), 4},
        {"Shift+F5", typed(U"\x1b[15;2~"), 0ms, Kind::key, scan(0x58), 7},
        {"Alt+Up", typed(U"\x1b[1;3A"), 0ms, Kind::key, scan(0x98), 6},
        {"Ctrl+Alt+Del has no PC key", typed(U"\x1b[3;7~"), 0ms, Kind::key, unknown_key, 6},
        {"F12", typed(U"\x1b[24~"), 0ms, Kind::key, scan(0x86), 5},
        {"Shift+Tab", typed(U"\x1b[Z"), 0ms, Kind::key, scan(0x0F), 3},
        {"rxvt's Shift+Up", typed(U"\x1b[a"), 0ms, Kind::key, scan(0x48), 3},
        {"a number no key has", typed(U"\x1b[99~"), 0ms, Kind::key, unknown_key, 5},
        {"a mouse report is swallowed", typed(U"\x1b[<0;12;5M"), 0ms, Kind::key, unknown_key, 10},
        {"the key after a sequence stays", typed(U"\x1b[Ax"), 0ms, Kind::key, scan(0x48), 3},

        {"ESC [ still arriving", typed(U"\x1b["), 39ms, Kind::need_more, {}, 0},
        {"ESC [ 1 ; still arriving", typed(U"\x1b[1;"), 0ms, Kind::need_more, {}, 0},
        {"ESC [ cut short is swallowed", typed(U"\x1b[1;"), 40ms, Kind::key, unknown_key, 4},
        {"a key code cuts a sequence", typed(U"\x1b[1") + code_up, 0ms, Kind::key, unknown_key, 3},
        {"a control byte cuts a sequence", typed(U"\x1b[1\x01"), 0ms, Kind::key, unknown_key, 3},
        {"a sequence too long", typed(U"\x1b[" + std::u32string(40, U'1')), 0ms, Kind::key,
         unknown_key, 34},

        {"application keypad End", typed(U"\x1bOF"), 0ms, Kind::key, scan(0x4F), 3},
        {"application keypad F1", typed(U"\x1bOP"), 0ms, Kind::key, scan(0x3B), 3},
        {"rxvt's Ctrl+Left", typed(U"\x1bOd"), 0ms, Kind::key, scan(0x73), 3},
        {"the keypad's Enter", typed(U"\x1bOM"), 0ms, Kind::key, Key::character(13), 3},
        {"the keypad's 7", typed(U"\x1bOw"), 0ms, Kind::key, Key::character(55), 3},
        {"the keypad's point", typed(U"\x1bOn"), 0ms, Kind::key, Key::character(46), 3},
        {"ESC O still arriving", typed(U"\x1bO"), 39ms, Kind::need_more, {}, 0},
        {"ESC O alone is Alt+O", typed(U"\x1bO"), 40ms, Kind::key, scan(0x18), 2},
        {"ESC O, then a key code", typed(U"\x1bO") + code_up, 0ms, Kind::key, scan(0x18), 2},
        {"ESC O with a final no key has", typed(U"\x1bOz"), 0ms, Kind::key, unknown_key, 3},
    };
    const KeyDecoder keys = decoder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KeyDecoder::Result result = keys.decode(c.inputs, c.quiet_for);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.used, c.used);
        if (c.kind == Kind::key) {
            EXPECT_EQ(result.key.code, c.key.code);
            EXPECT_EQ(result.key.scan, c.key.scan);
        }
    }
}

// A sequence that arrives in pieces gives the same key as one that arrives
// whole, however long each piece takes within the wait.
TEST(KeyDecoder, ASequenceInPiecesIsOneKey) {
    const KeyDecoder keys = decoder();
    const std::vector<TerminalInput> whole = typed(U"\x1b[1;5D");
    for (std::size_t received = 2; received < whole.size(); ++received) {
        SCOPED_TRACE(received);
        const std::span<const TerminalInput> part(whole.data(), received);
        EXPECT_EQ(keys.decode(part, escape_wait - 1ms).kind, Kind::need_more);
    }
    const KeyDecoder::Result result = keys.decode(whole, 0ms);
    EXPECT_EQ(result.kind, Kind::key);
    EXPECT_EQ(result.key, pad_key(Pad::left, {false, false, true}));
    EXPECT_EQ(result.used, whole.size());
}

TEST(PcKeys, GreyAndFunctionKeysWithTheirModifiers) {
    EXPECT_EQ(pad_key(Pad::del), scan(0x53));
    EXPECT_EQ(pad_key(Pad::del, {true, false, false}), scan(0x53));  // Shift changes nothing
    EXPECT_EQ(pad_key(Pad::page_down, {false, false, true}), scan(0x76));
    EXPECT_EQ(pad_key(Pad::insert, {false, true, false}), scan(0xA2));
    EXPECT_EQ(function_key(1), scan(0x3B));
    EXPECT_EQ(function_key(10), scan(0x44));
    EXPECT_EQ(function_key(11), scan(0x85));
    EXPECT_EQ(function_key(12, {true, false, false}), scan(0x88));
    EXPECT_EQ(function_key(2, {false, false, true}), scan(0x5F));
    EXPECT_EQ(function_key(12, {false, true, false}), scan(0x8C));
    EXPECT_EQ(function_key(13), unknown_key);
    EXPECT_EQ(function_key(0), unknown_key);
    EXPECT_EQ(function_key(3, {false, true, true}), unknown_key);
}

}  // namespace
}  // namespace korvane
