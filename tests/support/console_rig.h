// ConsoleRig: a started Console on fake devices (video, keyboard, clock,
// speaker, break flag), for tests of anything that draws on the console or
// reads answers. Screen helpers show lines as the user sees them.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/break_flag.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_sound.h"
#include "platform/fake/fake_video.h"
#include "runtime/console.h"
#include "runtime/error.h"

namespace korvane {

// A key script from pieces: text (each byte one character key), extended
// keys and single keys, in order: key_script("ab", ExtendedKey::left, "\r").
inline void add_keys(std::vector<Key>& script, std::string_view text) {
    for (const char c : text) script.push_back(Key::character(static_cast<std::uint8_t>(c)));
}
inline void add_keys(std::vector<Key>& script, ExtendedKey key) {
    script.push_back(Key::extended(key));
}
inline void add_keys(std::vector<Key>& script, Key key) {
    script.push_back(key);
}
template <class... Pieces>
std::vector<Key> key_script(const Pieces&... pieces) {
    std::vector<Key> script;
    (add_keys(script, pieces), ...);
    return script;
}

struct ConsoleRig {
    // The console is started (screen cleared in 07h, cursor home) unless
    // `start` is false.
    explicit ConsoleRig(int starting_mode = 3, bool start = true);

    const Screen& screen() const { return video.screen(); }
    // Line 1-25 as text, with its trailing blanks removed.
    std::string line(int number) const;
    // Lines first..last joined with "\n", trailing blanks of each removed.
    std::string lines(int first, int last) const;
    // The attribute of the cell at line 1-25, column 1-W.
    std::uint8_t attr(int line, int column) const;
    // Appends the keys to the keyboard's script.
    void press(const std::vector<Key>& keys) {
        for (const Key k : keys) keyboard.press(k);
    }
    // The error blips sounded so far (each is a 1000 Hz tone, then 500 Hz).
    int blips() const;

    // Runs `f`, expecting it to end the program (ProgramEnd); false if it
    // returned or threw something else.
    template <class F>
    bool ends_program(F&& f) {
        try {
            f();
        } catch (const ProgramEnd&) {
            return true;
        }
        return false;
    }

    BreakFlag flag;
    FakeVideo video;
    FakeKeyboard keyboard{flag};
    FakeClock clock;
    FakeSpeaker speaker{clock};
    Console console{video, keyboard, clock, speaker, flag};
};

// Readable failure messages for the values tests compare.
void PrintTo(const Tone& tone, std::ostream* os);
void PrintTo(const Cell& cell, std::ostream* os);
void PrintTo(const Key& key, std::ostream* os);

// The text of screen row `line` (1-25) without its trailing blanks.
std::string screen_line(const Screen& screen, int line);

}  // namespace korvane
