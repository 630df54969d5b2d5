// Sequential text files on numbered slots 1-127: disk files through the
// Disk record services, and the devices KYBD, SCRN, CAS1, COM1, COM2 and
// LPT1-LPT3. Every failure throws Error with its number (no status codes).
//
// Disk files are read and written in 128-byte records. The text of a file
// ends at its first byte 26 or after its last record; an output file is
// closed with one byte 26 and its last record completed with bytes 0.
//
// The keyboard device opens for input but holds no text: its reads deliver
// the end at once (the program never converts from the keyboard). SCRN
// writes to the ScreenDevice, LPT1-LPT3 to the PrinterPort; CAS1, COM1 and
// COM2 are never available.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/disk.h"
#include "platform/printer_port.h"
#include "runtime/file_names.h"
#include "runtime/screen_device.h"

namespace korvane {

enum class SlotMode : std::uint8_t { shut = 0, input = 1, output = 2 };

// A byte of a slot's record. It is not a character type, so storing one
// changes no counter and no pointer as far as the compiler knows: after a
// one-byte write it need not read the state of the slots again.
enum class RecordByte : std::uint8_t {};

struct FileSlot {
    std::uint8_t number = 0;
    // In the open list; until its opening has succeeded (and again after a
    // full disk) a listed slot is shut.
    bool listed = false;
    std::uint64_t opened = 0;  // place in the open list: later is nearer its head
    SlotMode mode = SlotMode::shut;
    std::uint8_t drive = 0;
    FcbName name{};
    std::uint32_t next_record = 0;
    // 0-128. Wider than a byte for the same reason as RecordByte, and
    // whole words: the processor forwards those from store to load fastest.
    std::uint32_t bytes_in_buffer = 0;
    // Where the next fetch reads in the buffer: 0-127 while bytes of the
    // record are unread, 128 when it is used up; on a slot that holds no
    // record to read, `no_text`. The byte there is 26 whenever there is
    // nothing to read, so one look tells a fast read that it may go on.
    static constexpr std::uint32_t no_text = 2 * record_size;
    std::uint32_t next_byte = no_text;
    // What the record of an open disk output slot holds (128), and 0 on
    // every other slot: the inline writes test this alone.
    std::uint32_t record_room = 0;
    Device device = Device::disk;
    std::uint8_t width = 255;
    // Printable bytes since the last 13, kept on device slots only: a disk
    // slot's width is 255, so nothing ever looks at its column.
    std::uint8_t column = 0;
    // The record, then room behind it. On an input slot nothing writes
    // the room: it holds bytes 26 (the end-of-text byte), so that a scan
    // of the record's bytes can stop behind them as at the end of the
    // text, and a 32-byte load may start at any byte of the record. On an
    // output slot it takes what a write brings past the record, until the
    // record has gone out.
    // At `no_text`, behind the room, one more byte 26 that nothing writes.
    static constexpr std::size_t room_behind = record_size;
    alignas(16) std::array<RecordByte, record_size + room_behind + 1> buffer = [] {
        std::array<RecordByte, record_size + room_behind + 1> b{};
        b[no_text] = RecordByte{26};
        return b;
    }();
    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(buffer.data()); }
    const std::uint8_t* bytes() const {
        return reinterpret_cast<const std::uint8_t*>(buffer.data());
    }
    std::size_t bytes_unread() const {
        return next_byte < record_size ? record_size - next_byte : 0;
    }
    std::optional<Disk::Handle> file;  // the platform file of a disk slot
};

class FileSlots {
public:
    // `screen` may be null where there is no console (SCRN is then 68).
    FileSlots(Disk& disk, PrinterPort& printers, ScreenDevice* screen);
    ~FileSlots();
    FileSlots(const FileSlots&) = delete;
    FileSlots& operator=(const FileSlots&) = delete;

    // Program start: every installed printer is made ready.
    void make_printers_ready();

    void open_input(int slot, std::string_view name);
    // Replaces the file of that name. A name holding "?" or "*" is refused
    // (52), and so is a file that an open slot holds under any name (55).
    void open_output(int slot, std::string_view name);

