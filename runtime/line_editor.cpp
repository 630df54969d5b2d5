// The line editor: the key table, the edits on the answer buffer, and the
// drawing of each edit through the console.
//
// The keys, as the PC keyboard gives them (character code, or 0 and a scan
// code for an extended key):
//
//   13             accept the whole buffer
//   9              blanks to the next screen column that is a multiple of 8
//   8              delete before the cursor
//   127, Del       delete under the cursor
//   29, Left       cursor left          28, Right   cursor right
//   14, End        cursor to the end    5, Ctrl+End cut from the cursor
//   27             empty the buffer     18, Ins     toggle insert mode
//   3              break stop
//   2 6 10 11 12 30 31 and every other extended key: refused (error blip)
//   every other code 1-255, and Ctrl+PgDn as code 1: stored
#include "runtime/line_editor.h"

#include <algorithm>

namespace korvane {

namespace {

enum class Action : std::uint8_t {
    accept,
    store,
    tab,
    delete_before,
    delete_under,
    left,
    right,
    end,
    cut,
    escape,
    toggle_insert,
    break_stop,
    refuse,
};

struct Keystroke {
    Action action;
    std::uint8_t code = 0;  // the character stored, for Action::store
};

Keystroke keystroke(Key key) {
    if (key.is_extended()) {
        switch (static_cast<ExtendedKey>(key.scan)) {
        case ExtendedKey::left: return {Action::left};
        case ExtendedKey::right: return {Action::right};
        case ExtendedKey::end: return {Action::end};
        case ExtendedKey::ctrl_end: return {Action::cut};
        case ExtendedKey::insert: return {Action::toggle_insert};
        case ExtendedKey::del: return {Action::delete_under};
        case ExtendedKey::ctrl_page_down: return {Action::store, 1};
        default: return {Action::refuse};
        }
    }
    switch (key.code) {
    case 13: return {Action::accept};
    case 9: return {Action::tab};
    case 8: return {Action::delete_before};
    case 127: return {Action::delete_under};
    case 29: return {Action::left};
    case 28: return {Action::right};
    case 14: return {Action::end};
    case 5: return {Action::cut};
    case 27: return {Action::escape};
    case 18: return {Action::toggle_insert};
    case 3: return {Action::break_stop};
    case 2:
    case 6:
    case 10:
    case 11:
    case 12:
    case 30:
    case 31: return {Action::refuse};
    default: return {Action::store, key.code};
    }
}

}  // namespace

// ---- the answer buffer ----------------------------------------------------

std::optional<BufferChange> AnswerBuffer::store(std::uint8_t code) {
    const std::size_t old_length = text_.size();
    const char c = static_cast<char>(code);
    if (cursor_ < text_.size() && !insert_) {
        text_[cursor_] = c;
    } else {
        if (text_.size() >= max_length) return std::nullopt;
        text_.insert(cursor_, 1, c);
    }
    const std::size_t from = cursor_++;
    return BufferChange{from, old_length};
}

std::optional<BufferChange> AnswerBuffer::store_blanks(std::size_t n) {
    const std::size_t old_length = text_.size();
    const std::size_t new_length = insert_ ? old_length + n : std::max(old_length, cursor_ + n);
    if (new_length > old_length && new_length >= max_length) return std::nullopt;
    if (insert_) {
        text_.insert(cursor_, n, ' ');
    } else {
        text_.resize(new_length, ' ');
        std::fill_n(text_.begin() + static_cast<std::ptrdiff_t>(cursor_), n, ' ');
    }
    const std::size_t from = cursor_;
    cursor_ += n;
    return BufferChange{from, old_length};
}

BufferChange AnswerBuffer::delete_before() {
    const std::size_t old_length = text_.size();
    if (cursor_ == 0) return BufferChange{old_length, old_length};
    text_.erase(--cursor_, 1);
    return BufferChange{cursor_, old_length};
}

BufferChange AnswerBuffer::delete_under() {
    const std::size_t old_length = text_.size();
    if (cursor_ == old_length) return BufferChange{old_length, old_length};
    text_.erase(cursor_, 1);
    return BufferChange{cursor_, old_length};
}

BufferChange AnswerBuffer::cut_to_end() {
    const std::size_t old_length = text_.size();
    text_.resize(cursor_);
    return BufferChange{cursor_, old_length};
}

BufferChange AnswerBuffer::clear() {
    const std::size_t old_length = text_.size();
    text_.clear();
    cursor_ = 0;
    return BufferChange{0, old_length};
}

void AnswerBuffer::move_left() {
    if (cursor_ > 0) --cursor_;
}

void AnswerBuffer::move_right() {
    if (cursor_ < text_.size()) ++cursor_;
}

void AnswerBuffer::move_to_end() {
    cursor_ = text_.size();
}

// ---- the editor -----------------------------------------------------------

std::string LineEditor::edit() {
    buffer_ = AnswerBuffer{};
    start_ = static_cast<long>(console_.cursor_line() - 1) * console_.width() +
             (console_.cursor_column() - 1);
    for (;;) {
        const CursorShape shape = buffer_.insert_mode() ? CursorShape::insert : CursorShape::normal;
        if (apply(console_.wait_key(shape))) return buffer_.text();
    }
}

bool LineEditor::apply(Key key) {
    const Keystroke k = keystroke(key);
    std::optional<BufferChange> change;
    switch (k.action) {
    case Action::accept: buffer_.insert_off(); return true;
    case Action::store: change = buffer_.store(k.code); break;
    case Action::tab: {
        const auto column = static_cast<std::size_t>(console_.cursor_column());
        change = buffer_.store_blanks(8 - column % 8);
        break;
    }
    case Action::delete_before: change = buffer_.delete_before(); break;
    case Action::delete_under: change = buffer_.delete_under(); break;
    case Action::left:
        buffer_.insert_off();
        buffer_.move_left();
        place(buffer_.cursor());
        return false;
    case Action::right:
        buffer_.insert_off();
        buffer_.move_right();
        place(buffer_.cursor());
        return false;
    case Action::end:
        buffer_.insert_off();
        buffer_.move_to_end();
        place(buffer_.cursor());
        return false;
    case Action::cut:
        buffer_.insert_off();
        change = buffer_.cut_to_end();
        break;
    case Action::escape:
        buffer_.insert_off();
        change = buffer_.clear();
        break;
    case Action::toggle_insert: buffer_.toggle_insert(); return false;
    case Action::break_stop: buffer_.insert_off(); console_.break_stop();
    case Action::refuse: break;
    }
    if (change) {
        draw(*change);
    } else {
        console_.error_blip();
    }
    return false;
}

void LineEditor::draw(BufferChange change) {
    const std::string& text = buffer_.text();
    const std::size_t end = std::max(text.size(), change.old_length);
    for (std::size_t i = change.from; i < end; ++i) {
        place(i);
        put(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 32);
    }
    place(buffer_.cursor());
}

void LineEditor::place(std::size_t index) {
    const long width = console_.width();
    const long cell = std::max(start_ + static_cast<long>(index), 0L);
    console_.move_cursor(static_cast<int>(cell / width) + 1, static_cast<int>(cell % width) + 1);
}

void LineEditor::put(std::uint8_t code) {
    const std::uint64_t scrolls = console_.scroll_count();
    console_.write_char(code);
    start_ -= static_cast<long>(console_.scroll_count() - scrolls) * console_.width();
}

}  // namespace korvane
