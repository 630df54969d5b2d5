// Any key sequence through the line editor, on a started console over fake
// video, clock and speaker, with the editing starting anywhere on an 80- or
// 40-column screen full of other text.
//
// Input bytes: [0] bit 0 = 40 columns, bit 1 = through read answer (with a
// prompt) instead of the editor alone; [1] the starting line, [2] the
// starting column; then keys: a byte 1-255 is that character key, a byte 0
// takes the next byte n: n < 17 one of the extended keys the program names,
// 17 the break key pressed during the wait, 18 the break key pressed just
// before the key that follows, anything else an extended key of scan code n.
// The script ends with Enter.
//
// At every key wait the buffer is held against a plain model of the key
// table, the screen must show exactly the buffer from where editing began
// (cells the buffer gave up are blank), and the cursor must stand on the
// buffer's cursor with the shape of its mode. At the end the rest of the
// screen must be as it was, moved up by the window's scrolls, and the error
// blips must be the keys the model refused.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/break_flag.h"
#include "platform/fake/fake_sound.h"
#include "platform/video.h"
#include "runtime/answer.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/line_editor.h"

using namespace korvane;

namespace {

constexpr ExtendedKey named_keys[17] = {
    ExtendedKey::f1,        ExtendedKey::f10,
    ExtendedKey::home,      ExtendedKey::up,
    ExtendedKey::page_up,   ExtendedKey::left,
    ExtendedKey::right,     ExtendedKey::end,
    ExtendedKey::down,      ExtendedKey::page_down,
    ExtendedKey::insert,    ExtendedKey::del,
    ExtendedKey::ctrl_left, ExtendedKey::ctrl_right,
    ExtendedKey::ctrl_end,  ExtendedKey::ctrl_page_down,
    ExtendedKey::ctrl_home,
};

struct Step {
    Key key;
    bool break_during = false;  // no key: the break key is pressed in the wait
    bool break_before = false;  // the break key, then this key
};

std::vector<Step> decode(const std::uint8_t* data, std::size_t size) {
    std::vector<Step> steps;
    bool break_before = false;
    for (std::size_t i = 0; i < size; ++i) {
        Step step;
        if (data[i] != 0) {
            step.key = Key::character(data[i]);
        } else {
            if (++i == size) break;
            const std::uint8_t n = data[i];
            if (n < 17) {
                step.key = Key::extended(named_keys[n]);
            } else if (n == 17) {
                step.break_during = true;
            } else if (n == 18) {
                break_before = true;
                continue;
            } else {
                step.key = Key{0, n};
            }
        }
        step.break_before = break_before;
        break_before = false;
        steps.push_back(step);
    }
    steps.push_back(Step{Key::character(13)});
    return steps;
}

// The key table of the line editor, on the buffer alone. `column` is the
// screen column (from 1) the cursor stands in, which the tab key needs.
struct Model {
    enum class Outcome { go_on, accepted, break_stop };

    std::string text;
    std::size_t cursor = 0;
    bool insert = false;
    int refused = 0;