    bool end_test(int slot) {
        FileSlot& s = slot_fast(slot);
        if (s.bytes()[s.next_byte] != end_of_text_byte) [[likely]]
            return false;
        if (s.next_byte < record_size) return true;
        // The next record of an input disk slot.
        if (s.bytes_in_buffer == record_size && s.mode == SlotMode::input &&
            s.device == Device::disk) {
            read_record(s);
            if (s.next_byte < record_size) return s.bytes()[0] == end_of_text_byte;
        }
        return end_test_slow(slot);
    }
    std::string line_read(int slot);
    // Same as line_read, into a caller's string (no allocation once it has
    // grown to 255).
    void line_read(int slot, std::string& line);
    // Same as line_read, into a caller's array; returns the line's length.
    // The bytes after the line are scratch space of the read (vector
    // stores run past the line), hence the room beyond 255.
    static constexpr std::size_t line_room = 255 + 32;
    std::size_t line_read(int slot, std::span<char, line_room> line) {
        FileSlot& s = slot_fast(slot);
        if (s.next_byte >= record_size) return line_read_slow(slot, line.data());
        // The usual line: ordinary bytes, then 13 and 10, all in the
        // record; else the line goes on where this run stops. The run ends
        // in the record: the room behind it starts with a 26.
        const std::uint8_t* p = s.bytes() + s.next_byte;
        const std::size_t run = copy_ordinary(p, record_size, line.data());
        if (p[run] == 13 && p[run + 1] == 10) {
            s.next_byte = static_cast<std::uint32_t>(s.next_byte + run + 2);
            return run;
        }
        s.next_byte = static_cast<std::uint32_t>(s.next_byte + run);
        return line_read_from(s, line.data(), run);
    }
    std::string byte_read(int count, int slot);
    // byte_read with a count of 1, as a code (26 at and after the end).
    std::uint8_t read_one_byte(int slot) {
        FileSlot& s = slot_fast(slot);
        const std::uint8_t b = s.bytes()[s.next_byte];
        if (b != end_of_text_byte) [[likely]] {
            ++s.next_byte;
            return b;
        }
        return read_one_byte_slow(slot);
    }

    // For a converter that reads an input slot byte after byte: the bytes
    // that the next end tests, each followed by read_one_byte, would give
    // without reading a record, that is the unread rest of the current
    // record up to its first 26. Empty when the next end test has to read a
    // record or meets the end, and on any slot but an input disk slot.
    // take_unread(slot, n), n at most that many, then counts as n such
    // pairs of calls.
    std::span<const std::uint8_t> unread_text(int slot) {
        const UnreadRecord rest = unread_record(slot);
        if (rest.empty()) return {};
        const void* end = std::memchr(rest.begin(), end_of_text_byte, rest.size());
        return {rest.begin(), end != nullptr ? static_cast<const std::uint8_t*>(end) : rest.end()};
    }
    // The same without looking for the end of the text, for a converter
    // that scans the bytes anyway and stops at a 26 itself (taking one is
    // never allowed): the whole unread rest of the current record, which
    // is followed by FileSlot::room_behind bytes 26 that may be read (a
    // scan meets one there as at the end of the text). take_to(p) counts the
    // bytes before p as taken, as take_unread does, without looking the
    // slot up again. Valid until the slot's next end test, read or close.
    class UnreadRecord {
    public:
        const std::uint8_t* begin() const { return begin_; }
        const std::uint8_t* end() const { return end_; }
        std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
        bool empty() const { return begin_ == end_; }
        void take_to(const std::uint8_t* next) {
            *next_byte_ = static_cast<std::uint32_t>(next - (end_ - record_size));
        }

