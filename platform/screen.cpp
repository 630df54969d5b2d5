#include "platform/screen.h"

namespace korvane {

namespace {
int width_of_mode(int mode) {
    return (mode == 0 || mode == 1) ? 40 : 80;
}
}  // namespace

Screen::Screen(int mode) : mode_(mode), width_(width_of_mode(mode)) {
    set_mode(mode);
}

void Screen::set_mode(int mode) {
    mode_ = mode;
    width_ = width_of_mode(mode);
    cells_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(width_), Cell{});
    cursor_row = 0;
    cursor_col = 0;
}

void Screen::scroll_up(int top, int bottom, int n, std::uint8_t fill) {
    const int height = bottom - top + 1;
    if (n <= 0 || n >= height) n = height;
    for (int row = top; row <= bottom; ++row) {
        for (int col = 0; col < width_; ++col) {
            const int from = row + n;
            put(row, col, from <= bottom ? at(from, col) : Cell{32, fill});
        }
    }
}

std::string Screen::row_codes(int row) const {
    std::string text;
    text.reserve(static_cast<std::size_t>(width_));
    for (int col = 0; col < width_; ++col) text.push_back(static_cast<char>(at(row, col).code));
    return text;
}

}  // namespace korvane