    Outcome apply(Key key, int column) {
        enum Act { store, tab, back, del, left, right, end, cut, esc, ins, brk, enter, refuse };
        Act act = refuse;
        std::uint8_t code = key.code;
        if (key.is_extended()) {
            if (key.is(ExtendedKey::left))
                act = left;
            else if (key.is(ExtendedKey::right))
                act = right;
            else if (key.is(ExtendedKey::end))
                act = end;
            else if (key.is(ExtendedKey::ctrl_end))
                act = cut;
            else if (key.is(ExtendedKey::insert))
                act = ins;
            else if (key.is(ExtendedKey::del))
                act = del;
            else if (key.is(ExtendedKey::ctrl_page_down)) {
                act = store;
                code = 1;
            }
        } else {
            switch (code) {
            case 13: act = enter; break;
            case 9: act = tab; break;
            case 8: act = back; break;
            case 127: act = del; break;
            case 29: act = left; break;
            case 28: act = right; break;
            case 14: act = end; break;
            case 5: act = cut; break;
            case 27: act = esc; break;
            case 18: act = ins; break;
            case 3: act = brk; break;
            case 2:
            case 6:
            case 10:
            case 11:
            case 12:
            case 30:
            case 31: act = refuse; break;
            default: act = store; break;
            }
        }
        if (act == enter || act == esc || act == left || act == right || act == end || act == cut ||
            act == brk)
            insert = false;
        switch (act) {
        case enter: return Outcome::accepted;
        case brk: return Outcome::break_stop;
        case store:
            if (cursor < text.size() && !insert) {
                text[cursor++] = static_cast<char>(code);
            } else if (text.size() < 255) {
                text.insert(text.begin() + static_cast<long>(cursor++), static_cast<char>(code));
            } else {
                ++refused;
            }
            break;
        case tab: {
            const std::size_t n = static_cast<std::size_t>(8 - column % 8);
            const std::size_t grown = insert ? text.size() + n : std::max(text.size(), cursor + n);
            if (grown > text.size() && grown >= 255) {
                ++refused;
                break;
            }
            for (std::size_t i = 0; i < n; ++i) {
                if (insert || cursor == text.size())
                    text.insert(text.begin() + static_cast<long>(cursor), ' ');
                else
                    text[cursor] = ' ';
                ++cursor;
            }
            break;
        }
        case back:
            if (cursor > 0) text.erase(--cursor, 1);
            break;
        case del:
            if (cursor < text.size()) text.erase(cursor, 1);
            break;
        case left:
            if (cursor > 0) --cursor;
            break;
        case right:
            if (cursor < text.size()) ++cursor;
            break;
        case end: cursor = text.size(); break;
        case cut: text.resize(cursor); break;
        case esc:
            text.clear();
            cursor = 0;
            break;
        case ins: insert = !insert; break;
        case refuse: ++refused; break;
        }
        return Outcome::go_on;
    }
};

constexpr std::uint8_t pattern_attr = 0x07;
constexpr std::uint8_t answer_attr = 0x1F;

Cell pattern_cell(int row, int col) {
    return Cell{static_cast<std::uint8_t>('A' + (row * 7 + col) % 26), pattern_attr};
}

// Screen memory and nothing else: the shared fake keeps a copy of the
// screen at every key wait, which long key scripts cannot afford.
class PlainVideo : public Video {
public:
    explicit PlainVideo(int mode) : mode_(mode), screen_(mode) {}
    int starting_mode() const override { return mode_; }
    Screen& screen() override { return screen_; }
    const Screen& screen() const override { return screen_; }
    void show(Show) override {}
    void restore() override {}

private:
    int mode_;
    Screen screen_;
};

struct Rig {
    explicit Rig(int mode) : video(mode) {}
    BreakFlag flag;
    PlainVideo video;
    FakeClock clock;
    FakeSpeaker speaker{clock};
};

// The script ran out: only read answer may ask for more, after a line that
// held more than one answer.
struct ScriptEnd {};

class ScriptedKeys : public Keyboard {
public:
    ScriptedKeys(BreakFlag& flag, std::vector<Step> steps)
        : flag_(flag), steps_(std::move(steps)) {}

    // Called at each wait, before the key is handed over.
    std::function<void()> at_wait;
    // Called with each key handed over; gives what the key table does.
    std::function<Model::Outcome(Key)> handed;

    // The program must end at once or at the next wait: a break step was
    // reached, or the key table did the break stop.
    bool must_end() const { return must_end_; }
    // The break key was pressed just before the Enter that ended a line.
    bool break_with_enter() const { return break_with_enter_; }

