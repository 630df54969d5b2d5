// Sequential text files on numbered slots. An input slot holds a window of
// records (up to 64 of 128 bytes) that one block read brought, and delivers
// them byte by byte (from "next byte" on); an output slot collects bytes
// until a 129th arrives or the slot is closed, and only then writes the
// record.
//
// Input slot states, by (fill, next byte):
//   (fill, n < fill)  bytes of the window's records remain
//   (fill > 0, fill)  the next fetch reads the records from next record on
//   (0, used_up)      the text has ended for good
// A disk fault in a block read leaves the records used up, so the next
// fetch reads the same record again. A fault that the block read met
// behind its first record waits until the reader comes to that record, and
// is raised there: the records before it are delivered as the one-record
// reads would have delivered them, and the fault at the same byte.
#include "runtime/file_slots.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/disk_call.h"
#include "runtime/error.h"

namespace korvane {

namespace {

constexpr std::uint32_t full = static_cast<std::uint32_t>(record_size);
constexpr std::uint8_t no_limit = 255;

[[noreturn]] void raise(int number) {
    throw Error(number);
}

int printer_of(Device d) {
    return static_cast<int>(Device::lpt1) - static_cast<int>(d) + 1;
}

bool is_printer(Device d) {
    return d == Device::lpt1 || d == Device::lpt2 || d == Device::lpt3;
}

}  // namespace

FileSlots::FileSlots(Disk& disk, PrinterPort& printers, ScreenDevice* screen)
    : disk_(disk), printers_(printers), screen_(screen) {
    for (std::size_t n = 0; n < slots_.size(); ++n) slots_[n].number = static_cast<std::uint8_t>(n);
}

// Every way the program ends closes all slots itself; this is the last
// resort, so that no output file is left without its end-of-text byte and
// no platform file stays open. What is still open here has not been
// finished by the finish step: an output that was to replace a file does
// not.
FileSlots::~FileSlots() {
    try {
        close_all_unfinished();
    } catch (...) {
    }
    for (FileSlot& s : slots_) {
        if (s.listed && s.file) {
            try {
                if (!disk_.abandon(*s.file)) disk_.close(*s.file);
            } catch (...) {
            }
        }
    }
}

void FileSlots::make_printers_ready() {
    for (int printer = 1; printer <= 3; ++printer) {
        if (printers_.installed(printer)) printers_.make_ready(printer);
    }
}

// ---------------------------------------------------------------- lookup

FileSlot* FileSlots::lookup(int slot) {
    if (slot < 1 || slot > 127) return nullptr;
    FileSlot& s = slots_[static_cast<std::size_t>(slot)];
    if (!s.listed) return nullptr;
    if (s.mode != SlotMode::shut) return &s;
    erase(s);
    return nullptr;
}

void FileSlots::erase(FileSlot& s) {
    const std::uint8_t number = s.number;
    s = FileSlot{};
    s.number = number;
}

std::size_t FileSlots::open_list(std::array<FileSlot*, 128>& list) {
    std::size_t count = 0;
    for (FileSlot& s : slots_) {
        if (s.listed) list[count++] = &s;
    }
    std::sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count),
              [](const FileSlot* a, const FileSlot* b) { return a->opened > b->opened; });
    return count;
}

bool FileSlots::is_open(int slot) const {
    return find(slot) != nullptr;
}

const FileSlot* FileSlots::find(int slot) const {
    if (slot < 1 || slot > 127) return nullptr;
    const FileSlot& s = slots_[static_cast<std::size_t>(slot)];
    return s.listed && s.mode != SlotMode::shut ? &s : nullptr;
}

std::optional<unsigned> FileSlots::line_column(int slot) const {
    const FileSlot* s = find(slot);
    if (s == nullptr || s->width == no_limit) return std::nullopt;
    return s->column;
}

// --------------------------------------------------------------- opening

void FileSlots::open_input(int slot, std::string_view name) {
    open(slot, name, SlotMode::input);
}

void FileSlots::open_output(int slot, std::string_view name) {
    open(slot, name, SlotMode::output);
}

