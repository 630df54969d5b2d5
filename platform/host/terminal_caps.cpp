#include "platform/host/terminal_caps.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

namespace korvane::terminal_caps {

namespace {

bool present(const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<const char*>(-1) &&
           *capability != '\0';
}

// Capability strings may carry padding marks "$<n>", meant for the library's
// own output routine; the terminals of today need none.
std::string without_padding(const char* capability) {
    std::string out;
    for (const char* p = capability; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end != '\0' && *end != '>') ++end;
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out.push_back(*p);
    }
    return out;
}

}  // namespace

bool terminal_type_known() {
    const char* const type = std::getenv("TERM");
    if (type == nullptr || *type == '\0') return false;
    int status = 0;
    TERMINAL* const before = cur_term;
    if (setupterm(type, STDOUT_FILENO, &status) != OK) return false;
    del_curterm(cur_term);
    set_curterm(before);
    return true;
}

std::string stop_using_alternate_screen() {
    if (cur_term == nullptr) return {};
    std::string undo;
    if (present(enter_ca_mode) && present(exit_ca_mode)) undo = without_padding(exit_ca_mode);
    enter_ca_mode = nullptr;
    exit_ca_mode = nullptr;
    return undo;
}

void stop_using_background_colour_erase() {
    if (cur_term != nullptr) back_color_erase = FALSE;
}

std::string cursor_to(int row, int col) {
    if (cur_term == nullptr || !present(cursor_address)) return {};
    const char* moved = tiparm(cursor_address, row, col);
    return moved != nullptr ? without_padding(moved) : std::string{};
}

std::optional<LineControls> line_controls(const char* term, int fd) {
    if (term == nullptr || *term == '\0' || cur_term != nullptr) return {};
    int status = 0;
    if (setupterm(term, fd, &status) != OK || cur_term == nullptr) return {};
    LineControls controls;
    if (present(carriage_return)) controls.line_start = without_padding(carriage_return);
    if (present(clr_eol)) controls.line_clear = without_padding(clr_eol);
    del_curterm(cur_term);
    return controls;
}

}  // namespace korvane::terminal_caps