    std::optional<Key> wait_key(const BreakFlag&) override {
        if (at_wait) at_wait();
        if (next_ == steps_.size()) throw ScriptEnd{};
        const Step step = steps_[next_++];
        if (step.break_during) {
            must_end_ = true;
            flag_.raise();
            return std::nullopt;
        }
        const Model::Outcome outcome = handed(step.key);
        if (outcome == Model::Outcome::break_stop) must_end_ = true;
        if (step.break_before) {
            flag_.raise();
            if (outcome == Model::Outcome::accepted)
                break_with_enter_ = true;
            else
                must_end_ = true;
        }
        return step.key;
    }

private:
    BreakFlag& flag_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool must_end_ = false;
    bool break_with_enter_ = false;
};

long cell_of(const Screen& s) {
    return static_cast<long>(s.cursor_row) * s.width() + s.cursor_col;
}

void check_cursor_on_screen(const Screen& s) {
    fuzz::check(s.cursor_row >= 0 && s.cursor_row <= 23, "the cursor left lines 1-24");
    fuzz::check(s.cursor_col >= 0 && s.cursor_col < s.width(), "the cursor left the line");
}

// The break stop: "*Break*" at the start of a line, the cursor after it.
void check_break_stop(const Screen& s) {
    check_cursor_on_screen(s);
    fuzz::check(s.row_codes(s.cursor_row).substr(0, 7) == "*Break*" && s.cursor_col == 7,
                "the break stop did not print *Break* on a line of its own");
}

// The editor alone: model, screen and cursor at every wait.
void edit_alone(const std::vector<Step>& steps, int mode, int row, int col) {
    Rig rig(mode);
    ScriptedKeys keys(rig.flag, steps);
    Console console(rig.video, keys, rig.clock, rig.speaker, rig.flag);
    console.start();
    Screen& screen = rig.video.screen();
    const int width = screen.width();
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < width; ++c) screen.put(r, c, pattern_cell(r, c));
    const Screen original = screen;
    console.set_colours(15, 1);
    console.move_cursor(row + 1, col + 1);
    const long start0 = static_cast<long>(row) * width + col;
    const std::uint64_t scrolls0 = console.scroll_count();

    LineEditor editor(console);
    Model model;
    std::size_t reached = 0;  // the longest the buffer has been
    const auto start_now = [&] {
        return start0 - static_cast<long>(console.scroll_count() - scrolls0) * width;
    };
    const auto check_buffer_cells = [&] {
        const std::string& text = editor.buffer().text();
        const long start = start_now();
        fuzz::check(start >= 0, "the start of the answer scrolled off the screen");
        for (std::size_t i = 0; i < reached; ++i) {
            const long cell = start + static_cast<long>(i);
            const Cell& shown =
                screen.at(static_cast<int>(cell / width), static_cast<int>(cell % width));
            const Cell want = i < text.size()
                                  ? Cell{static_cast<std::uint8_t>(text[i]), answer_attr}
                                  : Cell{32, answer_attr};
            if (!(shown == want))
                fuzz::fail(i < text.size() ? "the screen does not show the buffer"
                                           : "a cell the buffer gave up is not blank",
                           "buffer index " + std::to_string(i) + ": shown code " +
                               std::to_string(shown.code) + " attr " + std::to_string(shown.attr) +
                               ", want code " + std::to_string(want.code) +
                               "\nbuffer: " + fuzz::codes(text));
        }
    };
    keys.at_wait = [&] {
        const AnswerBuffer& b = editor.buffer();
        fuzz::check_bytes(b.text(), model.text, "the buffer differs from the key table");
        fuzz::check(b.cursor() == model.cursor, "the buffer's cursor differs from the key table");
        fuzz::check(b.insert_mode() == model.insert, "insert mode differs from the key table");
        fuzz::check(b.text().size() <= 255, "a buffer of more than 255 bytes");
        reached = std::max(reached, b.text().size());
        check_buffer_cells();
        check_cursor_on_screen(screen);
        fuzz::check(cell_of(screen) == start_now() + static_cast<long>(b.cursor()),
                    "the cursor does not stand on the buffer's cursor");
        fuzz::check(screen.cursor_visible, "the cursor is hidden during a key wait");
        fuzz::check(
            screen.cursor_shape == (b.insert_mode() ? CursorShape::insert : CursorShape::normal),
            "the cursor shape does not show the mode");
    };
    keys.handed = [&](Key key) {
        const long cell = start_now() + static_cast<long>(model.cursor);
        return model.apply(key, static_cast<int>(cell % width) + 1);
    };

    std::string result;
    try {
        result = editor.edit();
    } catch (const ProgramEnd&) {
        fuzz::check(keys.must_end(), "the program ended without a break");
        check_break_stop(screen);
        return;
    } catch (const ScriptEnd&) {
        fuzz::fail("the editor waited for a key after Enter");
    }
    fuzz::check(!keys.must_end(), "a break or Ctrl+C did not end the program");
    fuzz::check_bytes(result, model.text, "the answer returned differs from the key table");
    fuzz::check(!editor.buffer().insert_mode(), "insert mode still on after Enter");
    check_buffer_cells();
    check_cursor_on_screen(screen);