void FileSlots::open(int slot, std::string_view name, SlotMode direction) {
    const FileSpec parsed = parse_file_name(name);
    // The platform's delete takes "?" as a wildcard: an output name holding
    // one could remove other files than the one named.
    if (direction == SlotMode::output && name.find_first_of("?*") != std::string_view::npos) {
        raise(error::bad_file_number);
    }
    if (slot < 1 || slot > 127) raise(error::bad_file_number);
    if (lookup(slot) != nullptr) raise(error::file_already_open);

    std::uint8_t width = no_limit;
    switch (parsed.device) {
    case Device::cas1:
    case Device::com1:
    case Device::com2: raise(error::device_unavailable);
    case Device::scrn:
        if (screen_ == nullptr) raise(error::device_unavailable);
        width = static_cast<std::uint8_t>(std::clamp(screen_->width(), 0, 255));
        break;
    case Device::lpt1:
    case Device::lpt2:
    case Device::lpt3:
        if (!printers_.installed(printer_of(parsed.device))) raise(error::device_unavailable);
        width = 80;
        break;
    case Device::kybd:
    case Device::disk: break;
    }
    const bool input_only = parsed.device == Device::kybd;
    const bool output_only = parsed.device != Device::disk && !input_only;
    if ((direction == SlotMode::input && output_only) ||
        (direction == SlotMode::output && input_only)) {
        raise(error::bad_file_mode);
    }

    // The slot is in the open list from here on, shut until the opening
    // has succeeded, so a failure below leaves it closed.
    FileSlot& s = slots_[static_cast<std::size_t>(slot)];
    s.listed = true;
    s.opened = ++openings_;
    s.drive = parsed.drive;
    s.name = parsed.name;
    s.device = parsed.device;
    s.width = width;

    if (parsed.device != Device::disk) {
        s.mode = direction;
    } else if (direction == SlotMode::input) {
        open_disk_input(s);
    } else {
        open_disk_output(s);
    }
}

void FileSlots::open_disk_input(FileSlot& s) {
    s.record.begin_reading();
    const auto file = disk_call([&] { return disk_.open(s.drive, s.name); });
    if (!file) raise(error::file_not_found);
    s.file = *file;
    s.mode = SlotMode::input;
    // The open reads the first record only: the window comes when the
    // reader needs the records behind it, and not for a file that is
    // opened only to be closed.
    read_record(s, 1);
}

void FileSlots::open_disk_output(FileSlot& s) {
    if (s.drive == 0) {
        s.drive = static_cast<std::uint8_t>(disk_call([&] { return disk_.current_drive(); }) + 1);
    }
    // Opening for output deletes the file of that name, so it must not be
    // one that a slot holds: not by its name, nor under another name for
    // the same host file (a case variant, an alias, a link).
    for (const FileSlot& other : slots_) {
        if (&other != &s && other.listed && other.mode != SlotMode::shut &&
            other.device == Device::disk && other.drive == s.drive && other.name == s.name) {
            raise(error::file_already_open);
        }
    }
    const auto target = disk_call([&] { return disk_.identity(s.drive, s.name); });
    if (target) {
        for (const FileSlot& other : slots_) {
            if (&other == &s || !other.listed || other.mode == SlotMode::shut || !other.file) {
                continue;
            }
            if (disk_call([&] { return disk_.identity(*other.file); }) == *target) {
                raise(error::file_already_open);
            }
        }
    }
    disk_call([&] { disk_.remove(s.drive, s.name); });
    const auto file = disk_call([&] { return disk_.create(s.drive, s.name); });
    if (!file) raise(error::too_many_files);
    s.file = *file;
    s.mode = SlotMode::output;
    s.record.room = static_cast<std::uint32_t>(record_size);
}

// --------------------------------------------------------------- reading

void FileSlots::read_record(FileSlot& s, std::uint32_t records) {
    if (s.read_fault != 0) {
        // Raised once, as the record read would have raised it; the next
        // fetch tries the record again.
        raise(std::exchange(s.read_fault, 0));
    }
    if (s.read_ended) {
        s.record.end_text();
        return;
    }
    const Disk::BlockRead got = disk_call([&] {
        return disk_.read_block(*s.file, s.next_record, records,
                                std::span<std::uint8_t>(s.record.bytes(), SlotRecord::window));
    });
    s.next_record += got.records;
    if (got.fault) s.read_fault = got.fault->error_number();
    s.read_ended = got.end == Disk::ReadResult::none;
    if (got.records == 0) {
        s.record.end_text();
        return;
    }
    s.record.records_read(got.records);
}