    private:
        friend class FileSlots;
        const std::uint8_t* begin_ = nullptr;
        const std::uint8_t* end_ = nullptr;
        std::uint32_t* next_byte_ = nullptr;
    };
    UnreadRecord unread_record(int slot) {
        UnreadRecord rest;
        FileSlot& s = slot_fast(slot);
        if (s.next_byte >= record_size) return rest;
        rest.end_ = s.bytes() + record_size;
        rest.begin_ = s.bytes() + s.next_byte;
        rest.next_byte_ = &s.next_byte;
        return rest;
    }
    void take_unread(int slot, std::size_t count) {
        FileSlot& s = slot_fast(slot);
        if (count > s.bytes_unread()) throw std::logic_error("take_unread");
        if (count > 0) s.next_byte = static_cast<std::uint32_t>(s.next_byte + count);
    }

    void write_text(int slot, std::string_view text) {
        FileSlot& s = slot_fast(slot);
        // (An empty text goes the long way: nothing to write, but the
        // slot's errors all the same.)
        if (s.bytes_in_buffer + text.size() - 1 < s.record_room) [[likely]] {
            put_bytes(s, text);
            s.bytes_in_buffer = static_cast<std::uint32_t>(s.bytes_in_buffer + text.size());
            return;
        }
        write_text_slow(slot, text);
    }
    // write_text of a one-byte text.
    void write_text(int slot, char byte) {
        FileSlot& s = slot_fast(slot);
        if (s.bytes_in_buffer < s.record_room) [[likely]] {
            s.buffer[s.bytes_in_buffer] = static_cast<RecordByte>(byte);
            ++s.bytes_in_buffer;
            return;
        }
        write_byte_slow(slot, byte);
    }
    // The text and the line end: 13, 10 on a disk slot, 13 on a device.
    void write_line(int slot, std::string_view text) {
        FileSlot& s = slot_fast(slot);
        if (s.record_room != 0) {
            if (s.bytes_in_buffer + text.size() + 2 <= s.record_room) {
                put_bytes(s, text);
                RecordByte* end = s.buffer.data() + s.bytes_in_buffer + text.size();
                end[0] = RecordByte{13};
                end[1] = RecordByte{10};
                s.bytes_in_buffer = static_cast<std::uint32_t>(s.bytes_in_buffer + text.size() + 2);
            } else {
                write_line_to_disk(s, text);
            }
            return;
        }
        write_line_slow(slot, text);
    }

    // write_text and write_line for a text that may be read on up to
    // `padded_text` bytes from its start, however short it is: a text of
    // up to a record goes into the record in whole vectors, without
    // branches on its length.
    static constexpr std::size_t padded_text = record_size;
    void write_padded_text(int slot, std::string_view text) {
        FileSlot& s = slot_fast(slot);
        if (s.record_room != 0 && text.size() <= padded_text) {
            put_padded(s, text.data(), text.size(), false);
            return;
        }
        write_text_slow(slot, text);
    }
    void write_padded_line(int slot, std::string_view text) {
        FileSlot& s = slot_fast(slot);
        if (s.record_room != 0 && text.size() + 2 <= padded_text) {
            put_padded(s, text.data(), text.size(), true);
            return;
        }
        write_line_slow(slot, text);
    }

    // A slot that is not open: nothing. A fault in the last record write
    // leaves the slot open; a fault in the platform close does not.
    void close(int slot);
    // Most recently opened first; every slot is tried, the first error is
    // raised after the last.
    void close_all();

    bool is_open(int slot) const;
    // The open slot of that number, for tests and the same-file test.
    const FileSlot* find(int slot) const;

private:
    static constexpr std::uint8_t end_of_text_byte = 26;
    static constexpr std::size_t line_limit = 255;

    // The line read's pieces: the run of ordinary bytes at p (at most
    // `most`) copied to `to`, its length returned (reading and writing 32
    // bytes past it); the rest of a line of `size` bytes so far, whose
    // next byte is the next fetch's; a line read that cannot start with a
    // run.
    static std::size_t copy_ordinary(const std::uint8_t* p, std::size_t most, char* to);
    std::size_t line_read_from(FileSlot& s, char* line, std::size_t size);
    std::size_t line_read_slow(int slot, char* line);