    // Everything outside the cells the buffer reached is as it was, moved
    // up by the scrolls; the rows scrolled in are blank; line 25 is untouched.
    const long start = start_now();
    const int scrolled = static_cast<int>(console.scroll_count() - scrolls0);
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < width; ++c) {
            const long cell = static_cast<long>(r) * width + c;
            if (r < 24 && cell >= start && cell < start + static_cast<long>(reached)) continue;
            Cell want{32, answer_attr};
            if (r == 24)
                want = original.at(24, c);
            else if (r + scrolled < 24)
                want = original.at(r + scrolled, c);
            if (!(screen.at(r, c) == want))
                fuzz::fail("a cell outside the answer changed",
                           "line " + std::to_string(r + 1) + " column " + std::to_string(c + 1) +
                               ": code " + std::to_string(screen.at(r, c).code) + " attr " +
                               std::to_string(screen.at(r, c).attr) + ", want code " +
                               std::to_string(want.code) + " attr " + std::to_string(want.attr));
        }
    }
    int blips = 0;
    for (const Tone& t : rig.speaker.tones()) blips += t.hertz == Console::blip_high_hertz;
    if (blips != model.refused)
        fuzz::fail(
            "error blips differ from the keys refused",
            "expected " + std::to_string(model.refused) + ", actual " + std::to_string(blips));
}

// Through read answer: lines are edited until one holds a single answer.
void through_read_answer(const std::vector<Step>& steps, int mode, int row, int col) {
    Rig rig(mode);
    ScriptedKeys keys(rig.flag, steps);
    Console console(rig.video, keys, rig.clock, rig.speaker, rig.flag);
    console.start();
    console.set_colours(15, 1);
    console.move_cursor(row + 1, col + 1);
    Screen& screen = rig.video.screen();

    Model model;
    std::vector<std::string> lines;  // the lines accepted with Enter
    bool new_line = true;
    // Where the line being edited began. A scroll moves it up a whole line,
    // which leaves the column that the tab key needs as it was.
    long start = 0;
    keys.at_wait = [&] {
        check_cursor_on_screen(screen);
        if (new_line) {
            model = Model{};
            start = cell_of(screen);
            new_line = false;
        }
    };
    keys.handed = [&](Key key) {
        const long cell = start + static_cast<long>(model.cursor);
        const Model::Outcome outcome =
            model.apply(key, static_cast<int>(cell % screen.width()) + 1);
        if (outcome == Model::Outcome::accepted) {
            lines.push_back(model.text);
            new_line = true;
        }
        return outcome;
    };
    const auto asked_again = [&] {
        return !lines.empty() && parse_answer(lines.back()).something_follows;
    };
    try {
        const std::string answer = read_answer(console, "Choose:");
        fuzz::check(!keys.must_end(), "a break or Ctrl+C did not end the program");
        fuzz::check(answer.size() <= 255, "an answer of more than 255 bytes");
        fuzz::check(!lines.empty(), "an answer without a line");
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            fuzz::check(parse_answer(lines[i]).something_follows,
                        "a line with one answer was asked again");
        fuzz::check(!asked_again(), "a line with more than one answer was accepted");
        fuzz::check_bytes(answer, parse_answer(lines.back()).answer,
                          "read answer returned another answer");
        fuzz::check(screen.cursor_col == 0, "read answer did not end the line");
    } catch (const ProgramEnd&) {
        fuzz::check(keys.must_end() || (keys.break_with_enter() && asked_again()),
                    "the program ended without a break");
        check_break_stop(screen);
    } catch (const ScriptEnd&) {
        fuzz::check(asked_again(), "read answer asked for a line after a single answer");
    }
    check_cursor_on_screen(screen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int mode = (data[0] & 1) ? 1 : 3;
    const int width = mode == 1 ? 40 : 80;
    const int row = data[1] % 24;
    const int col = data[2] % width;
    const std::vector<Step> steps = decode(data + 3, size - 3);
    if (data[0] & 2)
        through_read_answer(steps, mode, row, col);
    else
        edit_alone(steps, mode, row, col);
    return 0;
}
