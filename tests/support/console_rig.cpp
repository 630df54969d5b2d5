#include "tests/support/console_rig.h"

namespace korvane {

void PrintTo(const Tone& tone, std::ostream* os) {
    *os << tone.hertz << " Hz at " << tone.start << " for " << tone.length;
}

void PrintTo(const Cell& cell, std::ostream* os) {
    *os << "code " << int{cell.code} << " attr " << std::hex << int{cell.attr} << std::dec;
}

void PrintTo(const Key& key, std::ostream* os) {
    if (key.is_extended())
        *os << "extended " << int{key.scan};
    else
        *os << "code " << int{key.code};
}

std::string screen_line(const Screen& screen, int line) {
    std::string text = screen.row_codes(line - 1);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

ConsoleRig::ConsoleRig(int starting_mode, bool start) : video(starting_mode) {
    if (start) console.start();
}

std::string ConsoleRig::line(int number) const {
    return screen_line(screen(), number);
}

std::string ConsoleRig::lines(int first, int last) const {
    std::string text;
    for (int n = first; n <= last; ++n) {
        if (n != first) text += '\n';
        text += line(n);
    }
    return text;
}

std::uint8_t ConsoleRig::attr(int line_number, int column) const {
    return screen().at(line_number - 1, column - 1).attr;
}

}  // namespace korvane

namespace korvane {

int ConsoleRig::blips() const {
    int n = 0;
    for (const Tone& t : speaker.tones()) n += t.hertz == Console::blip_high_hertz;
    return n;
}

}  // namespace korvane
