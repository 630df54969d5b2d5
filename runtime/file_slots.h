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
#include "runtime/slot_record.h"
#include "runtime/text_line.h"

namespace korvane {

enum class SlotMode : std::uint8_t { shut = 0, input = 1, output = 2 };

struct FileSlot {
    std::uint8_t number = 0;
    // In the open list; until its opening has succeeded (and again after a
    // full disk) a listed slot is shut.
    bool listed = false;
    std::uint64_t opened = 0;  // place in the open list: later is nearer its head
    SlotMode mode = SlotMode::shut;
    std::uint8_t drive = 0;
    FcbName name{};
    // Reading: the record that the next block read starts at.
    std::uint32_t next_record = 0;
    // Reading: the error number of the fault that the last block read met
    // at next_record (0: none), raised when the reader comes to it; and
    // whether it found no record there, so that the text ends there.
    int read_fault = 0;
    bool read_ended = false;
    SlotRecord record;
    Device device = Device::disk;
    std::uint8_t width = 255;
    // Printable bytes since the last 13, kept on device slots only: a disk
    // slot's width is 255, so nothing ever looks at its column.
    std::uint8_t column = 0;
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
        if (s.record.next_byte() != end_of_text) [[likely]]
            return false;
        if (s.record.has_unread()) return true;
        // The next records of an input disk slot.
        if (s.record.fill != 0 && s.mode == SlotMode::input && s.device == Device::disk) {
            read_record(s);
            if (s.record.has_unread()) return s.record.next_byte() == end_of_text;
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
    static constexpr std::size_t line_room = text_line_room;
    std::size_t line_read(int slot, std::span<char, line_room> line) {
        FileSlot& s = slot_fast(slot);
        // Only an open disk input slot has bytes unread; every other slot
        // goes the long way, to its error.
        if (!s.record.has_unread()) return line_read_slow(slot, line.data());
        SlotText text(*this, s);
        return read_text_line(text, line.data());
    }
    std::string byte_read(int count, int slot);
    // byte_read with a count of 1, as a code (26 at and after the end).
    std::uint8_t read_one_byte(int slot) {
        FileSlot& s = slot_fast(slot);
        const std::uint8_t b = s.record.next_byte();
        if (b != end_of_text) [[likely]] {
            s.record.take(1);
            return b;
        }
        return read_one_byte_slow(slot);
    }

    // For a reader that takes an input slot's bytes many at a time: the
    // unread rest of the current record (see RecordCursor), empty when the
    // next end test has to read a record or meets the end, and on any slot
    // but an input disk slot.
    RecordCursor cursor(int slot) { return slot_fast(slot).record.cursor(); }

    void write_text(int slot, std::string_view text) {
        FileSlot& s = slot_fast(slot);
        // (An empty text goes the long way: nothing to write, but the
        // slot's errors all the same.)
        if (s.record.fill + text.size() - 1 < s.record.room) [[likely]] {
            put_bytes(s, text);
            s.record.fill = static_cast<std::uint32_t>(s.record.fill + text.size());
            return;
        }
        // An open disk output slot (the only one with room) whose record
        // the text fills: no lookup, and no error but the disk's.
        if (s.record.room != 0) {
            write_to_disk(s, text.data(), text.size());
            return;
        }
        write_text_slow(slot, text);
    }
    // write_text of a one-byte text.
    void write_text(int slot, char byte) {
        FileSlot& s = slot_fast(slot);
        if (s.record.fill < s.record.room) [[likely]] {
            s.record.data()[s.record.fill] = static_cast<RecordByte>(byte);
            ++s.record.fill;
            return;
        }
        write_byte_slow(slot, byte);
    }
    // The text and the line end: 13, 10 on a disk slot, 13 on a device.
    void write_line(int slot, std::string_view text) {
        FileSlot& s = slot_fast(slot);
        if (s.record.room != 0) {
            if (s.record.fill + text.size() + 2 <= s.record.room) {
                put_bytes(s, text);
                RecordByte* end = s.record.data() + s.record.fill + text.size();
                end[0] = RecordByte{13};
                end[1] = RecordByte{10};
                s.record.fill = static_cast<std::uint32_t>(s.record.fill + text.size() + 2);
            } else {
                write_line_to_disk(s, text);
            }
            return;
        }
        write_line_slow(slot, text);
    }

    // A slot that is not open: nothing. A fault in the last record write
    // leaves the slot open; a fault in the platform close does not.
    void close(int slot);
    // Most recently opened first; every slot is tried, the first error is
    // raised after the last. The close of a conversion that has ended
    // normally (the finish step): an output that replaces a file takes its
    // place.
    void close_all();
    // The same for a program that ends before its conversion has (an error
    // report, a break, a request to end), except that an output the disk
    // has made to replace a file is abandoned: the old file stays as it
    // was, and nothing of the new one is written or kept. A new file is
    // closed as close_all closes it.
    void close_all_unfinished();

    bool is_open(int slot) const;
    // The open slot of that number, for tests and the same-file test.
    const FileSlot* find(int slot) const;
    // An open output slot that breaks lines at its width (a device's): its
    // column; nothing for a disk slot, whose width has no limit.
    std::optional<unsigned> line_column(int slot) const;

private:
    // The unread text of an input slot, as the line read takes it.
    class SlotText {
    public:
        SlotText(FileSlots& slots, FileSlot& s) : slots_(slots), s_(s) {}
        bool at_end() {
            if (s_.record.has_unread()) [[likely]]
                return s_.record.next_byte() == end_of_text;
            return slots_.at_end(s_);
        }
        const std::uint8_t* begin() const { return s_.record.unread_begin(); }
        const std::uint8_t* end() const { return s_.record.bytes() + s_.record.fill; }
        void take_to(const std::uint8_t* next) {
            s_.record.take(static_cast<std::size_t>(next - begin()));
        }

    private:
        FileSlots& slots_;
        FileSlot& s_;
    };
    std::size_t line_read_slow(int slot, char* line);
    // The end test of an open slot: it reads records until one shows a
    // byte, or the text has ended.
    bool at_end(FileSlot& s);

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
    // The records from next record on, a window of them (or fewer), with
    // one block read.
    void read_record(FileSlot& s, std::uint32_t records = SlotRecord::window_records);
    // The record goes out as the one at next record.
    void write_out(FileSlot& s);
    // A full disk: the platform file is closed at once (abandoned, when it
    // was to replace a file) and the slot shut.
    [[noreturn]] void shut_by_full_disk(FileSlot& s);
    enum class Ending : std::uint8_t { finished, unfinished };
    void close_slot(FileSlot& s, Ending ending = Ending::finished);
    void close_all(Ending ending);

    FileSlot& writable(int slot);
    void write(FileSlot& s, std::string_view text);
    void write_to_disk(FileSlot& s, const char* bytes, std::size_t count);
    void write_line_to_disk(FileSlot& s, std::string_view text);
    // The text at the end of the record's bytes, which have room for it.
    static void put_bytes(FileSlot& s, std::string_view text) {
        copy_to_record(s.record.data() + s.record.fill, text.data(), text.size());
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
