// Line finishing for the WordStar-to-Ventura conversion.
//
// The soft hyphens go by one rule: look at the first one left in the line
// and remove it while at least two bytes follow it. Removing a byte in
// front of a later soft hyphen shortens the line and moves that hyphen by
// the same one place, so its distance to the line end never changes: the
// rule removes exactly the soft hyphens that have two or more bytes after
// them in the line as built, and stops at the first one that has not. One
// pass over the line does the same, and it can be done piece by piece.
#include "convert/ventura/line_finishing.h"

#include <algorithm>
#include <cstring>

namespace korvane {

std::size_t finish_soft_hyphens(char* piece, std::size_t length, std::uint64_t first,
                                std::uint64_t line_length, char soft_hyphen) {
    char* hyphen = static_cast<char*>(std::memchr(piece, soft_hyphen, length));
    if (hyphen == nullptr) return length;

    // Line positions before `kept_from` lose their soft hyphens; the soft
    // hyphen in the very last position becomes "-". The bytes between two
    // soft hyphens move down together.
    const std::uint64_t kept_from = line_length >= 2 ? line_length - 2 : 0;
    std::size_t out = static_cast<std::size_t>(hyphen - piece);
    std::size_t i = out;
    for (;;) {
        const std::uint64_t position = first + i;
        if (position >= kept_from) piece[out++] = position + 1 == line_length ? '-' : soft_hyphen;
        ++i;
        const char* next =
            static_cast<const char*>(std::memchr(piece + i, soft_hyphen, length - i));
        const std::size_t stop = next != nullptr ? static_cast<std::size_t>(next - piece) : length;
        std::memmove(piece + out, piece + i, stop - i);
        out += stop - i;
        i = stop;
        if (next == nullptr) return out;
    }
}

namespace {

char lowered(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return code >= 65 && code <= 90 ? static_cast<char>(code + 32) : byte;
}

}  // namespace

bool is_ventura_dot_command(std::string_view line, const DotCommandTable& dot_commands) {
    if (line.size() < 3 || line[0] != '.') return false;
    const char command[2] = {lowered(line[1]), lowered(line[2])};
    const std::string_view letters(command, 2);
    return std::any_of(dot_commands.codes.begin(), dot_commands.codes.end(),
                       [&](const std::string& code) { return code == letters; });
}

}  // namespace korvane