    // The conversions test, read and write their slots byte after byte: the
    // common case is answered here, inline, and everything else (a record
    // to read or write, the end of the text, a device, an error) goes the
    // long way. Only an open disk input slot has bytes unread, and only an
    // open disk output slot has record room; a number outside 1-127 gives
    // slot 0, which is never opened. The slots sit in this object, so a
    // constant slot number is a constant place in it.
    FileSlot& slot_fast(int slot) {
        return slots_[static_cast<unsigned>(slot - 1) < 127 ? static_cast<std::size_t>(slot) : 0];
    }
    bool end_test_slow(int slot);
    std::uint8_t read_one_byte_slow(int slot);
    void write_text_slow(int slot, std::string_view text);
    [[gnu::noinline]] void write_byte_slow(int slot, char byte) {
        write_text_slow(slot, std::string_view(&byte, 1));
    }
    void write_line_slow(int slot, std::string_view text);

    void open(int slot, std::string_view name, SlotMode direction);
    void open_disk_input(FileSlot& s);
    void open_disk_output(FileSlot& s);

    // The open slot of that number; a shut one is discarded on the way.
    FileSlot* lookup(int slot);
    // Out of the open list, back to a slot that was never opened.
    void erase(FileSlot& s);

    // One byte of an input slot, or -1 for "end" (the end-of-text byte).
    int fetch(FileSlot& s);
    void read_record(FileSlot& s);
    // The buffer goes out as the record at next record.
    void write_out(FileSlot& s);
    // A full disk: the platform file is closed at once and the slot shut.
    [[noreturn]] void shut_by_full_disk(FileSlot& s);
    void close_slot(FileSlot& s);

    FileSlot& writable(int slot);
    void write(FileSlot& s, std::string_view text);
    void write_to_disk(FileSlot& s, const char* bytes, std::size_t count);
    void write_line_to_disk(FileSlot& s, std::string_view text);
    // The record takes the text (and a line end) in one piece, and the
    // room behind it what goes past it; when the record is full and a byte
    // has come after it, the record goes out and the room's bytes move to
    // its front, as if they had come one by one.
    void put_padded(FileSlot& s, const char* bytes, std::size_t count, bool line_end) {
        static_assert(padded_text + record_size <= record_size + FileSlot::room_behind);
        RecordByte* to = s.buffer.data() + s.bytes_in_buffer;
        std::memcpy(to, bytes, padded_text);
        std::size_t filled = s.bytes_in_buffer + count;
        if (line_end) {
            s.buffer[filled] = RecordByte{13};
            s.buffer[filled + 1] = RecordByte{10};
            filled += 2;
        }
        if (filled <= record_size) {
            s.bytes_in_buffer = static_cast<std::uint32_t>(filled);
            return;
        }
        s.bytes_in_buffer = static_cast<std::uint32_t>(record_size);
        write_out(s);
        std::memcpy(s.buffer.data(), s.buffer.data() + record_size, record_size);
        s.bytes_in_buffer = static_cast<std::uint32_t>(filled - record_size);
    }
    // The text at the end of the record's bytes, which have room for it.
    // A single byte goes in as a RecordByte, not through memcpy, whose
    // stores might change anything.
    static void put_bytes(FileSlot& s, std::string_view text) {
        RecordByte* to = s.buffer.data() + s.bytes_in_buffer;
        if (text.size() == 1) {
            *to = static_cast<RecordByte>(text[0]);
        } else if (!text.empty()) {
            std::memcpy(to, text.data(), text.size());
        }
    }
    void write_device(FileSlot& s, std::string_view text);
    void write_device_byte(FileSlot& s, std::uint8_t byte);
    void print_byte(int printer, std::uint8_t byte);
    void send_to_printer(int printer, std::uint8_t byte);

    Disk& disk_;
    PrinterPort& printers_;
    ScreenDevice* screen_;
    // Every slot by its number, listed or not. The conversions look up
    // their two slots for every byte.
    std::array<FileSlot, 128> slots_;
    std::uint64_t openings_ = 0;
    // The listed slots, most recently opened first.
    std::size_t open_list(std::array<FileSlot*, 128>& list);
    // Each printer's own column (the printer's, not a slot's): at 80 the
    // printer gets a line end.
    std::array<std::uint8_t, 3> printer_column_{};
};

}  // namespace korvane
