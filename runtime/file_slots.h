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
#include <list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/disk.h"
#include "platform/printer_port.h"
#include "runtime/screen_device.h"

namespace korvane {

enum class Device : std::int8_t {
    disk = 0,
    kybd = -1,
    scrn = -2,
    cas1 = -3,
    com1 = -4,
    com2 = -5,
    lpt1 = -6,
    lpt2 = -7,
    lpt3 = -8,
};

enum class SlotMode : std::uint8_t { shut = 0, input = 1, output = 2 };

// A name taken apart by the name rules.
struct FileSpec {
    std::uint8_t drive = 0;  // 0 current, 1-25 = A-Y
    FcbName name{};          // 8 + 3 bytes, blank-padded, as typed
    Device device = Device::disk;
};

// The name rules; every refusal is error 52. "/" anywhere is refused too
// (it can never be part of a host name).
FileSpec parse_file_name(std::string_view name);

struct FileSlot {
    std::uint8_t number = 0;
    SlotMode mode = SlotMode::shut;
    std::uint8_t drive = 0;
    FcbName name{};
    std::uint32_t next_record = 0;
    std::uint8_t bytes_in_buffer = 0;
    std::uint8_t bytes_unread = 0;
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
    static constexpr std::size_t room_behind = record_size;
    alignas(16) std::array<std::uint8_t, record_size + room_behind> buffer{};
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
        FileSlot* s = slot_fast(slot);
        if (s != nullptr) {
            if (s->bytes_unread > 0) {
                return s->buffer[record_size - s->bytes_unread] == end_of_text_byte;
            }
            // The next record of an input disk slot.
            if (s->bytes_in_buffer == record_size && s->mode == SlotMode::input &&
                s->device == Device::disk) {
                read_record(*s);
                if (s->bytes_unread > 0) return s->buffer[0] == end_of_text_byte;
            }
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
        FileSlot* s = slot_fast(slot);
        if (s == nullptr || s->mode != SlotMode::input || s->bytes_unread == 0) {
            return line_read_slow(slot, line.data());
        }
        // The usual line: ordinary bytes, then 13 and 10, all in the
        // record; else the line goes on where this run stops.
        const std::uint8_t* p = s->buffer.data() + (record_size - s->bytes_unread);
        const std::size_t run =
            copy_ordinary(p, std::min<std::size_t>(s->bytes_unread, line_limit), line.data());
        const std::size_t left = s->bytes_unread - run;
        if (run < line_limit && left >= 2 && p[run] == 13 && p[run + 1] == 10) {
            s->bytes_unread = static_cast<std::uint8_t>(left - 2);
            return run;
        }
        s->bytes_unread = static_cast<std::uint8_t>(left);
        return run == line_limit ? run : line_read_from(*s, line.data(), run);
    }
    std::string byte_read(int count, int slot);
    // byte_read with a count of 1, as a code (26 at and after the end).
    std::uint8_t read_one_byte(int slot) {
        FileSlot* s = slot_fast(slot);
        if (s != nullptr && s->bytes_unread > 0) {
            const std::uint8_t b = s->buffer[record_size - s->bytes_unread];
            if (b != end_of_text_byte) {
                --s->bytes_unread;
                return b;
            }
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
            *unread_ = static_cast<std::uint8_t>(end_ - next);
        }

    private:
        friend class FileSlots;
        const std::uint8_t* begin_ = nullptr;
        const std::uint8_t* end_ = nullptr;
        std::uint8_t* unread_ = nullptr;
    };
    UnreadRecord unread_record(int slot) {
        UnreadRecord rest;
        FileSlot* s = slot_fast(slot);
        if (s == nullptr || s->bytes_unread == 0) return rest;
        rest.end_ = s->buffer.data() + record_size;
        rest.begin_ = rest.end_ - s->bytes_unread;
        rest.unread_ = &s->bytes_unread;
        return rest;
    }
    void take_unread(int slot, std::size_t count) {
        FileSlot* s = slot_fast(slot);
        if (s == nullptr || count > s->bytes_unread) throw std::logic_error("take_unread");
        s->bytes_unread = static_cast<std::uint8_t>(s->bytes_unread - count);
    }

