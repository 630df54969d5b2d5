// Placeholder: the real implementation replaces this whole file.
#include "runtime/console.h"

#include <stdexcept>

namespace korvane {
#define NB() throw std::logic_error("runtime/console.cpp: not built yet")

Console::Console(Video& video, Keyboard& keyboard, Clock& clock, Speaker& speaker, BreakFlag& flag)
    : video_(video), keyboard_(keyboard), clock_(clock), speaker_(speaker), flag_(flag) {}
void Console::start() { NB(); }
void Console::set_colours(int, int) { NB(); }
void Console::function_key_line_off() { NB(); }
void Console::clear_screen() { NB(); }
void Console::move_to_column(int) { NB(); }
void Console::print(std::string_view, bool) { NB(); }
void Console::print_unfitted(std::string_view) { NB(); }
void Console::line_end() { NB(); }
void Console::write_char(std::uint8_t) { NB(); }
void Console::write_device_byte(std::uint8_t) { NB(); }
int Console::cursor_line() const { NB(); }
int Console::cursor_column() const { NB(); }
int Console::width() const { NB(); }
void Console::beep() { NB(); }
void Console::error_blip() { NB(); }
Key Console::wait_key(CursorShape) { NB(); }
void Console::break_stop() { NB(); }
void Console::end_program() { NB(); }
void Console::restore() { NB(); }
Screen& Console::screen() { NB(); }
const Screen& Console::screen() const { NB(); }

}  // namespace korvane
