// Placeholder: the real implementation replaces this whole file.
#include "runtime/file_slots.h"

#include <stdexcept>

namespace korvane {
#define NB() throw std::logic_error("runtime/file_slots.cpp: not built yet")

FileSpec parse_file_name(std::string_view) { NB(); }
FileSlots::FileSlots(Disk& disk, PrinterPort& printers, ScreenDevice* screen)
    : disk_(disk), printers_(printers), screen_(screen) {}
FileSlots::~FileSlots() = default;
void FileSlots::make_printers_ready() { NB(); }
void FileSlots::open_input(int, std::string_view) { NB(); }
void FileSlots::open_output(int, std::string_view) { NB(); }
bool FileSlots::end_test(int) { NB(); }
std::string FileSlots::line_read(int) { NB(); }
void FileSlots::line_read(int, std::string&) { NB(); }
std::string FileSlots::byte_read(int, int) { NB(); }
std::uint8_t FileSlots::read_one_byte(int) { NB(); }
void FileSlots::write_text(int, std::string_view) { NB(); }
void FileSlots::write_line(int, std::string_view) { NB(); }
void FileSlots::close(int) { NB(); }
void FileSlots::close_all() { NB(); }
bool FileSlots::is_open(int) const { NB(); }
const FileSlot* FileSlots::find(int) const { NB(); }
FileSlot* FileSlots::lookup(int) { NB(); }

}  // namespace korvane