// A device slot never holds a record (bytes in buffer stays 0), so the
// keyboard device delivers the end at once.
int FileSlots::fetch(FileSlot& s) {
    for (;;) {
        if (s.record.has_unread()) {
            const std::uint8_t b = s.record.next_byte();
            if (b != end_of_text) {
                s.record.take(1);
                return b;
            }
            s.record.end_text();
            return -1;
        }
        if (s.record.fill == 0) return -1;
        read_record(s);
    }
}

bool FileSlots::end_test_slow(int slot) {
    FileSlot* s = lookup(slot);
    if (s == nullptr) raise(error::bad_file_number);
    if (s->device != Device::disk) raise(error::illegal_function_call);
    if (s->mode == SlotMode::output) raise(error::bad_file_mode);
    return at_end(*s);
}

bool FileSlots::at_end(FileSlot& s) {
    for (;;) {
        if (s.record.fill == 0) return true;
        if (s.record.has_unread()) return s.record.next_byte() == end_of_text;
        read_record(s);
    }
}

std::string FileSlots::line_read(int slot) {
    std::string line;
    line_read(slot, line);
    return line;
}

void FileSlots::line_read(int slot, std::string& line) {
    line.clear();
    std::array<char, line_room> bytes;
    line.assign(bytes.data(), line_read(slot, bytes));
}

std::size_t FileSlots::line_read_slow(int slot, char* line) {
    FileSlot* s = lookup(slot);
    if (s == nullptr) raise(error::bad_file_number);
    if (s->mode == SlotMode::output) raise(error::input_past_end);
    SlotText text(*this, *s);
    return read_text_line(text, line);
}

std::string FileSlots::byte_read(int count, int slot) {
    FileSlot* s = lookup(slot);
    if (s == nullptr) raise(error::bad_file_number);
    if (s->mode == SlotMode::output) raise(error::input_past_end);
    if (count < 0) raise(error::illegal_function_call);
    std::string bytes(static_cast<std::size_t>(count), '\0');
    for (char& c : bytes) {
        const int b = fetch(*s);
        c = static_cast<char>(b < 0 ? end_of_text : b);
    }
    return bytes;
}

std::uint8_t FileSlots::read_one_byte_slow(int slot) {
    FileSlot* s = lookup(slot);
    if (s == nullptr) raise(error::bad_file_number);
    if (s->mode == SlotMode::output) raise(error::input_past_end);
    const int b = fetch(*s);
    return static_cast<std::uint8_t>(b < 0 ? end_of_text : b);
}

// --------------------------------------------------------------- writing

void FileSlots::write_out(FileSlot& s) {
    // Counted as gone before the transfer: a disk fault loses this record,
    // and the next record takes its number.
    s.record.fill = 0;
    const auto result = disk_call([&] {
        return disk_.write_record(
            *s.file, s.next_record,
            std::span<const std::uint8_t, record_size>(s.record.bytes(), record_size));
    });
    if (result == Disk::WriteResult::disk_full) shut_by_full_disk(s);
    ++s.next_record;
}

void FileSlots::shut_by_full_disk(FileSlot& s) {
    const Disk::Handle file = *s.file;
    s.file.reset();
    s.mode = SlotMode::shut;
    s.record.room = 0;
    // The full disk is what the user must hear of; a fault in this close
    // would only hide it. A file that was to replace another never does:
    // the conversion has not ended.
    try {
        if (!disk_.abandon(file)) disk_.close(file);
    } catch (const DiskFault&) {
    }
    raise(error::disk_full);
}

FileSlot& FileSlots::writable(int slot) {
    FileSlot* s = lookup(slot);
    if (s == nullptr) raise(error::bad_file_number);
    if (s->mode == SlotMode::input) raise(error::bad_file_mode);
    return *s;
}

void FileSlots::write_text_slow(int slot, std::string_view text) {
    write(writable(slot), text);
}

void FileSlots::write_line_slow(int slot, std::string_view text) {
    FileSlot& s = writable(slot);
    if (s.device != Device::disk) {
        write_device(s, text);
        // A device completes its own line end.
        write_device(s, std::string_view("\r", 1));
        return;
    }
    write_line_to_disk(s, text);
}

void FileSlots::write_line_to_disk(FileSlot& s, std::string_view text) {
    write_to_disk(s, text.data(), text.size());
    for (const std::uint8_t byte : {std::uint8_t{13}, std::uint8_t{10}}) {
        if (s.record.fill == s.record.room) write_out(s);
        s.record.data()[s.record.fill++] = RecordByte{byte};
    }
}

