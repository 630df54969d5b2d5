// The host terminal as the PC keyboard, through ncurses: TerminalKeyboard
// reads what the terminal sends and has it turned into PC keys
// (key_decoder.h): the keypad's keys through the terminal description
// (modified keys included), escape sequences it does not describe through
// the common xterm forms, typed UTF-8 characters into their code page 437
// codes.
//
// It reads the terminal of standard input, which TerminalVideo has taken
// over; construct it after the video.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "platform/host/key_decoder.h"
#include "platform/host/terminal_video.h"
#include "platform/keyboard.h"

namespace korvane {

class BreakFlag;

class TerminalKeyboard final : public Keyboard {
public:
    // `flag` is the program's break flag: a terminal that goes away (end of
    // input, read error, hang-up) raises its termination mark.
    TerminalKeyboard(TerminalVideo& video, BreakFlag& flag);
    ~TerminalKeyboard() override;
    TerminalKeyboard(const TerminalKeyboard&) = delete;
    TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

    // Waits in short polls, so that a break (the flag set by a signal) ends
    // the wait at once. Keys typed while the terminal is too small to show
    // the screen are refused, each with the terminal's bell: nobody can see
    // what they would do.
    std::optional<Key> wait_key(const BreakFlag& flag) override;

private:
    std::optional<TerminalInput> read_input(int wait_milliseconds);
    void take_waiting_input();
    std::optional<Key> next_key();

    TerminalVideo& video_;
    BreakFlag& flag_;
    std::chrono::milliseconds escape_wait_;
    KeyDecoder decoder_;
    std::vector<TerminalInput> received_;  // read from the library, not yet decoded
};

}  // namespace korvane
