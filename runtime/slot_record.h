// The record of a file slot: its bytes and the room behind them, where
// reading stands in them (the next byte) and how many they hold (the fill).
// Reading, it holds a window of records that one block read brought;
// writing, one record.
// And RecordCursor, the small view of it that shows a reader an input
// slot's unread bytes many at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/disk.h"
#include "runtime/end_of_text.h"

namespace korvane {

// A byte of a slot's record. It is not a character type, so storing one
// changes no counter and no pointer as far as the compiler knows: after a
// one-byte write it need not read the state of the slots again.
enum class RecordByte : std::uint8_t {};

class RecordCursor;

// `count` bytes from `from` to `to`, inline: a text written to a record is
// a line or less, and a library call per line costs more than its copy.
// Stores to `to` change nothing but its bytes as far as anyone knows.
inline void copy_to_record(RecordByte* to, const char* from, std::size_t count) {
    auto* out = reinterpret_cast<std::uint8_t*>(to);
#if defined(__SSE2__)
    if (count >= 16) {
        // 16 bytes at a time, the last step ending at the text's end.
        for (std::size_t i = 0; i + 16 < count; i += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 16)));
        return;
    }
#endif
    if (count >= 8) {
        std::uint64_t head;
        std::uint64_t tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + count - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + count - 8, &tail, 8);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) to[i] = static_cast<RecordByte>(from[i]);
}

// Where the next fetch reads (the next byte) means one of three things:
//
//   below the fill   bytes of the records from there on are unread
//   the fill         the records are used up: the next fetch reads first
//                    (used_up, the window's size, before the first read)
//   no_text          (the window and its room) the slot holds no record
//                    to read (output, device, shut)
//
// The sentinel: the byte at the next byte is 26 (the end-of-text byte)
// whenever there is nothing to read there, so one look tells a fast read
// that it may go on. It holds because the room behind the records of a
// reading slot (the `room_behind` bytes from the fill on) is all bytes 26,
// and so is the room behind a full window, which only a read writes (from
// begin_reading on), and the byte at no_text is 26 on every record, which
// nothing ever writes. A scan of the records' bytes stops in the room as
// at the end of the text. sentinel_holds() is the check.
//
// Writing, `room` is the most the record holds (128 on an open disk output
// slot, 0 on every other slot, so that inline writes test it alone).
class SlotRecord {
public:
    // 8 KiB: a block read for 64 records, and a cursor over all of them.
    static constexpr std::size_t window_records = 64;
    static constexpr std::size_t window = window_records * record_size;
    static constexpr std::size_t room_behind = record_size;
    static constexpr std::uint32_t used_up = window;
    static constexpr std::uint32_t no_text = window + room_behind;

    // The bytes are left as they are: each part is written before it is
    // read (a read record, the room marked, a record filled by writes), so
    // that a slot that is never opened costs no more than its place. For
    // the same reason a copy, which only resetting a slot makes, carries
    // the state of the record but not its bytes.
    SlotRecord() { bytes_[no_text] = RecordByte{end_of_text}; }
    SlotRecord(const SlotRecord& other) : fill(other.fill), room(other.room), next_(other.next_) {
        bytes_[no_text] = RecordByte{end_of_text};
    }
    SlotRecord& operator=(const SlotRecord& other) {
        fill = other.fill;
        room = other.room;
        next_ = other.next_;
        return *this;
    }

    // Bytes in the record, 0-128 (reading, in the window's records). Wider than a byte for the same
    // reason as RecordByte, and whole words: the processor forwards those from store to load
    // fastest.
    std::uint32_t fill = 0;
    std::uint32_t room = 0;

    RecordByte* data() { return bytes_.data(); }
    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(bytes_.data()); }
    const std::uint8_t* bytes() const {
        return reinterpret_cast<const std::uint8_t*>(bytes_.data());
    }

    // ---------------------------------------------------------- reading
    // The room behind a full window filled with bytes 26 and the window
    // used up: the next fetch reads the first records.
    void begin_reading() {
        mark_end(window);
        fill = used_up;
        next_ = used_up;
    }
    // `count` records (1 to window_records) have been read into the bytes:
    // the room behind them is made bytes 26, and reading starts at their
    // front.
    void records_read(std::size_t count) {
        fill = static_cast<std::uint32_t>(count * record_size);
        if (fill < window) mark_end(fill);
        next_ = 0;
    }
    // The text has ended for good.
    void end_text() {
        fill = 0;
        next_ = used_up;
    }
    // The byte at the next byte: 26 where nothing is to be read.
    std::uint8_t next_byte() const { return bytes()[next_]; }
    bool has_unread() const { return next_ < fill; }
    std::size_t unread() const { return has_unread() ? fill - next_ : 0; }
    const std::uint8_t* unread_begin() const { return bytes() + next_; }
    // `count` unread bytes are read (at most unread()); one is given back.
    void take(std::size_t count) { next_ = static_cast<std::uint32_t>(next_ + count); }
    void give_back_one() { --next_; }
    // The unread rest of the record; empty where the record has none.
    RecordCursor cursor();

    bool sentinel_holds() const;

private:
    friend class RecordCursor;
    void mark_end(std::size_t at) {
        for (std::size_t i = at; i < at + room_behind; ++i) bytes_[i] = RecordByte{end_of_text};
    }

    // The window (writing: the record), then the room behind the window,
    // then the byte at no_text.
    alignas(64) std::array<RecordByte, window + room_behind + 1> bytes_;
    std::uint32_t next_ = no_text;
};

// What a converter reading an input slot byte after byte is handed: the
// unread rest of the current record, that is the bytes that the next end
// tests, each followed by a one-byte read, would give without reading a
// record, up to the first 26 (which ends the text: the cursor shows the
// bytes behind it, but taking one is never allowed). `readable_behind`
// bytes 26 follow end() and may be read as well, so that a scan stops
// there as at the end of the text. take_to(p) counts the bytes before p as
// taken, as that many end tests and reads would. Valid until the slot's
// next end test, read or close.
class RecordCursor {
public:
    static constexpr std::size_t readable_behind = SlotRecord::room_behind;

    const std::uint8_t* begin() const { return begin_; }
    const std::uint8_t* end() const { return end_; }
    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
    bool empty() const { return begin_ == end_; }
    void take_to(const std::uint8_t* next) {
        record_->next_ = static_cast<std::uint32_t>(next - record_->bytes());
    }

private:
    friend class SlotRecord;
    const std::uint8_t* begin_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    SlotRecord* record_ = nullptr;
};

inline RecordCursor SlotRecord::cursor() {
    RecordCursor c;
    if (!has_unread()) return c;
    c.begin_ = bytes() + next_;
    c.end_ = bytes() + fill;
    c.record_ = this;
    return c;
}

inline bool SlotRecord::sentinel_holds() const {
    if (bytes()[no_text] != end_of_text) return false;
    if (next_ == no_text) return true;
    // Behind the unread records, or from the next byte on when there are none.
    const std::size_t text_end = has_unread() ? fill : next_;
    for (const std::size_t end : {text_end, window}) {
        for (std::size_t i = end; i < end + room_behind; ++i) {
            if (bytes()[i] != end_of_text) return false;
        }
    }
    return true;
}

}  // namespace korvane
