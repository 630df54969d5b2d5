// The line editor of read answer: edits one answer of at most 255 bytes at
// the cursor, echoing every stored character into the screen memory through
// the console (wrapping and scrolling as writing one character does).
//
// AnswerBuffer is the model: the bytes, the cursor index and insert mode,
// changed by one small guarded function per edit and never touching the
// screen. LineEditor reads keys, applies them to the model and draws what
// each edit changed. Buffer index i stands on the screen i cells after the
// place where editing began, counting along the lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/console.h"

namespace korvane {

// What an edit changed: the buffer from `from` on must be drawn again, and
// the cells of the buffer's old end (up to `old_length`) blanked where the
// buffer no longer reaches.
struct BufferChange {
    std::size_t from = 0;
    std::size_t old_length = 0;
};

class AnswerBuffer {
public:
    static constexpr std::size_t max_length = 255;

    const std::string& text() const { return text_; }
    std::size_t cursor() const { return cursor_; }
    bool insert_mode() const { return insert_; }

    // Store a typed character at the cursor (overwrite or insert).
    // Nothing when the buffer would grow beyond 255: refused.
    std::optional<BufferChange> store(std::uint8_t code);
    // Store n blanks as typed characters (the tab key). Nothing when the
    // buffer would grow to 255 or more: refused.
    std::optional<BufferChange> store_blanks(std::size_t n);
    // Delete before the cursor (backspace) or under it (del); nothing
    // changes at the start or the end respectively.
    BufferChange delete_before();
    BufferChange delete_under();
    // Shorten the buffer to end at the cursor.
    BufferChange cut_to_end();
    // Empty the buffer; the cursor goes back to the start.
    BufferChange clear();

    void move_left();
    void move_right();
    void move_to_end();
    void toggle_insert() { insert_ = !insert_; }
    void insert_off() { insert_ = false; }

private:
    std::string text_;
    std::size_t cursor_ = 0;
    bool insert_ = false;
};

class LineEditor {
public:
    static constexpr std::size_t max_length = AnswerBuffer::max_length;

    explicit LineEditor(Console& console) : console_(console) {}

    // Edit from the current cursor position until Enter; returns the whole
    // buffer (the cursor stays where Enter left it). Ctrl+C or the break
    // flag do the break stop.
    std::string edit();

    const AnswerBuffer& buffer() const { return buffer_; }

private:
    // Apply one key; true when it ended the editing.
    bool apply(Key key);
    void draw(BufferChange change);
    // The console cursor to where buffer index i stands on the screen.
    void place(std::size_t index);
    // Write one cell of the answer, following the window if it scrolled.
    void put(std::uint8_t code);

    Console& console_;
    AnswerBuffer buffer_;
    // Where editing began, as a cell number counted along the screen from
    // line 1, column 1. A scroll of the window moves it up one line.
    long start_ = 0;
};

}  // namespace korvane
