// The terminal's keys through ncurses: the library reads the terminal and
// decodes what its terminal description names (keypad mode); this file
// waits for input, hands it to the key decoder with the library's key
// codes, and drops keys while the terminal is too small.
#include "platform/host/terminal_keyboard.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/break_flag.h"

namespace korvane {

namespace {

// The longest a key wait sleeps before it looks at the break flag again
// (a signal usually ends the sleep at once).
constexpr int poll_milliseconds = 50;
// Inputs taken from the library at a time: more than the longest sequence.
constexpr std::size_t most_received = 64;

// The terminal description's names of the modified grey keys; the plain
// ones have their own key codes.
struct PadName {
    const char* name;
    Pad pad;
};
constexpr PadName pad_names[] = {
    {"UP", Pad::up},     {"DN", Pad::down}, {"LFT", Pad::left},    {"RIT", Pad::right},
    {"HOM", Pad::home},  {"END", Pad::end}, {"PRV", Pad::page_up}, {"NXT", Pad::page_down},
    {"IC", Pad::insert}, {"DC", Pad::del},
};
struct ModifierSuffix {
    const char* suffix;
    Modifiers with;
};
constexpr ModifierSuffix modifier_suffixes[] = {
    {"", {true, false, false}},  {"3", {false, true, false}}, {"4", {true, true, false}},
    {"5", {false, false, true}}, {"6", {true, false, true}},  {"7", {false, true, true}},
};

enum class InputState : std::uint8_t { ready, quiet, gone };

// Waits a short while for input on the terminal.
InputState wait_for_input() {
    pollfd terminal{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&terminal, 1, poll_milliseconds);
    if (ready < 0) return errno == EINTR || errno == EAGAIN ? InputState::quiet : InputState::gone;
    if (ready == 0) return InputState::quiet;
    if ((terminal.revents & (POLLERR | POLLNVAL)) != 0) return InputState::gone;
    if ((terminal.revents & POLLIN) != 0) {
        // Readable with nothing to read is the end of input.
        int waiting = 0;
        if (ioctl(STDIN_FILENO, FIONREAD, &waiting) < 0) return InputState::gone;
        return waiting > 0 ? InputState::ready : InputState::gone;
    }
    return (terminal.revents & POLLHUP) != 0 ? InputState::gone : InputState::quiet;
}

// The library's key codes, first those with a code of their own, then the
// modified keys the terminal description names: the first entry of a code
// counts.
std::vector<KeyDecoder::KeyCode> library_key_codes() {
    std::vector<KeyDecoder::KeyCode> codes = {
        {KEY_RESIZE, std::nullopt},
        {KEY_UP, pad_key(Pad::up)},
        {KEY_SR, pad_key(Pad::up)},  // Shift+Up, named "scroll reverse"
        {KEY_DOWN, pad_key(Pad::down)},
        {KEY_SF, pad_key(Pad::down)},
        {KEY_LEFT, pad_key(Pad::left)},
        {KEY_SLEFT, pad_key(Pad::left)},
        {KEY_RIGHT, pad_key(Pad::right)},
        {KEY_SRIGHT, pad_key(Pad::right)},
        {KEY_HOME, pad_key(Pad::home)},
        {KEY_SHOME, pad_key(Pad::home)},
        {KEY_A1, pad_key(Pad::home)},
        {KEY_END, pad_key(Pad::end)},
        {KEY_SEND, pad_key(Pad::end)},
        {KEY_C1, pad_key(Pad::end)},
        {KEY_PPAGE, pad_key(Pad::page_up)},
        {KEY_SPREVIOUS, pad_key(Pad::page_up)},
        {KEY_A3, pad_key(Pad::page_up)},
        {KEY_NPAGE, pad_key(Pad::page_down)},
        {KEY_SNEXT, pad_key(Pad::page_down)},
        {KEY_C3, pad_key(Pad::page_down)},
        {KEY_IC, pad_key(Pad::insert)},
        {KEY_SIC, pad_key(Pad::insert)},
        {KEY_DC, pad_key(Pad::del)},
        {KEY_SDC, pad_key(Pad::del)},
        {KEY_B2, Key{0, 0x4C}},  // the keypad's 5
        {KEY_BACKSPACE, Key::character(8)},
        {KEY_ENTER, Key::character(13)},
        {KEY_BTAB, Key{0, 0x0F}},
    };
    // Function keys 13-60 are F1-F12 with Shift, Ctrl, Ctrl+Shift, Alt.
    const Modifiers rows[] = {
        {}, {true, false, false}, {false, false, true}, {true, false, true}, {false, true, false}};
    for (int number = 1; number <= 60; ++number) {
        codes.push_back(
            {KEY_F(number), function_key((number - 1) % 12 + 1, rows[(number - 1) / 12])});
    }
    for (const PadName& pad : pad_names) {
        for (const ModifierSuffix& modifier : modifier_suffixes) {
            const std::string name = std::string("k") + pad.name + modifier.suffix;
            const char* sequence = tigetstr(name.c_str());
            if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1)) continue;
            const int code = key_defined(sequence);
            if (code > 0) codes.push_back({code, pad_key(pad.pad, modifier.with)});
        }
    }
    return codes;
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(TerminalVideo& video, BreakFlag& flag)
    : video_(video),
      flag_(flag),
      escape_wait_(std::max(get_escdelay(), 1)),
      decoder_(library_key_codes(), escape_wait_) {}

TerminalKeyboard::~TerminalKeyboard() = default;

std::optional<Key> TerminalKeyboard::wait_key(const BreakFlag& flag) {
    if (video_.restored()) {
        flag_.raise_termination();
        return std::nullopt;
    }
    for (;;) {
        if (flag.is_set()) return std::nullopt;
        video_.follow_resize();
        take_waiting_input();
        if (!received_.empty()) {
            const std::optional<Key> key = next_key();
            if (key && !video_.too_small()) return key;
            // Nobody can see what the key would do: it is refused with the
            // bell, which is how the error blip sounds here.
            if (key) beep();
            continue;
        }
        if (wait_for_input() == InputState::gone) {
            flag_.raise_termination();
            return std::nullopt;
        }
    }
}

std::optional<TerminalInput> TerminalKeyboard::read_input(int wait_milliseconds) {
    wtimeout(stdscr, wait_milliseconds);
    wint_t value = 0;
    const int result = wget_wch(stdscr, &value);
    if (result == ERR) return std::nullopt;
    return TerminalInput{result == KEY_CODE_YES, static_cast<std::uint32_t>(value)};
}

// What has arrived goes to the decoder together: the rest of a sequence
// that the library did not know comes with its Esc.
void TerminalKeyboard::take_waiting_input() {
    while (received_.size() < most_received) {
        const std::optional<TerminalInput> input = read_input(0);
        if (!input) return;
        received_.push_back(*input);
    }
}

std::optional<Key> TerminalKeyboard::next_key() {
    auto quiet_for = std::chrono::milliseconds(0);
    KeyDecoder::Result result = decoder_.decode(received_, quiet_for);
    while (result.kind == KeyDecoder::Result::Kind::need_more) {
        if (const std::optional<TerminalInput> input =
                read_input(static_cast<int>(escape_wait_.count()))) {
            received_.push_back(*input);
        } else {
            quiet_for = escape_wait_;
        }
        result = decoder_.decode(received_, quiet_for);
    }
    received_.erase(received_.begin(),
                    received_.begin() + static_cast<std::ptrdiff_t>(result.used));
    if (result.kind == KeyDecoder::Result::Kind::key) return result.key;
    return std::nullopt;
}

}  // namespace korvane
