// What the two record conversions (DOS to WordStar, WordStar to Ventura)
// read and write: a cursor over the input's unread bytes and a sink for
// the output. The interactive program gives them its file slots behind
// these; the batch tool its descriptors, so both run the same conversion
// code and write the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/end_of_text.h"

namespace korvane {

// The input's bytes, shown many at a time. at_end() is the end test, and
// every byte taken comes after one that said false. The unread bytes are
// [begin(), end()); the text ends at the first 26 among them (taking one
// is never allowed), and `readable_behind` bytes 26 follow end(), which
// may be read but not taken, so that a scan stops there as at the end of
// the text. What is shown stays valid until the next at_end().
class InputCursor {
public:
    static constexpr std::size_t readable_behind = 128;

    virtual ~InputCursor() = default;

    // True when the text has ended: the next byte is 26 or there is none.
    // False: at least one byte is unread, and it is not 26. May bring the
    // next bytes (and fail with the input's error).
    bool at_end() {
        if (next_ != end_) [[likely]]
            return *next_ == end_of_text;
        return show_more();
    }
    const std::uint8_t* begin() const { return next_; }
    const std::uint8_t* end() const { return end_; }
    std::size_t size() const { return static_cast<std::size_t>(end_ - next_); }
    // The bytes before `next` (at most end()) are taken.
    void take_to(const std::uint8_t* next) { next_ = next; }

protected:
    // Every shown byte is taken: show the next ones (or none, at the end)
    // with show(), and answer as at_end() does.
    virtual bool show_more() = 0;
    void show(const std::uint8_t* begin, const std::uint8_t* end) {
        next_ = begin;
        end_ = end;
    }

private:
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* end_ = nullptr;
};

// Where a conversion writes. Failures are thrown with the output's error.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void write(std::string_view text) = 0;
    // The text and its line end: 13, 10 in a file; a device completes its
    // own.
    virtual void write_line(std::string_view text) = 0;
    // A device that breaks lines at its width: its column (printable bytes
    // since its last 13). A file has none.
    virtual std::optional<unsigned> device_column() const { return std::nullopt; }
};

}  // namespace korvane
