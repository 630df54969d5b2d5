// The directory listing: a pattern becomes an 11-character search template
// (8 + 3, "?" the wildcard), and every matching entry is printed as 12
// characters, name "." extension, with a blank between entries and a line
// end where the next entry would not fit.
#include "runtime/listing.h"

#include "runtime/disk_call.h"
#include "runtime/error.h"

namespace korvane {

namespace {

constexpr std::size_t entry_width = 12;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
bool is_letter(char c) {
    return upper(c) >= 'A' && upper(c) <= 'Z';
}

// Where a file name in a pattern ends: a directory path is never followed.
bool ends_pattern(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (code <= 32) return true;
    for (const char stop : std::string_view("\"/\\[]:|<>+=;,")) {
        if (c == stop) return true;
    }
    return false;
}

// Fills one part of the template from pattern[i...] and returns where the
// part ended (at a ".", the end of the pattern, or a character that ends it).
std::size_t fill_part(std::string_view pattern, std::size_t i, char* part, std::size_t size) {
    std::size_t filled = 0;
    for (; i < pattern.size() && pattern[i] != '.' && !ends_pattern(pattern[i]); ++i) {
        if (pattern[i] == '*') {
            while (filled < size) part[filled++] = '?';
        } else if (filled < size) {
            part[filled++] = upper(pattern[i]);
        }
    }
    return i;
}

}  // namespace

SearchTemplate search_template(std::string_view pattern) {
    SearchTemplate t;
    t.name.fill(' ');
    std::size_t i = 0;
    if (pattern.size() >= 2 && pattern[1] == ':' && is_letter(pattern[0])) {
        t.drive = static_cast<std::uint8_t>(upper(pattern[0]) - 'A' + 1);
        i = 2;
    }
    i = fill_part(pattern, i, t.name.data(), 8);
    if (i < pattern.size() && pattern[i] == '.') {
        fill_part(pattern, i + 1, t.name.data() + 8, 3);
    }
    return t;
}

std::string entry_text(const FcbName& entry) {
    std::string text(entry.data(), 8);
    text.push_back(entry[8] == ' ' ? ' ' : '.');
    text.append(entry.data() + 8, 3);
    return text;
}

void list_files(Disk& disk, Console& console, std::string_view pattern) {
    const SearchTemplate t = search_template(pattern);
    auto entry = disk_call([&] { return disk.search_first(t.drive, t.name); });
    if (!entry) throw Error(error::file_not_found);
    while (entry) {
        console.print(entry_text(entry->name));
        const int column = console.cursor_column() - 1;
        if (column + static_cast<int>(entry_width) + 1 >= console.width()) {
            console.line_end();
        } else {
            console.print(" ");
        }
        entry = disk_call([&] { return disk.search_next(); });
    }
    if (console.cursor_column() != 1) console.line_end();
}

}  // namespace korvane
