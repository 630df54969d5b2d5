// Sequential text files on numbered slots 1-127: disk files through the
// Disk record services, and the devices KYBD, SCRN, CAS1, COM1, COM2 and
// LPT1-LPT3. Every failure throws Error with its number (no status codes).
//
// Disk files are read and written in 128-byte records. The text of a file
// ends at its first byte 26 or after its last record; an output file is
// closed with one byte 26 and its last record completed with bytes 0.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <optional>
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
    std::uint8_t column = 0;
    std::array<std::uint8_t, record_size> buffer{};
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
    void open_output(int slot, std::string_view name);

    bool end_test(int slot);
    std::string line_read(int slot);
    // Same as line_read, into a caller's string (no allocation once it has
    // grown to 255).
    void line_read(int slot, std::string& line);
    std::string byte_read(int count, int slot);
    // byte_read with a count of 1, as a code (26 at and after the end).
    std::uint8_t read_one_byte(int slot);

    void write_text(int slot, std::string_view text);
    void write_line(int slot, std::string_view text);

    void close(int slot);
    void close_all();

    bool is_open(int slot) const;
    // The open slot of that number, for tests and the same-file test.
    const FileSlot* find(int slot) const;

private:
    FileSlot* lookup(int slot);

    Disk& disk_;
    PrinterPort& printers_;
    ScreenDevice* screen_;
    std::list<FileSlot> open_;  // the open list, most recently opened first
};

}  // namespace korvane