    void write_text(int slot, std::string_view text) {
        FileSlot* s = slot_fast(slot);
        if (s != nullptr && s->mode == SlotMode::output && s->device == Device::disk &&
            text.size() <= std::size_t{record_size} - s->bytes_in_buffer) {
            if (!text.empty())
                std::memcpy(s->buffer.data() + s->bytes_in_buffer, text.data(), text.size());
            s->bytes_in_buffer = static_cast<std::uint8_t>(s->bytes_in_buffer + text.size());
            return;
        }
        write_text_slow(slot, text);
    }
    // The text and the line end: 13, 10 on a disk slot, 13 on a device.
    void write_line(int slot, std::string_view text) {
        FileSlot* s = slot_fast(slot);
        if (s != nullptr && s->mode == SlotMode::output && s->device == Device::disk) {
            if (text.size() + 2 <= std::size_t{record_size} - s->bytes_in_buffer) {
                std::uint8_t* to = s->buffer.data() + s->bytes_in_buffer;
                if (!text.empty()) std::memcpy(to, text.data(), text.size());
                to[text.size()] = 13;
                to[text.size() + 1] = 10;
                s->bytes_in_buffer =
                    static_cast<std::uint8_t>(s->bytes_in_buffer + text.size() + 2);
            } else {
                write_line_to_disk(*s, text);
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
        FileSlot* s = slot_fast(slot);
        if (s != nullptr && s->mode == SlotMode::output && s->device == Device::disk &&
            text.size() <= padded_text) {
            put_padded(*s, text.data(), text.size(), false);
            return;
        }
        write_text_slow(slot, text);
    }
    void write_padded_line(int slot, std::string_view text) {
        FileSlot* s = slot_fast(slot);
        if (s != nullptr && s->mode == SlotMode::output && s->device == Device::disk &&
            text.size() + 2 <= padded_text) {
            put_padded(*s, text.data(), text.size(), true);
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
    // long way. Only an open disk input slot has bytes unread.
    FileSlot* slot_fast(int slot) {
        if (slot < 1 || slot > 127) return nullptr;
        FileSlot* s = by_number_[static_cast<std::size_t>(slot)];
        return (s != nullptr && s->mode != SlotMode::shut) ? s : nullptr;
    }
    bool end_test_slow(int slot);
    std::uint8_t read_one_byte_slow(int slot);
    void write_text_slow(int slot, std::string_view text);
    void write_line_slow(int slot, std::string_view text);

    void open(int slot, std::string_view name, SlotMode direction);
    void open_disk_input(FileSlot& s);
    void open_disk_output(FileSlot& s);

    // The open slot of that number; a shut one is discarded on the way.
    FileSlot* lookup(int slot);
    void erase(const FileSlot& s);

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
        std::uint8_t* to = s.buffer.data() + s.bytes_in_buffer;
        std::memcpy(to, bytes, padded_text);
        std::size_t filled = s.bytes_in_buffer + count;
        if (line_end) {
            s.buffer[filled] = 13;
            s.buffer[filled + 1] = 10;
            filled += 2;
        }
        if (filled <= record_size) {
            s.bytes_in_buffer = static_cast<std::uint8_t>(filled);
            return;
        }
        s.bytes_in_buffer = static_cast<std::uint8_t>(record_size);
        write_out(s);
        std::memcpy(s.buffer.data(), s.buffer.data() + record_size, record_size);
        s.bytes_in_buffer = static_cast<std::uint8_t>(filled - record_size);
    }
    void write_device(FileSlot& s, std::string_view text);
    void write_device_byte(FileSlot& s, std::uint8_t byte);
    void print_byte(int printer, std::uint8_t byte);
    void send_to_printer(int printer, std::uint8_t byte);

    Disk& disk_;
    PrinterPort& printers_;
    ScreenDevice* screen_;
    std::list<FileSlot> open_;  // the open list, most recently opened first
    // The entry of each slot number in the open list, if it has one: the
    // conversions look up their two slots for every byte.
    std::array<FileSlot*, 128> by_number_{};
    // Each printer's own column (the printer's, not a slot's): at 80 the
    // printer gets a line end.
    std::array<std::uint8_t, 3> printer_column_{};
};

}  // namespace korvane