void FileSlots::write(FileSlot& s, std::string_view text) {
    if (s.device != Device::disk) {
        write_device(s, text);
        return;
    }
    write_to_disk(s, text.data(), text.size());
}

// A disk slot has width 255, so no line end is ever added and its column
// is never looked at. The record goes out when a byte arrives that it has
// no room for.
void FileSlots::write_to_disk(FileSlot& s, const char* bytes, std::size_t count) {
    std::size_t room = s.record.room - s.record.fill;
    while (count > room) {
        copy_to_record(s.record.data() + s.record.fill, bytes, room);
        s.record.fill = s.record.room;
        bytes += room;
        count -= room;
        write_out(s);
        room = s.record.room;
    }
    copy_to_record(s.record.data() + s.record.fill, bytes, count);
    s.record.fill = static_cast<std::uint32_t>(s.record.fill + count);
}

void FileSlots::write_device(FileSlot& s, std::string_view text) {
    const int room = int{s.width} - int{s.column};
    if (s.width != no_limit && s.column != 0 &&
        (static_cast<int>(text.size()) > room || text.size() >= 256)) {
        write_device_byte(s, 13);
    }
    for (const char c : text) write_device_byte(s, static_cast<std::uint8_t>(c));
}

void FileSlots::write_device_byte(FileSlot& s, std::uint8_t byte) {
    if (s.device == Device::scrn) {
        screen_->write_device_byte(byte);
    } else if (is_printer(s.device)) {
        print_byte(printer_of(s.device), byte);
    }
    if (byte == 13) {
        s.column = 0;
    } else if (byte >= 32) {
        ++s.column;  // wraps at 256
    }
}

void FileSlots::print_byte(int printer, std::uint8_t byte) {
    std::uint8_t& column = printer_column_[static_cast<std::size_t>(printer - 1)];
    send_to_printer(printer, byte);
    if (byte == 13) {
        column = 0;
        send_to_printer(printer, 10);
    } else if (byte >= 32 && ++column == 80) {
        column = 0;
        send_to_printer(printer, 13);
        send_to_printer(printer, 10);
    }
}

void FileSlots::send_to_printer(int printer, std::uint8_t byte) {
    const std::uint8_t status = printers_.print(printer, byte);
    if ((status & PrinterPort::io_error) != 0) {
        raise((status & PrinterPort::out_of_paper) != 0 ? error::out_of_paper
                                                        : error::device_fault);
    }
    if ((status & PrinterPort::time_out) != 0) raise(error::device_timeout);
}

// --------------------------------------------------------------- closing

void FileSlots::close_slot(FileSlot& s, Ending ending) {
    if (s.device == Device::disk) {
        if (s.mode == SlotMode::output && ending == Ending::unfinished) {
            const Disk::Handle file = *s.file;
            if (disk_.abandon(file)) {
                erase(s);
                return;
            }
        }
        if (s.mode == SlotMode::output) {
            if (s.record.fill == s.record.room) write_out(s);
            // The rest of the last record still holds bytes of the record
            // before it; the file gets the ending's bytes 0 there instead.
            text_file_ending(s.record.fill, s.record.bytes() + s.record.fill);
            s.record.fill = full;
            write_out(s);
        }
        // The platform takes the handle back even when its close fails, so
        // the slot is gone either way: a second close must not reuse it.
        const Disk::Handle file = *s.file;
        erase(s);
        disk_call([&] { disk_.close(file); });
        return;
    }
    erase(s);
}

void FileSlots::close(int slot) {
    FileSlot* s = lookup(slot);
    if (s != nullptr) close_slot(*s);
}

void FileSlots::close_all() {
    close_all(Ending::finished);
}

void FileSlots::close_all_unfinished() {
    close_all(Ending::unfinished);
}

// Most recently opened first. One slot that cannot be closed does not keep
// the others open: each is tried, and the first error is raised at the end.
void FileSlots::close_all(Ending ending) {
    std::optional<Error> first;
    std::array<FileSlot*, 128> list;
    const std::size_t count = open_list(list);
    for (std::size_t i = 0; i < count; ++i) {
        FileSlot& s = *list[i];
        if (s.mode == SlotMode::shut) {
            erase(s);
            continue;
        }
        try {
            close_slot(s, ending);
        } catch (const Error& e) {
            if (!first) first = e;
        }
    }
    if (first) throw *first;
}

}  // namespace korvane
