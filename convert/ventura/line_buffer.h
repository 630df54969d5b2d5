// The line that the WordStar-to-Ventura byte filter is building, of any
// length, in bounded memory.
//
// A line closed by a line end is finished (soft hyphens, dot-command test)
// before it is written; the line that the end of the input cuts off is
// written exactly as built. Which of the two a line is becomes known only
// at its end, and the two forms differ only where a soft hyphen has two
// bytes after it, in the last byte, and in a dot-command head. So:
//
//   line fits in memory          held whole, written in one write_line
//   longer, no such difference   all but its last two bytes written ahead
//                                (the same bytes in both forms)
//   longer, forms differ         the rest kept raw in an unnamed temporary
//                                file, played back in the right form
//
// Written ahead or played back, the output bytes are those of one
// write_line of the whole line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "convert/conversion_io.h"
#include "convert/conversions.h"
#include "convert/ventura/line_finishing.h"
#include "convert/ventura/ventura_tables.h"
#include "runtime/error.h"

namespace korvane {

class LineBuffer {
public:
    LineBuffer(TextSink& output, const DotCommandTable& dot_commands, char soft_hyphen,
               std::size_t memory_limit);
    ~LineBuffer();
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    void append(char byte) {
        if (byte == soft_hyphen_) note_soft_hyphen(data_.get() + size_);
        data_[size_++] = byte;
        if (size_ == limit_) [[unlikely]]
            make_room();
    }
    void append(std::string_view tag) {
        for (char byte : tag) append(byte);
    }

    // The byte filter appends its common bytes through a cursor that it
    // keeps in its own registers: `end()` is where the next byte goes, the
    // cursor is given back with `set_end()` before any other call, and at
    // `limit()` it must be given back and `make_room()` called. The
    // `store_room` bytes from the cursor on may always be written (vector
    // stores), even past `limit()`; only the cursor says what the line
    // holds.
    // A soft hyphen appended through the cursor is noted at its place
    // before the cursor passes it.
    static constexpr std::size_t store_room = 64;
    char* end() { return data_.get() + size_; }
    char* limit() { return data_.get() + limit_; }
    void set_end(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void note_soft_hyphen(const char* at) {
        if (first_soft_hyphen_ == none) {
            first_soft_hyphen_ = static_cast<std::size_t>(at - data_.get());
        }
    }
    void make_room();

    // The line closed by a line end: finished, then written with its line
    // end and reported, or left out as a dot command. The buffer is empty
    // afterwards.
    void finish(const LineWritten& line_written) {
        finish(line_written, finish_whole_line_soft_hyphens);
    }
    // The same, where the soft-hyphen rules on a line held whole are done
    // by `rules(line, size, front, soft_hyphen)`: the line's `size` bytes
    // at `line`, whose first soft hyphen is at `front`, as
    // finish_soft_hyphens leaves them; it gives their new size, and it may
    // store `store_room` bytes past its place in the line.
    template <class SoftHyphenRules>
    void finish(const LineWritten& line_written, const SoftHyphenRules& rules) {
        if (mode_ != Mode::whole) [[unlikely]] {
            finish_any(line_written);
            return;
        }
        // The usual line: whole and not a dot command.
        if (first_soft_hyphen_ != none) {
            size_ = rules(data_.get(), size_, first_soft_hyphen_, soft_hyphen_);
        }
        const std::string_view line(data_.get(), size_);
        const bool written =
            !may_be_ventura_dot_command(line) || !is_ventura_dot_command(line, dot_commands_);
        if (written) at(Statement::ws_write_finished_line, [&] { output_.write_line(line); });
        size_ = 0;
        first_soft_hyphen_ = none;
        if (written && line_written) line_written();
    }
    // The line that the end of the input cut off: written as built, with a
    // line end.
    void write_last();

private:
    enum class Mode : std::uint8_t {
        whole,          // the line so far is all in `data_`
        written_ahead,  // its front is written; `data_` holds the rest, 2 bytes or more
        kept_in_file,   // its front (maybe nothing) is written; the spill file
                        // and then `data_` hold the rest, raw
    };

    void finish_any(const LineWritten& line_written);
    void write_ahead(std::size_t count);
    void spill(const char* bytes, std::size_t count);
    bool play_back(bool finished);
    void put_finished(const char* bytes, std::size_t count);
    void put(const char* bytes, std::size_t count);
    void end_output_line();
    void reset() {
        size_ = 0;
        first_soft_hyphen_ = none;
        if (mode_ != Mode::whole) reset_long_line();
    }
    void reset_long_line();

    TextSink& output_;
    const DotCommandTable& dot_commands_;
    const char soft_hyphen_;
    const std::size_t limit_;
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;  // below limit_ between calls
    Mode mode_ = Mode::whole;
    // While the line is whole: where its first soft hyphen is, if it has
    // one. Finishing the line starts there instead of searching for it.
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t first_soft_hyphen_ = none;

    // The front of a long line already written contains no soft hyphen and
    // is not a dot command.
    bool front_written_ = false;
    std::uint64_t spilled_ = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> spill_file_{nullptr, &std::fclose};
    std::unique_ptr<char[]> play_buffer_;

    // Playing back a finished line whose head is still to be judged.
    std::string head_;
    bool head_judged_ = false;
    bool left_out_ = false;

    // A device output breaks a text that does not start at column 0;
    // pieces are cut where the column comes back to 0.
    bool device_output_ = false;
    std::string device_pending_;
};

}  // namespace korvane
