// The PC text screen as a plain value: 25 lines of W cells (character code
// and attribute byte), the cursor and its shape, the border colour and the
// video mode. No terminal code lives here; the host renders this value, tests
// compare it.
//
// Coordinates inside the program are 0-based: row 0..24, column 0..W-1.
// The console converts to the 1-based lines and columns of its interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

struct Cell {
    std::uint8_t code = 32;    // code page 437 character code
    std::uint8_t attr = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink
    friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape : std::uint8_t {
    normal,  // underline: scan lines 6-7 (11-12 in mode 7)
    insert,  // half-height block: scan lines 4-7 (4-12 in mode 7)
};

class Screen {
public:
    static constexpr int rows = 25;

    // Video modes 0 and 1 are 40 columns wide, every other mode 80.
    explicit Screen(int mode = 3);

    int mode() const { return mode_; }
    int width() const { return width_; }

    // Setting a mode clears every cell to a blank in attribute 07h and puts
    // the cursor home, as the PC's mode set does.
    void set_mode(int mode);

    const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
    void put(int row, int col, Cell cell) { cells_[index(row, col)] = cell; }

    // Scroll rows top..bottom (inclusive, full width) up by n lines, filling
    // the freed rows with blanks in `fill`; n == 0 blanks the whole window.
    void scroll_up(int top, int bottom, int n, std::uint8_t fill);

    int cursor_row = 0;
    int cursor_col = 0;
    CursorShape cursor_shape = CursorShape::normal;
    bool cursor_visible = false;
    int border = 0;

    // The characters of one row as bytes (codes), trailing blanks kept.
    std::string row_codes(int row) const;

    friend bool operator==(const Screen&, const Screen&) = default;

private:
    std::size_t index(int row, int col) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(col);
    }

    int mode_;
    int width_;
    std::vector<Cell> cells_;
};

}  // namespace korvane
